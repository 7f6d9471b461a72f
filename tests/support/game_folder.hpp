// The game folder as the page would name a folder of a test.
#pragma once
#include <filesystem>
#include <string>

#include "download/game_path.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::test {

inline download::GameFolder game_folder(const std::filesystem::path& path) {
  return download::GameFolder(platform::path_text(path));
}
// Text names the folder already (download::GameFolder); as a path it would pass the ANSI code page.
download::GameFolder game_folder(const std::string&) = delete;

}  // namespace marloch::test
