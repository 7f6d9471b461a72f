// What the page offers the player as display choices for the game.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command/context.hpp"
#include "platform/display.hpp"

namespace marloch::lib {

// The size ("2560x1440") of the monitor that holds the window "main", else of the primary monitor,
// in physical pixels; none without a window or a monitor.
std::optional<std::string> get_screen_resolution(command::Context& app);

// The distinct refresh rates (2 Hz and more) of the display's modes of exactly this size, highest first.
std::vector<std::uint32_t> get_refresh_rates(const platform::DisplayModes& display, std::uint32_t width,
                                             std::uint32_t height);

}  // namespace marloch::lib
