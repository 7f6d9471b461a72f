#include "download/game_path.hpp"

#include <fmt/format.h>

#include "download/patch_check.hpp"
#include "platform/utf8_path.hpp"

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
  return platform::path_from_utf8(game_dir) / platform::path_from_utf8(*relative);
}

}  // namespace marloch::download
