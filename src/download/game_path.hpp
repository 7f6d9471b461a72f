#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace marloch::download {

// The place of a manifest entry inside the game folder: every "\" turned into "/" and the leading
// separators dropped. Nothing when that would not name a file inside the folder: empty, absolute,
// with a drive ("C:"), or with a ".." component.
std::optional<std::filesystem::path> relative_game_path(std::string_view manifest_path);

}  // namespace marloch::download
