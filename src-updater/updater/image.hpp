#pragma once
#include <optional>
#include <span>
#include <vector>

namespace marloch::updater {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // 8-bit RGBA rows, straight alpha
};

// None when the data does not decode, or decodes to at most one pixel each way.
std::optional<RgbaImage> decode_image(std::span<const unsigned char> png);

}  // namespace marloch::updater
