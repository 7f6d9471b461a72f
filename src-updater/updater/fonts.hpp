#pragma once
#include <utility>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace marloch::updater {

// The embedded font "segoe" at every size the screens use, each with ImGui's default font merged in
// behind it for the glyphs that "segoe" lacks.
using Fonts = std::vector<std::pair<float, ImFont*>>;

Fonts install_fonts(ImFontAtlas& atlas);

}  // namespace marloch::updater
