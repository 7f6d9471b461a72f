/*
 * Gives the resolution text for the game's display choice and the refresh rates a display offers
 * at a given size.
 */
#include "lib/screen.hpp"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

namespace marloch::lib {

std::optional<std::string> get_screen_resolution(command::Context& app) {
  auto current = app.main_window_monitor();
  // Without the window there is no answer at all, even when a primary monitor exists.
  if (!current) return std::nullopt;
  std::optional<command::MonitorSize> monitor;
  // A failed query is no answer; the primary monitor stands in.
  if (*current) monitor = **current;
  if (!monitor) {
    auto primary = app.primary_monitor();
    if (!primary || !*primary) return std::nullopt;
    monitor = *primary;
  }
  return fmt::format("{}x{}", monitor->width, monitor->height);
}

std::vector<std::uint32_t> get_refresh_rates(const platform::DisplayModes& display, std::uint32_t width,
                                             std::uint32_t height) {
  std::vector<std::uint32_t> rates;
  for (const platform::DisplayMode& mode : display.modes()) {
    // Other sizes and rates of 0 or 1 are skipped, and the find keeps each rate once. Modes at 60,
    // 144 and 60 give 144, 60 after the descending sort.
    if (mode.width != width || mode.height != height || mode.refresh_hz < 2) continue;
    if (std::find(rates.begin(), rates.end(), mode.refresh_hz) == rates.end())
      rates.push_back(mode.refresh_hz);
  }
  std::sort(rates.begin(), rates.end(), std::greater<>());
  return rates;
}

}  // namespace marloch::lib
