// A frame's shapes as values: the window compares them with the frame on screen, to paint again
// only where something changed; tests compare them with the screens' tables.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/painter.hpp"

namespace marloch::updater {

struct Shape {
  enum Kind { fill, stroke, image, text } kind = fill;
  Rect rect{};  // fill, stroke, image
  float rounding = 0;
  float width = 0;  // stroke
  Rgba colour{};
  Texture texture{};      // image
  std::string content{};  // text
  float size = 0;
  Vec2 anchor{};
  TextAnchor how = TextAnchor::centre;
  bool operator==(const Shape&) const = default;
};

// A painter that keeps every shape, in painting order.
class ShapeList : public Painter {
 public:
  void fill_rect(Rect rect, float rounding, Rgba colour) override;
  void stroke_rect(Rect rect, float rounding, float width, Rgba colour) override;
  void image(const Texture& texture, Rect rect, Rgba tint) override;
  void text(std::string_view text, float size, Vec2 anchor, TextAnchor how, Rgba colour) override;

  // Paints the same shapes in the same order with another painter.
  void replay(Painter& painter) const;

  std::vector<Shape> shapes;
};

// Where `after` paints differently from `before`, in whole points within `panel`, with a margin for
// anti-aliased edges; the whole panel when a text changed, since how far a text reaches is the
// font's business; nothing when both paint alike.
std::optional<Rect> changed_area(const ShapeList& before, const ShapeList& after, Rect panel);

// The frame on screen, and for each new frame what of it must be painted.
class ShownFrame {
 public:
  // What of `frame` to paint, in points: nothing when it paints nothing (a closing window) or just
  // what is shown; the whole panel when the picture was lost or the window cannot keep the rest of
  // it (`partial` false); otherwise changed_area. A frame to paint is the one shown from then on.
  std::optional<Rect> take(ShapeList frame, Rect panel, bool partial);
  const ShapeList& frame() const { return shown_; }
  // The window system dropped the picture (an uncovered window without a compositor, say).
  void lose() { lost_ = true; }

 private:
  ShapeList shown_;
  bool lost_ = true;
};

}  // namespace marloch::updater
