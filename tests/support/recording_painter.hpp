// A painter that keeps every shape a frame paints, in order, for comparison with the screens' tables.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "updater/painter.hpp"

namespace marloch::test {

struct PaintedShape {
  enum Kind { fill, stroke, image, text } kind = fill;
  updater::Rect rect{};  // fill, stroke, image
  float rounding = 0;
  float width = 0;  // stroke
  updater::Rgba colour{};
  std::uintptr_t texture = 0;
  std::string content{};  // text
  float size = 0;
  updater::Vec2 anchor{};
  updater::TextAnchor how = updater::TextAnchor::centre;
};

class RecordingPainter final : public updater::Painter {
 public:
  void fill_rect(updater::Rect rect, float rounding, updater::Rgba colour) override {
    shapes.push_back({.kind = PaintedShape::fill, .rect = rect, .rounding = rounding, .colour = colour});
  }
  void stroke_rect(updater::Rect rect, float rounding, float width, updater::Rgba colour) override {
    shapes.push_back(
        {.kind = PaintedShape::stroke, .rect = rect, .rounding = rounding, .width = width, .colour = colour});
  }
  void image(const updater::Texture& texture, updater::Rect rect, updater::Rgba tint) override {
    shapes.push_back({.kind = PaintedShape::image, .rect = rect, .colour = tint, .texture = texture.id});
  }
  void text(std::string_view text, float size, updater::Vec2 anchor, updater::TextAnchor how,
            updater::Rgba colour) override {
    shapes.push_back({.kind = PaintedShape::text,
                      .colour = colour,
                      .content = std::string(text),
                      .size = size,
                      .anchor = anchor,
                      .how = how});
  }

  // The last text painted at this size, if any.
  std::optional<PaintedShape> text_of_size(float size) const {
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
      if (it->kind == PaintedShape::text && it->size == size) return *it;
    return std::nullopt;
  }

  std::vector<PaintedShape> shapes;
};

}  // namespace marloch::test
