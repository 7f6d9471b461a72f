/*
 * Tests game_target, which joins an entry path from a download onto the game folder or refuses it,
 * and is_plain_windows_name, which decides whether one path component names an ordinary file under
 * Windows naming rules. The first test accepts either separator in an entry, drops "." components,
 * and refuses entries that are empty, climb out, or name a drive, device, stream or reserved name,
 * or hold a NUL. Every refusal must carry the same FILE_IO text, which names the entry as given.
 */
#include "download/game_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

TEST(GameTarget, EntriesLandInsideTheGameFolderOrAreRefused) {
  struct Case {
    std::string_view game_dir;
    std::string_view entry;
    std::optional<std::string_view> target;  // none: refused
  };
  // An empty game folder gives a relative path rather than one rooted at "/". A trailing slash on
  // the folder, or leading separators on the entry, collapse to one separator, while doubled
  // separators in the middle stay, with backslashes turned into slashes. "..patch.MPQ" passes
  // because the component is not "..".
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
      // Windows strips a trailing dot or blank, so these climb out too.
      {"/games/WoW", ".. /x.dll", std::nullopt},
      {"/games/WoW", "Data\\...\\x.dll", std::nullopt},
      {"/games/WoW", "Data/.. \\x.dll", std::nullopt},
      {"/games/WoW", "\\\\?\\C:\\Windows\\x.dll", std::nullopt},
      {"/games/WoW", "\\\\.\\C:\\x.dll", std::nullopt},
      {"/games/WoW", "Data/patch-4.MPQ:hidden", std::nullopt},
      {"/games/WoW", "Data/nul.mpq", std::nullopt},
      {"/games/WoW", "COM1/x.MPQ", std::nullopt},
      // A "." names the folder it stands in, as on every system; the path is the same without it.
      {"/games/WoW", "Data/./patch-4.MPQ", "/games/WoW/Data/patch-4.MPQ"},
      {"/games/WoW", ".\\Data\\.\\.\\patch-4.MPQ", "/games/WoW/Data/patch-4.MPQ"},
      {"/games/WoW", "Data/patch-4.MPQ/.", "/games/WoW/Data/patch-4.MPQ"},
      {"/games/WoW", "\\\\.\\PhysicalDrive0", "/games/WoW/PhysicalDrive0"},  // no device once joined
      {"/games/WoW", ".", std::nullopt},
      {"/games/WoW", "./\\./", std::nullopt},
      {"/games/WoW", "./../x.MPQ", std::nullopt},
      {"/games/WoW", "Data/./. /x.MPQ", std::nullopt},
      // Names close to the refused ones are plain files.
      {"/games/WoW", "Data/.hidden/con1.mpq", "/games/WoW/Data/.hidden/con1.mpq"},
      {"/games/WoW", "Data//Interface\\\\AddOns/x.toc", "/games/WoW/Data//Interface//AddOns/x.toc"},
  };
  for (const Case& c : cases) {
    auto target = game_target(GameFolder(std::string(c.game_dir)), c.entry);
    // For an accepted case, a failure's text is compared in place of the path, so a mismatch
    // message shows why the entry was refused; only a real path has its separators changed.
    if (c.target) {
      // The system's own separator (a backslash on Windows, between the folder and the entry) reads
      // as "/"; the entry's own backslashes are "/" already.
      std::string text = target ? platform::path_text(*target) : target.error();
      if (target) std::ranges::replace(text, '\\', '/');
      EXPECT_EQ(text, *c.target) << "'" << c.entry << "'";
    } else {
      // The streamed message is built only when the assertion fails, so *target is read only when
      // a path came back; ASSERT stops the test there, because error() below would be invalid on a
      // value.
      ASSERT_FALSE(target) << "'" << c.entry << "' gave " << *target;
      EXPECT_EQ(target.error(), "[FILE_IO] Check game file path\nFile: " + std::string(c.entry) +
                                    "\nThe path does not name a file inside the game folder");
    }
  }
}

// The refused names include dot-only components, names ending in a dot or a blank, colons,
// wildcards and other reserved characters, control characters, and the reserved device names in
// any case, with or without an extension. The plain list holds near misses: longer or shorter
// device-like names and names with leading dots or blanks.
TEST(GameTarget, WindowsNamesThatNameNoPlainFileAreRefused) {
  const std::string_view refused[] = {
      ".",        "..",         "...",          ".. ",           "x.",          "x ",    "x. .",
      "a:b",      "C:",         "x.mpq:stream", "x.mpq::$DATA",  "?",           "*.mpq", "a<b",
      "a>b",      "a|b",        "a\"b",         "a\tb",          "a\x1f",       "CON",   "con",
      "Con.txt",  "NUL.tar.gz", "nul .txt",     "AUX",           "prn",         "COM0",  "com9",
      "LPT1.log", "lpt0",       "COM\xC2\xB9",  "lpt\xC2\xB2.x", "COM\xC2\xB3",
  };
  for (std::string_view name : refused) EXPECT_FALSE(is_plain_windows_name(name)) << name;
  const std::string_view plain[] = {
      "x",   "patch-4.MPQ", ".hidden", "..x",  "x..y",     " x",          "CONSOLE",      "CON1",
      "COM", "COM10",       "LPT",     "xNUL", "nul_.txt", "COM\xC2\xB4", "COM\xC2\xB9x", "Ünïcødé.mpq",
  };
  for (std::string_view name : plain) EXPECT_TRUE(is_plain_windows_name(name)) << name;
}

}  // namespace
}  // namespace marloch::download
