// What the helper reads before its first frame: the command line and the embedded image.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "updater/command_line.hpp"
#include "updater/embedded.hpp"
#include "updater/image.hpp"

namespace marloch::updater {
namespace {

TEST(CommandLine, WalksTheArgumentsWithAnIndex) {
  struct Case {
    std::vector<std::string> args;
    UpdaterOptions expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--exe", "C:\\Games\\marloch-launcher.exe", "--current-version", "1.0.94", "--new-version", "1.0.95"},
       {.exe = "C:\\Games\\marloch-launcher.exe", .current_version = "1.0.94", .new_version = "1.0.95"}},
      {{"--new-version", "1.0.95", "--exe", "a"}, {.exe = "a", .new_version = "1.0.95"}},
      // A value is taken as it is, even an option's name; what follows is then skipped.
      {{"--exe", "--new-version", "1.0.95"}, {.exe = "--new-version"}},
      {{"--exe", "a", "--exe", "b"}, {.exe = "b"}},
      {{"--current-version", "1.0.94", "--exe"}, {.current_version = "1.0.94"}},
      {{"--EXE", "a", "-exe", "b", "--exe=c", "stray"}, {}},
      {{"stray", "--new-version", ""}, {.new_version = ""}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(parse_command_line(c.args), c.expected);
  }
}

std::vector<unsigned char> png_of(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4), 200);
  std::vector<unsigned char> png;
  stbi_write_png_to_func(
      [](void* out, void* data, int size) {
        auto* bytes = static_cast<unsigned char*>(data);
        static_cast<std::vector<unsigned char>*>(out)->insert(static_cast<std::vector<unsigned char>*>(out)->end(),
                                                              bytes, bytes + size);
      },
      &png, width, height, 4, pixels.data(), width * 4);
  return png;
}

TEST(Image, EmbeddedArtworkDecodesToRgba) {
  const auto image = decode_image(embedded_image());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 202);
  EXPECT_EQ(image->height, 230);
  ASSERT_EQ(image->pixels.size(), 202u * 230 * 4);
  EXPECT_EQ(image->pixels[3], 0) << "the top-left corner is transparent";
}

TEST(Image, UnusableImagesGiveNoTexture) {
  const std::vector<unsigned char> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(decode_image(garbage).has_value());
  EXPECT_FALSE(decode_image(png_of(1, 1)).has_value());
  EXPECT_TRUE(decode_image(png_of(2, 1)).has_value());
  const auto embedded = embedded_image();
  EXPECT_FALSE(decode_image(embedded.first(embedded.size() / 2)).has_value()) << "a cut-off file";
}

}  // namespace
}  // namespace marloch::updater
