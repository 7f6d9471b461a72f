// The game folder, and where a download's manifest entry lands in it.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace marloch::download {

// The game folder as every command takes it: the text the page gave, for the texts that name it,
// and the system's path of it, converted once. An empty text names no folder.
class GameFolder {
 public:
  explicit GameFolder(std::string text);
  const std::string& text() const { return text_; }
  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return text_.empty(); }
  // A path of the game's own layout inside it ("WoW.exe", "Data"), never one from outside input:
  // those go through game_target.
  std::filesystem::path operator/(const std::filesystem::path& own) const { return path_ / own; }

 private:
  std::string text_;
  std::filesystem::path path_;
};

// Whether Windows takes one component of a path (between separators) as it is, naming a plain file
// or folder: no trailing dot or blank (Windows strips them, so ".. " is ".."), no character it
// reserves (a colon starts a drive or an alternate data stream, "?" the "\\?\" prefix), and no
// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also COM and LPT with a superscript 1-3), in any
// letter case and with any extension. The manifest is the same for every player, so the rule holds
// on every platform.
bool is_plain_windows_name(std::string_view component);

// The game folder joined with the entry's path as the patch check reads it (relative_game_path),
// or the FILE_IO text naming the entry when that path would not name a file inside the folder.
std::expected<std::filesystem::path, std::string> game_target(const GameFolder& game,
                                                              std::string_view entry_path);

// Refuses, before anything is created or written for it, an entry whose folder a link on the way
// puts outside the game folder (a FILE_IO text naming the entry). Links that stay inside are fine.
std::expected<void, std::string> check_target_folder(const GameFolder& game, std::string_view entry_path);

}  // namespace marloch::download
