#pragma once
#include <filesystem>
#include <string_view>

namespace marloch::platform {

// The per-user folder of application settings: $XDG_CONFIG_HOME, else ~/.config, joined with the
// application identifier.
std::filesystem::path app_data_dir(std::string_view identifier);

// The per-user local data folder: $LOCALAPPDATA when it is set, not empty and valid Unicode, else
// the system's temporary folder.
std::filesystem::path local_app_data_dir();

// Where the launcher leaves a downloaded installer for the update helper:
// local_app_data_dir() / "Marloch Launcher" / "pending-update.exe". The launcher and the update
// helper both take it from here.
std::filesystem::path pending_installer_path();

}  // namespace marloch::platform
