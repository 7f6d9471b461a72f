// The game folder as the page would name a folder of a test.
#pragma once
#include <filesystem>

#include "download/game_path.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::test {

inline download::GameFolder game_folder(const std::filesystem::path& path) {
  return download::GameFolder(platform::path_text(path));
}

}  // namespace marloch::test
