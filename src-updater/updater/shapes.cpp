/*
 * Records painter calls as Shape values in painting order and replays them onto another Painter.
 * changed_area compares two recorded frames to find the rectangle that must be painted again.
 * ShownFrame keeps the frame last painted and, for each new frame, chooses between painting
 * nothing, a changed area, or the whole panel. The window then paints ShownFrame::frame() over the
 * area that take returned.
 */
#include "updater/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace marloch::updater {
namespace {

// Anti-aliased edges reach about a point beyond a shape's rectangle; two leave room for rounding.
constexpr float edge_margin = 2;

}  // namespace

void ShapeList::fill_rect(Rect rect, float rounding, Rgba colour) {
  shapes.push_back({.kind = Shape::fill, .rect = rect, .rounding = rounding, .colour = colour});
}

void ShapeList::stroke_rect(Rect rect, float rounding, float width, Rgba colour) {
  shapes.push_back(
      {.kind = Shape::stroke, .rect = rect, .rounding = rounding, .width = width, .colour = colour});
}

void ShapeList::image(const Texture& texture, Rect rect, Rgba tint) {
  // An image's tint is stored in colour, the same field that fills and strokes use, so replay
  // passes it back as the tint.
  shapes.push_back({.kind = Shape::image, .rect = rect, .colour = tint, .texture = texture});
}

void ShapeList::text(std::string_view text, float size, Vec2 anchor, TextAnchor how, Rgba colour) {
  // The shape owns a copy of the text, so later comparison and replay do not depend on the
  // caller's buffer.
  shapes.push_back({.kind = Shape::text,
                    .colour = colour,
                    .content = std::string(text),
                    .size = size,
                    .anchor = anchor,
                    .how = how});
}

void ShapeList::replay(Painter& painter) const {
  for (const Shape& s : shapes) {
    switch (s.kind) {
      case Shape::fill:
        painter.fill_rect(s.rect, s.rounding, s.colour);
        break;
      case Shape::stroke:
        painter.stroke_rect(s.rect, s.rounding, s.width, s.colour);
        break;
      case Shape::image:
        painter.image(s.texture, s.rect, s.colour);
        break;
      case Shape::text:
        painter.text(s.content, s.size, s.anchor, s.how, s.colour);
        break;
    }
  }
}

std::optional<Rect> changed_area(const ShapeList& before, const ShapeList& after, Rect panel) {
  const std::vector<Shape>& a = before.shapes;
  const std::vector<Shape>& b = after.shapes;
  // The shapes both frames begin and end with paint alike; each pixel that only they cover is
  // unchanged. What lies between is what changed.
  const auto [a_end, b_end] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  // Identical lists, two empty ones included, mean nothing changed.
  if (a_end == a.end() && b_end == b.end()) return std::nullopt;
  // The common tail is searched only in what follows the common head, so the two never overlap:
  // before [F1 F2 T] and after [F1 F3 T] leave just F2 and F3 as changed.
  const auto [a_rend, b_rend] = std::mismatch(a.rbegin(), std::make_reverse_iterator(a_end), b.rbegin(),
                                              std::make_reverse_iterator(b_end));
  std::optional<Rect> area;
  // Shapes that left and shapes that arrived both count, because the old one must be painted over
  // and the new one painted.
  for (std::span<const Shape> changed : {std::span(a_end, a_rend.base()), std::span(b_end, b_rend.base())}) {
    for (const Shape& s : changed) {
      // Any changed text returns the whole panel at once.
      if (s.kind == Shape::text) return panel;
      // Half the stroke width is added to the margin; fills and images have width 0, so a fill
      // gets 2 points and a 1-wide stroke gets 2.5.
      const float margin = edge_margin + s.width / 2;
      const Rect r{{s.rect.min.x - margin, s.rect.min.y - margin},
                   {s.rect.max.x + margin, s.rect.max.y + margin}};
      area = area ? Rect{{std::min(area->min.x, r.min.x), std::min(area->min.y, r.min.y)},
                         {std::max(area->max.x, r.max.x), std::max(area->max.y, r.max.y)}}
                  : r;
    }
  }
  if (!area) return std::nullopt;
  // The area is widened to whole points and clipped to the panel; a band edge at 262.8 with a
  // 2-point margin gives 260.8, which floors to 260.
  const Rect whole{
      {std::max(std::floor(area->min.x), panel.min.x), std::max(std::floor(area->min.y), panel.min.y)},
      {std::min(std::ceil(area->max.x), panel.max.x), std::min(std::ceil(area->max.y), panel.max.y)}};
  if (whole.min.x >= whole.max.x || whole.min.y >= whole.max.y) return std::nullopt;  // outside the panel
  return whole;
}

// An empty frame keeps the shown one and paints nothing.
std::optional<Rect> ShownFrame::take(ShapeList frame, Rect panel, bool partial) {
  if (frame.shapes.empty()) return std::nullopt;
  std::optional<Rect> area = changed_area(shown_, frame, panel);
  // A lost picture, or a window that cannot keep the rest of the picture, turns any change into
  // the whole panel; since lost_ starts true, the first frame is always painted whole.
  if (lost_ || (area && !partial)) area = panel;
  // shown_ is replaced only when something is painted, so an unchanged frame leaves the comparison
  // base as it was.
  if (area) {
    shown_ = std::move(frame);
    lost_ = false;
  }
  return area;
}

}  // namespace marloch::updater
