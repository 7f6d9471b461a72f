#include "download/game_path.hpp"

#include <gtest/gtest.h>

namespace marloch::download {
namespace {

TEST(GamePath, EntryPathsBecomeRelativePathsOrAreRefused) {
  struct Case {
    std::string_view entry;
    std::optional<std::string_view> relative;  // none: refused
  };
  const Case cases[] = {
      {"Data/patch-4.MPQ", "Data/patch-4.MPQ"},
      {"\\Data\\patch-4.MPQ", "Data/patch-4.MPQ"},
      {"//Data/enUS\\patch-enUS-4.MPQ", "Data/enUS/patch-enUS-4.MPQ"},
      {"Data/..patch.MPQ", "Data/..patch.MPQ"},
      {"Data/./patch.MPQ", "Data/./patch.MPQ"},
      {"", std::nullopt},
      {"\\/\\", std::nullopt},
      {"..", std::nullopt},
      {"Data/../../x.MPQ", std::nullopt},
      {"Data\\..\\x.MPQ", std::nullopt},
      {"Data/..", std::nullopt},
      {"C:\\Windows\\x.dll", std::nullopt},
      {"c:x.dll", std::nullopt},
      {"\\C:\\x.dll", std::nullopt},
  };
  for (const Case& c : cases) {
    auto relative = relative_game_path(c.entry);
    if (c.relative) {
      EXPECT_EQ(relative.value_or("(refused)"), *c.relative) << "'" << c.entry << "'";
    } else {
      ASSERT_FALSE(relative) << "'" << c.entry << "' gave " << *relative;
      EXPECT_EQ(relative.error(), "[FILE_IO] Check game file path\nFile: " + std::string(c.entry) +
                                      "\nThe path does not name a file inside the game folder");
    }
  }
}

TEST(GamePath, JoinPutsOneSeparatorBetweenFolderAndPath) {
  EXPECT_EQ(join_game_path("/games/WoW", "Data/x.MPQ").string(), "/games/WoW/Data/x.MPQ");
  EXPECT_EQ(join_game_path("/games/WoW/", "Data/x.MPQ").string(), "/games/WoW/Data/x.MPQ");
  // Never the file system's root for a folder that was not given.
  EXPECT_EQ(join_game_path("", "Data/x.MPQ").string(), "Data/x.MPQ");
}

}  // namespace
}  // namespace marloch::download
