// What the helper reads before its first frame: the command line and the embedded image.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>  // ImTextCharFromUtf8
#include <stb_image_write.h>

#include <optional>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"
#include "../support/scratch_dir.hpp"
#include "platform/known_folders.hpp"
#include "platform/utf8_path.hpp"
#include "updater/command_line.hpp"
#include "updater/embedded.hpp"
#include "updater/fonts.hpp"
#include "updater/image.hpp"
#include "updater/screens.hpp"

namespace marloch::updater {
namespace {

// Each option name matches only exactly and takes the next argument as its value. A later repeat
// replaces an earlier one, and an option with nothing after it is dropped. Anything else,
// including --EXE, -exe and --exe=c, is passed over.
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
    // Brackets make empty arguments visible in the trace.
    for (const auto& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(parse_command_line(c.args), c.expected);
  }
}

// Builds a PNG of the given size in memory, every channel byte 200, by having stb_image_write
// append each chunk it writes to the vector.
std::vector<unsigned char> png_of(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4), 200);
  std::vector<unsigned char> png;
  stbi_write_png_to_func(
      [](void* out, void* data, int size) {
        auto* bytes = static_cast<unsigned char*>(data);
        static_cast<std::vector<unsigned char>*>(out)->insert(
            static_cast<std::vector<unsigned char>*>(out)->end(), bytes, bytes + size);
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
  // Byte 3 is the alpha of the first pixel, at four bytes per RGBA pixel.
  EXPECT_EQ(image->pixels[3], 0) << "the top-left corner is transparent";
}

TEST(Image, UnusableImagesGiveNoTexture) {
  const std::vector<unsigned char> garbage{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  EXPECT_FALSE(decode_image(garbage).has_value());
  // A well-formed 1×1 image is refused while a 2×1 one is accepted, so the refusal rests on size,
  // not on format.
  EXPECT_FALSE(decode_image(png_of(1, 1)).has_value());
  EXPECT_TRUE(decode_image(png_of(2, 1)).has_value());
  const auto embedded = embedded_image();
  EXPECT_FALSE(decode_image(embedded.first(embedded.size() / 2)).has_value()) << "a cut-off file";
}

using test::ScopedEnv;

// All three temporary-folder variables point at one scratch folder, so the fallback resolves to a
// known place. Each case then sets LOCALAPPDATA, or leaves it unset for nullopt, and only a
// non-empty, valid UTF-8 value is used as the base.
TEST(InstallerPath, LocalAppDataElseTheTemporaryFolder) {
  test::ScratchDir temp;
  // Where the system takes its temporary folder from.
  const ScopedEnv tmpdir("TMPDIR", platform::path_text(temp.path()));
  const ScopedEnv tmp("TMP", platform::path_text(temp.path()));
  const ScopedEnv temp_variable("TEMP", platform::path_text(temp.path()));
  struct Case {
    std::optional<std::string> local_app_data;
    std::filesystem::path base;
  };
  const Case cases[] = {
      {"/home/player/.local/share", "/home/player/.local/share"},
      {std::nullopt, temp.path()},
      {"", temp.path()},  // not the current folder
#ifndef _WIN32
      {"/home/pl\xc3\x28yer", temp.path()},  // not valid UTF-8 (on Windows: tests/win32)
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local_app_data.value_or("(unset)"));
    const ScopedEnv local("LOCALAPPDATA", c.local_app_data);
    EXPECT_EQ(platform::pending_installer_path(), c.base / "Marloch Launcher" / "pending-update.exe");
  }
}

// Every size in text_sizes gets one font. The screen texts plus a sample of Latin, Greek, Cyrillic
// and punctuation are decoded to code points, and each must have its own glyph at every size
// rather than the fallback.
TEST(Fonts, SegoeHasEveryGlyphTheScreensUse) {
  ImFontAtlas atlas;
  const Fonts fonts = install_fonts(atlas);
  ASSERT_TRUE(atlas.Build());
  ASSERT_EQ(fonts.size(), std::size(text_sizes));
  const std::string screen_text =
      "MARLOCH-WoW 255 Zod Server INSTALLING UPDATE UPDATE COMPLETE! v0123456789.  \u2192 "
      "Preparing installation Installing files Configuring launcher Finalizing Launching new version\u2026 "
      "Do not close this window This tool is launched automatically by Marloch Launcher when an update is "
      "available. Closing in s"
      // A version text is the caller's: Latin, Greek, Cyrillic and punctuation of any kind.
      "1.0.95\u03a9\u2014 \u0141\u0151\u1ebd \u0416\u0451\u0490 \u201c\u201d\u2030";
  std::vector<ImWchar> codepoints;
  for (const char* p = screen_text.c_str(); *p;) {
    unsigned int c = 0;
    // ImTextCharFromUtf8 returns the number of bytes it read, which moves the pointer on to the
    // next character.
    p += ImTextCharFromUtf8(&c, p, nullptr);
    codepoints.push_back(static_cast<ImWchar>(c));
  }
  for (const auto& [size, font] : fonts) {
    SCOPED_TRACE(size);
    // Each size's first font source must be the one named segoe, built at the requested size.
    EXPECT_STREQ(font->ConfigData[0].Name, "segoe");
    EXPECT_EQ(font->FontSize, size);
    for (ImWchar c : codepoints) EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << "U+" << std::hex << c;
  }
}

}  // namespace
}  // namespace marloch::updater
