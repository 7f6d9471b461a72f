// Where a download's manifest entry lands in the game folder.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace marloch::download {

// Whether Windows takes one component of a path (between separators) as it is, naming a plain file
// or folder: no trailing dot or blank (Windows strips them, so ".. " is ".."), no character it
// reserves (a colon starts a drive or an alternate data stream, "?" the "\\?\" prefix), and no
// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also COM and LPT with a superscript 1-3), in any
// letter case and with any extension. The manifest is the same for every player, so the rule holds
// on every platform.
bool is_plain_windows_name(std::string_view component);

// The game folder joined with the entry's path as the patch check reads it (relative_game_path),
// or the FILE_IO text naming the entry when that path would not name a file inside the folder.
std::expected<std::filesystem::path, std::string> game_target(std::string_view game_dir,
                                                              std::string_view entry_path);

// Refuses, before anything is created or written for it, an entry whose folder a link on the way
// puts outside the game folder (a FILE_IO text naming the entry). Links that stay inside are fine.
std::expected<void, std::string> check_target_folder(std::string_view game_dir, std::string_view entry_path);

}  // namespace marloch::download
