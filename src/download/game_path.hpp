// Where a manifest entry lands in the game folder.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace marloch::download {

// The entry's path with "\" turned into "/" and every leading "/" removed. Answers the FILE_IO
// text naming the entry when the result would not name a file inside the game folder: empty, a
// drive or root prefix, or a ".." component.
std::expected<std::string, std::string> relative_game_path(std::string_view entry_path);

// The game folder and the relative path with one separator between them (none added when the
// folder already ends with one); the "/" inside the relative path stay as they are.
std::filesystem::path join_game_path(std::string_view game_dir, std::string_view relative);

// Both of the above: where the entry's file lies in the game folder, or the refusal.
std::expected<std::filesystem::path, std::string> game_target(std::string_view game_dir,
                                                              std::string_view entry_path);

}  // namespace marloch::download
