/*
 * Decodes the embedded PNG with stb_image into an owned RGBA buffer that the window uploads as a
 * texture.
 */
#include "updater/image.hpp"

#include <stb_image.h>

#include <memory>

namespace marloch::updater {

std::optional<RgbaImage> decode_image(std::span<const unsigned char> png) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The decoder's buffer is freed by stbi_image_free when this scope ends, after its bytes have
  // been copied.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4),
      stbi_image_free);
  if (!pixels || (width <= 1 && height <= 1)) return std::nullopt;
  // Four channels were requested, so a 202 x 230 image copies 185,840 bytes.
  const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  return RgbaImage{width, height, std::vector<unsigned char>(pixels.get(), pixels.get() + size)};
}

}  // namespace marloch::updater
