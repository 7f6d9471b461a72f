/*
 * Maps manifest entry paths onto the game folder and refuses any that Windows would read as
 * something other than a plain file inside it. is_plain_windows_name screens one path component at
 * a time: reserved characters, a trailing dot or blank, and device names through is_device_name.
 * relative_game_path applies that screen to each component, and game_target joins its result to
 * the folder's path. check_target_folder takes the same relative path and asks
 * platform::stays_inside whether links on the way to the entry's folder lead out of the game
 * folder.
 */
#include "download/game_path.hpp"

#include <fmt/format.h>

#include "download/patch_check.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

bool is_device_name(std::string_view component) {
  // The extension is cut at the first dot, so "con.tar.gz" is tested as "con". Blanks before that
  // dot are stripped too, so "NUL .txt" counts as NUL.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  // Only ASCII letters are upper-cased, byte by byte. Other bytes pass unchanged, so the
  // multi-byte forms compared below still match.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string name;
  for (char c : base) name += upper(c);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
  // Example: "com7" becomes "COM7" with number "7", a device name. "COM10" has the two-byte number
  // "10" and is not one.
  if (!name.starts_with("COM") && !name.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(name).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

// Members initialise in declaration order, text_ first, so path_from_utf8 reads the moved-in text_
// and not the moved-from parameter.
GameFolder::GameFolder(std::string text) : text_(std::move(text)), path_(platform::path_from_utf8(text_)) {}

bool is_plain_windows_name(std::string_view component) {
  // Empty components are refused here; relative_game_path skips them before it calls this.
  if (component.empty() || component.back() == '.' || component.back() == ' ') return false;
  for (char c : component) {
    // Bytes below 0x20 are refused, while bytes of 0x80 and above pass, so non-ASCII UTF-8 names
    // are allowed.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").contains(c)) return false;
  }
  return !is_device_name(component);
}

std::expected<std::filesystem::path, std::string> game_target(const GameFolder& game,
                                                              std::string_view entry_path) {
  auto relative = relative_game_path(entry_path);
  if (!relative) {
    return std::unexpected(fmt::format(
        "[FILE_IO] Check game file path\nFile: {}\nThe path does not name a file inside the game folder",
        entry_path));
  }
  // An empty folder stays empty here, so the target never lands at the file system's root.
  return game.path() / platform::path_from_utf8(*relative);
}

std::expected<void, std::string> check_target_folder(const GameFolder& game, std::string_view entry_path) {
  auto relative = relative_game_path(entry_path);
  if (!relative) return {};  // game_target refuses it
  // Only the folder part is tested: for "Data/enUS/x.MPQ" it is "Data/enUS". An entry at the top
  // level gives an empty folder.
  const std::filesystem::path folder = platform::path_from_utf8(*relative).parent_path();
  auto inside = platform::stays_inside(game.path(), folder);
  // A lookup that fails gives a "Create game folder" text naming the joined folder, kept apart
  // from the link text below.
  if (!inside)
    return std::unexpected(platform::file_error("Create game folder", game / folder, inside.error()));
  if (!*inside) {
    return std::unexpected(fmt::format(
        "[FILE_IO] Check game file path\nFile: {}\nA link on the way leads out of the game folder",
        entry_path));
  }
  return {};
}

}  // namespace marloch::download
