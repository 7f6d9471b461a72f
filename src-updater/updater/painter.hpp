// What the helper's screens draw with: a few shapes in logical points. The window paints them with
// ImGui's draw list; tests record them.
#pragma once
#include <cstdint>
#include <string_view>

namespace marloch::updater {

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  bool operator==(const Rect&) const = default;
};

// Straight (not premultiplied) alpha.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  bool operator==(const Rgba&) const = default;
};

// A texture on the graphics card and its size in pixels.
struct Texture {
  std::uintptr_t id = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Texture&) const = default;
};

// Which point of a text's box lies on the anchor: the left or right edge at mid-height, or the
// centre of the whole (possibly multi-line) block, whose lines all start at its left edge.
enum class TextAnchor { left_middle, right_middle, centre };

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void fill_rect(Rect rect, float rounding, Rgba colour) = 0;
  // A stroke of the given width along the rectangle's edge, no fill.
  virtual void stroke_rect(Rect rect, float rounding, float width, Rgba colour) = 0;
  // The whole texture stretched over rect, multiplied by tint.
  virtual void image(const Texture& texture, Rect rect, Rgba tint) = 0;
  virtual void text(std::string_view text, float size, Vec2 anchor, TextAnchor how, Rgba colour) = 0;
};

}  // namespace marloch::updater
