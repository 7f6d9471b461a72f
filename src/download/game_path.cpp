#include "download/game_path.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace marloch::download {
namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool leaves_game_folder(std::string_view relative) {
  if (relative.empty()) return true;  // it would name the folder itself
  // "C:" or "C:x" would point at a drive of its own on Windows.
  if (relative.size() >= 2 && is_ascii_letter(relative[0]) && relative[1] == ':') return true;
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = std::min(relative.find('/', start), relative.size());
    if (relative.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> relative_game_path(std::string_view entry_path) {
  std::string relative(entry_path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  relative.erase(0, relative.find_first_not_of('/'));
  if (leaves_game_folder(relative)) {
    return std::unexpected(fmt::format(
        "[FILE_IO] Check game file path\nFile: {}\nThe path does not name a file inside the game folder",
        entry_path));
  }
  return relative;
}

std::filesystem::path join_game_path(std::string_view game_dir, std::string_view relative) {
  std::string joined(game_dir);
  // An empty folder gets no separator: "/" + relative would point at the file system's root.
  bool needs_separator =
      !joined.empty() && joined.back() != '/' && joined.back() != std::filesystem::path::preferred_separator;
  if (needs_separator) joined += '/';
  joined += relative;
  return std::filesystem::path(joined);
}

std::expected<std::filesystem::path, std::string> game_target(std::string_view game_dir,
                                                              std::string_view entry_path) {
  auto relative = relative_game_path(entry_path);
  if (!relative) return std::unexpected(std::move(relative.error()));
  return join_game_path(game_dir, *relative);
}

}  // namespace marloch::download
