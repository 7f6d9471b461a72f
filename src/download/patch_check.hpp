// `check_updates`: compares a game folder with the content server's patch manifest.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command/context.hpp"
#include "download/game_path.hpp"
#include "download/records.hpp"
#include "settings/settings.hpp"

namespace marloch::download {

// Where the manifest lies under the content server's base address.
inline constexpr std::string_view patch_manifest_path = "MainPatches/patches-manifest.json";

// The path of a manifest entry inside the game folder: separators turned to "/" and leading ones
// dropped; nothing when it would not name a file inside the folder (empty, absolute, "..", a NUL, a
// component that is no plain Windows name).
std::optional<std::string> relative_game_path(std::string_view manifest_path);

// Fetches the manifest, moves extra archives to the backup folder, judges every entry through the
// stat cache ("check-progress" events on `app`) and answers what must be downloaded. Fails only
// before the manifest is in hand, with a NETWORK/TLS/DNS/TIMEOUT, HTTP_ or MANIFEST text.
std::expected<PatchCheckResult, std::string> check_updates(command::Context& app, const Settings& settings,
                                                           const GameFolder& game);

}  // namespace marloch::download
