#pragma once
#include "settings/settings.hpp"
#include "shell/app.hpp"

namespace marloch::app {

// Everything the shell needs to know about the launcher, fixed at build time: its identity, the
// window "main" with the shell operations its page may call, the page and the window icon.
shell::AppContext app_context(const Settings& settings, shell::AssetTable page,
                              std::span<const unsigned char> window_icon_png);

}  // namespace marloch::app
