// The helper's two screens, painted anew every frame from the values passed in.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "updater/painter.hpp"

namespace marloch::updater {

struct ProgressScreen {
  std::optional<Texture> texture;
  std::string_view current_version;
  std::string_view new_version;
  bool finished = false;
  float t = 0;  // seconds since the window opened
  std::string_view status;
  Rgba title_colour;
  Rgba bar_colour;
};

void draw_progress_screen(Painter& painter, Rect panel, const ProgressScreen& screen);
// The note for a helper started without an installer, naming the program that starts it.
void draw_missing_installer_screen(Painter& painter, Rect panel, float t, std::string_view product_name);

// "v1.0.94  →  v1.0.95", one version alone, or empty when both are empty.
std::string version_line(std::string_view current_version, std::string_view new_version);

// Every text size the screens use, so the window can build its fonts for exactly these.
inline constexpr float text_sizes[] = {9, 10, 11, 11.5f, 12, 14, 23};

}  // namespace marloch::updater
