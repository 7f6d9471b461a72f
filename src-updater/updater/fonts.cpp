#include "updater/fonts.hpp"

#include <imgui.h>

#include <cstring>

#include "updater/embedded.hpp"
#include "updater/screens.hpp"

namespace marloch::updater {

Fonts install_fonts(ImFontAtlas& atlas) {
  // What the screens can be asked to draw (a version text comes from the command line): Latin with
  // its extensions, Greek, Cyrillic, general punctuation ("…") and arrows ("→").
  static const ImWchar glyphs[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x1E00,
                                   0x1EFF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
  const std::span<const unsigned char> font = embedded_font();
  Fonts fonts;
  for (float size : text_sizes) {
    ImFontConfig segoe;
    segoe.FontDataOwnedByAtlas = false;  // the data lives in the program image
    std::strncpy(segoe.Name, "segoe", sizeof segoe.Name - 1);
    ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(font.data()),
                                               static_cast<int>(font.size()), size, &segoe, glyphs);
    // Merged glyphs never replace the ones already there, so this only fills gaps.
    ImFontConfig fallback;
    fallback.MergeMode = true;
    fallback.SizePixels = size;
    atlas.AddFontDefault(&fallback);
    fonts.emplace_back(size, added);
  }
  return fonts;
}

}  // namespace marloch::updater
