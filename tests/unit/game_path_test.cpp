#include "download/game_path.hpp"

#include <gtest/gtest.h>

namespace marloch::download {
namespace {

TEST(GameTarget, EntriesLandInsideTheGameFolderOrAreRefused) {
  struct Case {
    std::string_view game_dir;
    std::string_view entry;
    std::optional<std::string_view> target;  // none: refused
  };
  const Case cases[] = {
      {"/games/WoW", "Data/patch-4.MPQ", "/games/WoW/Data/patch-4.MPQ"},
      {"/games/WoW/", "Data/patch-4.MPQ", "/games/WoW/Data/patch-4.MPQ"},
      {"/games/WoW", "\\Data\\patch-4.MPQ", "/games/WoW/Data/patch-4.MPQ"},
      {"/games/WoW", "//Data/enUS\\patch-enUS-4.MPQ", "/games/WoW/Data/enUS/patch-enUS-4.MPQ"},
      {"/games/WoW", "Data/..patch.MPQ", "/games/WoW/Data/..patch.MPQ"},
      {"", "Data/patch-4.MPQ", "Data/patch-4.MPQ"},  // never the file system's root
      {"/games/WoW", "", std::nullopt},
      {"/games/WoW", "\\/\\", std::nullopt},
      {"/games/WoW", "..", std::nullopt},
      {"/games/WoW", "Data/../../x.MPQ", std::nullopt},
      {"/games/WoW", "Data\\..\\x.MPQ", std::nullopt},
      {"/games/WoW", "C:\\Windows\\x.dll", std::nullopt},
      {"/games/WoW", "c:x.dll", std::nullopt},
      {"/games/WoW", "\\C:\\x.dll", std::nullopt},
      {"/games/WoW", std::string_view("Data/x.MPQ\0", 11), std::nullopt},  // would be cut to Data/x.MPQ
  };
  for (const Case& c : cases) {
    auto target = game_target(c.game_dir, c.entry);
    if (c.target) {
      EXPECT_EQ(target ? target->string() : target.error(), *c.target) << "'" << c.entry << "'";
    } else {
      ASSERT_FALSE(target) << "'" << c.entry << "' gave " << *target;
      EXPECT_EQ(target.error(), "[FILE_IO] Check game file path\nFile: " + std::string(c.entry) +
                                    "\nThe path does not name a file inside the game folder");
    }
  }
}

}  // namespace
}  // namespace marloch::download
