// `check_updates`: compares a game folder with the content server's patch manifest.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "download/records.hpp"
#include "settings/settings.hpp"
#include "shell/app_handle.hpp"

namespace marloch::download {

// Where the manifest lies under the content server's base address.
inline constexpr std::string_view patch_manifest_path = "MainPatches/patches-manifest.json";

// Fetches the manifest, moves extra archives to the backup folder, judges every entry through the
// stat cache ("check-progress" events on `app`) and answers what must be downloaded. Fails only
// before the manifest is in hand, with a NETWORK/TLS/DNS/TIMEOUT, HTTP_ or MANIFEST text.
std::expected<PatchCheckResult, std::string> check_updates(shell::AppHandle& app, const Settings& settings,
                                                           const std::filesystem::path& game_dir);

}  // namespace marloch::download
