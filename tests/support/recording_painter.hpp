// A painter that keeps every shape a frame paints, in order, for comparison with the screens' tables.
#pragma once
#include <optional>

#include "updater/shapes.hpp"

namespace marloch::test {

using PaintedShape = updater::Shape;

class RecordingPainter final : public updater::ShapeList {
 public:
  // The last text painted at this size, if any.
  std::optional<PaintedShape> text_of_size(float size) const {
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
      if (it->kind == PaintedShape::text && it->size == size) return *it;
    return std::nullopt;
  }
};

}  // namespace marloch::test
