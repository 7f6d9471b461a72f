#pragma once
#include <filesystem>
#include <string_view>

namespace marloch::platform {

// The per-user folder of application settings: $XDG_CONFIG_HOME, else ~/.config, joined with the
// application identifier.
std::filesystem::path app_data_dir(std::string_view identifier);

}  // namespace marloch::platform
