// The names the game-path rule refuses against what Windows makes of them: a path that ends in a
// plain name is taken as written, one that ends in a stripped or device name is not. (Windows makes
// these changes in the last component; the rule refuses such names in any, as a folder named so
// could not be made through the ordinary calls either.)
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "download/game_path.hpp"
#include "download/patch_check.hpp"

namespace marloch::download {
namespace {

std::wstring wide(std::string_view text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

// What Windows makes of the name inside a game folder, as every file call does first.
std::wstring full_path(std::string_view name) {
  const std::wstring path = L"C:\\Games\\WoW\\" + wide(name);
  wchar_t full[1024];
  const DWORD length = GetFullPathNameW(path.c_str(), 1024, full, nullptr);
  return length > 0 && length < 1024 ? std::wstring(full, length) : L"(failed)";
}

TEST(GamePathNames, RefusedWhereWindowsChangesThePath) {
  // Only names whose change wine reproduces; COM0, LPT0 and the superscript digits, which Windows
  // also takes as devices, are left to the table test.
  const std::string_view changed[] = {
      ".",          "..",  "...", ".. ",  "x.",   "x ",       "x. .", "CON",      "con",   "Con.txt",
      "NUL.tar.gz", "AUX", "prn", "com9", "COM1", "LPT1.log", "lpt9", "nul .txt", "CON  ",
  };
  for (std::string_view name : changed) {
    EXPECT_NE(full_path(name), L"C:\\Games\\WoW\\" + wide(name)) << name;
    EXPECT_FALSE(is_plain_windows_name(name)) << name;
  }
  const std::string_view plain[] = {
      "x",    "patch-4.MPQ", ".hidden", "..x",  "x..y",     " x",          "CONSOLE",
      "CON1", "COM",         "COM10",   "xNUL", "nul_.txt", "Ünïcødé.mpq",
  };
  for (std::string_view name : plain) {
    EXPECT_EQ(full_path(name), L"C:\\Games\\WoW\\" + wide(name)) << name;
    EXPECT_TRUE(is_plain_windows_name(name)) << name;
  }
}

// A "." component names the folder it stands in, also at the end: the rule drops it, as Windows does.
TEST(GamePathNames, ADotIsReadAsWindowsReadsIt) {
  for (std::string_view entry : {"Data\\.\\x.mpq", ".\\Data\\x.mpq", "Data\\x.mpq\\.", ".\\PhysicalDrive0"}) {
    auto relative = relative_game_path(entry);
    ASSERT_TRUE(relative) << entry;
    std::string backslashed = *relative;
    std::ranges::replace(backslashed, '/', '\\');
    EXPECT_EQ(full_path(entry), L"C:\\Games\\WoW\\" + wide(backslashed)) << entry;
  }
}

}  // namespace
}  // namespace marloch::download
