// Where a download's manifest entry lands in the game folder.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace marloch::download {

// The game folder joined with the entry's path as the patch check reads it (relative_game_path),
// or the FILE_IO text naming the entry when that path would not name a file inside the folder.
std::expected<std::filesystem::path, std::string> game_target(std::string_view game_dir,
                                                              std::string_view entry_path);

// Refuses, before anything is created or written for it, an entry whose folder a link on the way
// puts outside the game folder (a FILE_IO text naming the entry). Links that stay inside are fine.
std::expected<void, std::string> check_target_folder(std::string_view game_dir, std::string_view entry_path);

}  // namespace marloch::download
