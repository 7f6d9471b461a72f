#include "download/game_path.hpp"

#include <fmt/format.h>

#include "download/patch_check.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"

namespace marloch::download {

std::expected<std::filesystem::path, std::string> game_target(std::string_view game_dir,
                                                              std::string_view entry_path) {
  auto relative = relative_game_path(entry_path);
  if (!relative) {
    return std::unexpected(fmt::format(
        "[FILE_IO] Check game file path\nFile: {}\nThe path does not name a file inside the game folder",
        entry_path));
  }
  // An empty folder stays empty here, so the target never lands at the file system's root.
  return std::filesystem::path(game_dir) / *relative;
}

std::expected<void, std::string> check_target_folder(std::string_view game_dir, std::string_view entry_path) {
  auto relative = relative_game_path(entry_path);
  if (!relative) return {};  // game_target refuses it
  const std::filesystem::path game(game_dir);
  const std::filesystem::path folder = std::filesystem::path(*relative).parent_path();
  auto inside = platform::stays_inside(game, folder);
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
