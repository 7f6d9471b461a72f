/*
 * Tests the writing of the game's connection settings. write_config_wtf merges the server's lines
 * into WTF/Config.wtf and writes realmlist.wtf at the top and into the locale folders under Data.
 * line_sets_key picks out the SET lines for a key, and write_file_atomic writes through numbered
 * temporary files. The tests build layouts in scratch folders, run the write once or more, and
 * compare whole file trees, file identities, modes and error texts. Expected content is built from
 * the connection, first_start and realmlist constants, all with CRLF line ends. On other systems
 * than Windows, some cases run as an unprivileged user or plant links, to check what the write
 * reads and writes.
 */
#include "lib/game_settings.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include <functional>
#include <initializer_list>

#include <fmt/format.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "../support/as_nobody.hpp"
#endif
#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"
#include "platform/files.hpp"
#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::lib {
namespace {

using platform::path_text;
using test::game_folder;
using test::read_file;
using test::ScratchDir;
using test::system_error_text;
using test::write_file;
namespace windows_error = test::windows_error;

// Built-in settings with a fixed logon server and realm name, so the expected lines below can be
// spelled out.
Settings server() {
  Settings settings = built_in_settings();
  settings.logon_server = "logon.example";
  settings.realm_name = "Gloamrift 255 Zod";
  return settings;
}

// Puts CRLF after each line, the last one included; an empty list gives an empty string.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) text += std::string(line) + "\r\n";
  return text;
}

// The three connection lines in the order write_config_wtf writes them; the portal takes the logon
// server's value.
const std::string connection =
    crlf({R"(SET realmList "logon.example")", R"(SET realmName "Gloamrift 255 Zod")",
          R"(SET portal "logon.example")"});
// Lines written only when no Config.wtf exists yet, as the cases below show; an existing empty
// file gets the connection lines alone.
const std::string first_start =
    crlf({R"(SET locale "enUS")", R"(SET readTOS "1")", R"(SET readEULA "1")",
          R"(SET readTerminationWithoutNotice "1")", R"(SET Sound_EnableAllSound "0")", R"(SET gxFixLag "0")",
          R"(SET hwDetect "0")", R"(SET movie "0")"});
const std::string realmlist = "set realmlist logon.example\r\n";

// Every file below the folder with its content, one "path: content" line each, in name order.
std::string tree(const std::filesystem::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so a link to a file is listed with its target's content;
    // folders reached through links are not entered, since the iterator is made without
    // follow_directory_symlink.
    if (entry.is_regular_file()) {
      // generic_u8string gives "/" separators on every system, so each expected tree is written
      // once; its UTF-8 bytes are copied into a std::string byte by byte.
      const std::u8string name = std::filesystem::relative(entry.path(), root).generic_u8string();
      entries.push_back(std::string(name.begin(), name.end()) + ": " + read_file(entry.path()));
    }
  }
  // Every line starts with its path, so sorting the lines sorts by path; "Data/..." comes before
  // "WTF/..." and that before "realmlist.wtf", because capitals come before lower-case letters in
  // byte order.
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

// A line sets the key when its first word, after leading blanks and marks, is SET in any case and
// its second word is the key in any ASCII case. Trailing words, a missing value and non-ASCII
// spaces between words are allowed; a "#" line or a longer key is not a match.
TEST(LineSetsKey, MatchesSetLinesForTheKeyOnly) {
  struct Case {
    std::string_view line;
    bool sets_realm_list;
  };
  const Case cases[] = {
      {R"(SET realmList "old.host")", true},
      {R"(set REALMLIST "old.host")", true},
      {" \t SET realmList \"x\" trailing words", true},
      {"SET realmList", true},
      {"\xEF\xBB\xBF\xEF\xBB\xBFSET realmList \"x\"", true},
      {"SET\xE3\x80\x80realmList\xC2\xA0\"x\"", true},  // ideographic and no-break spaces separate words
      {"SETrealmList \"x\"", false},
      {"SET realmListX \"x\"", false},
      {R"(SET realmListBackup "x")", false},
      {"SET", false},
      {"", false},
      {" \xEF\xBB\xBFSET realmList", false},  // a mark after a space is part of the first word
      {"# SET realmList \"x\"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(line_sets_key(c.line, "realmList"), c.sets_realm_list) << c.line;
  // Letters outside ASCII are compared exactly.
  EXPECT_TRUE(line_sets_key("set Ünits 1", "Ünits"));
  EXPECT_FALSE(line_sets_key("set ünits 1", "Ünits"));
}

// Each case starts from no file or from given content, plus display choices, and fixes the whole
// output. Lines setting a managed key are removed wherever they stand, in any case, and the
// connection lines are appended. Display keys that are chosen move to the end. First-start lines
// appear only in a new file. Line feeds become CRLF, and a leading mark survives only with its
// first line.
TEST(WriteConfigWtf, ConfigContentFollowsTheKeyTable) {
  struct Case {
    std::string_view name;
    std::optional<std::string> existing;
    DisplayChoices display;
    std::string expected;
  };
  // Worked example: the three line-feed lines keep locale and gxResolution with CRLF ends, drop
  // the realmlist line and then append the three connection lines; with DisplayChoices {} nothing
  // more is added, because the file existed. A lone CR stays inside the line, so the final "\r"
  // gains a full "\r\n".
  const Case cases[] = {
      {"no settings file, no display choices",
       std::nullopt,
       {},
       connection + first_start + crlf({R"(SET gxWindow "1")"})},
      {"no settings file, before a game start",
       std::nullopt,
       {"1920x1080", true, 144},
       connection +
           crlf({R"(SET gxResolution "1920x1080")", R"(SET gxWindow "1")", R"(SET gxRefresh "144")"}) +
           first_start},
      {"existing empty file", "", {}, connection},
      {"empty file before a game start",
       "",
       {"", false, std::nullopt},
       connection + crlf({R"(SET gxResolution "")", R"(SET gxWindow "0")"})},
      {"duplicates in any case go, other keys stay in place",
       "SET realmlist \"old\"\nSET gxResolution \"800x600\"\nset REALMLIST \"older\"\nSET realmListBackup "
       "\"b\"\n"
       "\n  \nSET portal \"old\"",
       {},
       crlf({R"(SET gxResolution "800x600")", R"(SET realmListBackup "b")", "", "  "}) + connection},
      {"worked example with line feeds",
       "SET locale \"enGB\"\nSET realmlist \"old.host\"\nSET gxResolution \"800x600\"\n",
       {},
       crlf({R"(SET locale "enGB")", R"(SET gxResolution "800x600")"}) + connection},
      {"game start moves its keys to the end",
       crlf({R"(SET gxResolution "800x600")", R"(SET gxRefresh "60")"}),
       {"2560x1440", true, std::nullopt},
       crlf({R"(SET gxRefresh "60")"}) + connection +
           crlf({R"(SET gxResolution "2560x1440")", R"(SET gxWindow "1")"})},
      {"a surviving first line keeps the byte order mark",
       "\xEF\xBB\xBFSET locale \"enGB\"\r\n",
       {},
       "\xEF\xBB\xBF" + crlf({R"(SET locale "enGB")"}) + connection},
      {"the mark goes with a replaced first line",
       "\xEF\xBB\xBFSET realmList \"old\"\r\nSET locale \"enGB\"\r\n",
       {},
       crlf({R"(SET locale "enGB")"}) + connection},
      {"values are written without escaping",
       "",
       {"19\"20x1080", std::nullopt, 60},
       connection + crlf({R"(SET gxResolution "19"20x1080")", R"(SET gxRefresh "60")"})},
      {"a lone carriage return ends no line",
       "SET a \"1\"\r\rSET b \"2\"\r",
       {},
       "SET a \"1\"\r\rSET b \"2\"\r\r\n" + connection},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Without existing content no WTF folder is made either, so the write has to create it.
    if (c.existing) {
      std::filesystem::create_directory(dir / "WTF");
      write_file(dir / "WTF" / "Config.wtf", *c.existing);
    }
    auto written = write_config_wtf(server(), game_folder(dir.path()), c.display);
    ASSERT_TRUE(written) << c.name << ": " << written.error();
    EXPECT_EQ(read_file(dir / "WTF" / "Config.wtf"), c.expected) << c.name;
  }
}

TEST(WriteConfigWtf, MissingGameFolderIsCreatedWithEveryFile) {
  ScratchDir dir;
  auto written = write_config_wtf(server(), game_folder(dir / "Games" / "WoW"), {});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(tree(dir.path()), "Games/WoW/Data/enUS/realmlist.wtf: " + realmlist +
                                  "\nGames/WoW/WTF/Config.wtf: " + connection + first_start +
                                  crlf({R"(SET gxWindow "1")"}) + "\nGames/WoW/realmlist.wtf: " + realmlist +
                                  "\n");
}

// ENGB getting a realmlist shows that locale folder names match in any case; enUS_old and xxXX get
// none.
TEST(WriteConfigWtf, EveryLocaleFolderGetsARealmlistAndNothingElseDoes) {
  ScratchDir dir;
  for (auto folder : {"enUS", "deDE", "ENGB", "enUS_old", "xxXX"})
    std::filesystem::create_directories(dir / "Data" / folder);
    // A file named like a locale folder: beside it in other letter case where names tell case apart.
#ifdef _WIN32
  const char* const file_name = "esES";
#else
  const char* const file_name = "enus";
#endif
  // The plain file must keep its content, so the write neither treats it as a folder nor fails on
  // it.
  write_file(dir / "Data" / file_name, "a file, not a folder");
  std::vector<std::string> locales = {"enUS", "deDE", "ENGB"};
  std::error_code linked;
  std::filesystem::create_directory_symlink("deDE", dir / "Data" / "frFR", linked);  // links are followed
  if (!linked) locales.push_back("frFR");  // MinGW and wine make no links
  ASSERT_TRUE(write_config_wtf(server(), game_folder(dir.path()), {}));
  for (const auto& folder : locales) {
    EXPECT_EQ(read_file(dir / "Data" / folder / "realmlist.wtf"), realmlist) << folder;
  }
  for (auto folder : {"enUS_old", "xxXX"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / "Data" / folder / "realmlist.wtf")) << folder;
  }
  EXPECT_EQ(read_file(dir / "Data" / file_name), "a file, not a folder");
}

// Which file lies at each path: one renamed over it is another.
std::vector<std::uint64_t> file_ids(std::initializer_list<std::filesystem::path> paths) {
  std::vector<std::uint64_t> ids;
  for (const auto& path : paths) {
#ifdef _WIN32
    // Access 0 asks for no read or write right, which is enough to query the file's identity; the
    // share flags let the open succeed while other handles on the file are open.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    // The file index comes as two 32-bit halves; the high half shifted left by 32 and OR-ed with
    // the low half gives one 64-bit id.
    ids.push_back(std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow);
#else
    struct stat st {};
    stat(path.c_str(), &st);
    // The inode number identifies the file; a file renamed over the path has a different one.
    ids.push_back(st.st_ino);
#endif
  }
  return ids;
}

// Ids in a fixed order: index 0 is Config.wtf, 1 the top realmlist.wtf and 2 the one in Data/enUS,
// and tests compare single entries by these indices.
std::vector<std::uint64_t> settings_file_ids(const ScratchDir& dir) {
  return file_ids(
      {dir / "WTF" / "Config.wtf", dir / "realmlist.wtf", dir / "Data" / "enUS" / "realmlist.wtf"});
}

// Equal ids after the second run show that no file was replaced, so content that would not change
// is found and left as it is rather than rewritten.
TEST(WriteConfigWtf, UnchangedContentIsNotWrittenAgain) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "WTF");
  write_file(dir / "WTF" / "Config.wtf", "SET locale \"enGB\"\n");
  ASSERT_TRUE(write_config_wtf(server(), game_folder(dir.path()), {}));
  std::vector<std::uint64_t> before = settings_file_ids(dir);

  ASSERT_TRUE(write_config_wtf(server(), game_folder(dir.path()), {}));
  EXPECT_EQ(settings_file_ids(dir), before);
}

// A new Config.wtf holds the connection lines before the first-start lines. The next run sees an
// existing file and moves the connection lines after everything else, so it rewrites that file
// once, while both realmlist files stay. From then on the content is stable, and the third run
// replaces nothing.
TEST(WriteConfigWtf, NewSettingsFileSettlesAfterOneRewrite) {
  ScratchDir dir;
  const download::GameFolder game = game_folder(dir.path());
  ASSERT_TRUE(write_config_wtf(server(), game, {}));
  std::vector<std::uint64_t> first = settings_file_ids(dir);
  ASSERT_TRUE(write_config_wtf(server(), game, {}));
  // Only Config.wtf changed: the connection lines now follow the first-start defaults.
  std::vector<std::uint64_t> second = settings_file_ids(dir);
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(second[2], first[2]);
  EXPECT_EQ(read_file(dir / "WTF" / "Config.wtf"), first_start + crlf({R"(SET gxWindow "1")"}) + connection);
  ASSERT_TRUE(write_config_wtf(server(), game, {}));
  EXPECT_EQ(settings_file_ids(dir), second);
}

// A byte that is not valid UTF-8 in Config.wtf stops the write before any file is written, as the
// tree holding only the original file shows; the error uses the read step's text.
TEST(WriteConfigWtf, InvalidUtf8IsRefusedAndNothingWritten) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "WTF");
  write_file(dir / "WTF" / "Config.wtf", "SET locale \"\xE9nGB\"\r\n");
  auto written = write_config_wtf(server(), game_folder(dir.path()), {});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "[FILE_IO] Read game connection settings\nFile: " + path_text(dir / "WTF" / "Config.wtf") +
                "\nWindows error: stream did not contain valid UTF-8");
  EXPECT_EQ(tree(dir.path()), "WTF/Config.wtf: SET locale \"\xE9nGB\"\r\n\n");
}

// A read-only Config.wtf that must change is still replaced and comes out writable by its owner;
// on the second run nothing changes, so the file is left alone and keeps exactly the read-only
// bits.
TEST(WriteConfigWtf, ReadOnlySettingsFileIsReplacedOnlyWhenItMustChange) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  fs::create_directory(dir / "WTF");
  const fs::path config = dir / "WTF" / "Config.wtf";
  write_file(config, "SET locale \"enGB\"\n");
  // Read-only: no write permission here, the read-only attribute on Windows.
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(config, read_only);
  ASSERT_TRUE(write_config_wtf(server(), game_folder(dir.path()), {}));
  EXPECT_NE(fs::status(config).permissions() & fs::perms::owner_write, fs::perms::none);

  fs::permissions(config, read_only);
  ASSERT_TRUE(write_config_wtf(server(), game_folder(dir.path()), {}));
  // perms::all masks out every bit other than the permission bits before comparing.
  EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, read_only);
}

#ifndef _WIN32
// Config.wtf may hold the account name: a player who made it private keeps it private.
TEST(WriteConfigWtf, ARewrittenFileKeepsItsModeAndANewOneGetsTheUsersDefault) {
  struct Case {
    std::string_view name;
    std::optional<mode_t> existing;  // nothing: no Config.wtf yet
    mode_t umask;
    mode_t written;
  };
  // An existing file keeps its mode whatever the umask, except that a read-only one gains owner
  // write, so 0400 becomes 0600. A new file gets 0666 less the umask, e.g. 0666 & ~022 = 0644 and
  // 0666 & ~077 = 0600.
  const Case cases[] = {
      {"private file", 0600, 022, 0600},
      {"group may read", 0640, 077, 0640},
      {"anyone may read, under a strict umask", 0644, 077, 0644},
      {"read-only private file: writable by its owner again", 0400, 022, 0600},
      {"new file, usual umask", std::nullopt, 022, 0644},
      {"new file, strict umask", std::nullopt, 077, 0600},
      {"new file, no umask", std::nullopt, 0, 0666},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "WTF");
    const std::filesystem::path config = dir / "WTF" / "Config.wtf";
    if (c.existing) {
      write_file(config, "SET locale \"enGB\"\r\n");
      ASSERT_EQ(chmod(config.c_str(), *c.existing), 0);
    }
    // The umask is process-wide; umask returns the old mask, which is put back right after the
    // write so that later cases and tests are unaffected.
    const mode_t before = umask(c.umask);
    auto written = write_config_wtf(server(), game_folder(dir.path()), {});
    umask(before);
    ASSERT_TRUE(written) << c.name << ": " << written.error();
    struct stat st {};
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
    // st_mode.
    EXPECT_EQ(st.st_mode & 07777, c.written) << c.name;
  }
}
#endif

#ifndef _WIN32  // links that any user can make
// In a game folder that another user may write, links of theirs must not steer the settings files:
// neither the read of a private file (its lines would be copied into Config.wtf) nor a write. A
// link on the way out of the game folder, or the file itself, is refused; links inside are followed.
TEST(WriteConfigWtf, LinksOutOfTheGameFolderAreRefused) {
  namespace fs = std::filesystem;
  // If a refused link were read, these lines would turn up in the game's Config.wtf; the tree of
  // the outside folder must also stay the same in every case.
  const std::string private_lines = "SET accountName \"player\"\r\n";
  struct Case {
    std::string_view name;
    std::function<void(const fs::path& game, const fs::path& elsewhere)> plant;
    std::string refused;  // the file named by the text, under the game folder; empty: written
  };
  // In the refused cases, the error names the path under the game folder as the game folder spells
  // it, not the link's target. The last case links folders to places inside the game folder and
  // must succeed, writing through the links.
  const Case cases[] = {
      {"Config.wtf links to a private file",
       [](const fs::path& game, const fs::path& elsewhere) {
         fs::create_directory(game / "WTF");
         fs::create_symlink(elsewhere / "private.wtf", game / "WTF" / "Config.wtf");
       },
       "WTF/Config.wtf"},
      {"WTF links to a private folder",
       [](const fs::path& game, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, game / "WTF");
       },
       "WTF/Config.wtf"},
      {"realmlist.wtf links out",
       [](const fs::path& game, const fs::path& elsewhere) {
         fs::create_symlink(elsewhere / "private.wtf", game / "realmlist.wtf");
       },
       "realmlist.wtf"},
      {"a locale folder links out",
       [](const fs::path& game, const fs::path& elsewhere) {
         fs::create_directory(game / "Data");
         fs::create_directory_symlink(elsewhere, game / "Data" / "deDE");
       },
       "Data/deDE/realmlist.wtf"},
      {"Data links out",
       [](const fs::path& game, const fs::path& elsewhere) {
         fs::create_directory(elsewhere / "enUS");
         fs::create_directory_symlink(elsewhere, game / "Data");
       },
       "Data/enUS/realmlist.wtf"},
      {"a link through a folder inside, to a file outside",
       [](const fs::path& game, const fs::path& elsewhere) {
         fs::create_directory(game / "Settings");
         fs::create_symlink(elsewhere / "private.wtf", game / "Settings" / "Config.wtf");
         fs::create_directory_symlink(game / "Settings", game / "WTF");
       },
       "WTF/Config.wtf"},
      {"links that stay inside",
       [](const fs::path& game, const fs::path&) {
         fs::create_directories(game / "Settings");
         fs::create_directory_symlink(game / "Settings", game / "WTF");
         fs::create_directories(game / "Locales" / "deDE");
         fs::create_directory(game / "Data");
         fs::create_directory_symlink(game / "Locales" / "deDE", game / "Data" / "deDE");
       },
       ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path game = dir / "game";
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(game);
    fs::create_directories(elsewhere);
    write_file(elsewhere / "private.wtf", private_lines);
    c.plant(game, elsewhere);
    // The snapshot is taken after planting, so the check below catches any write through a link,
    // new files included.
    const std::string before = tree(elsewhere);

    auto written = write_config_wtf(server(), game_folder(game), {});

    EXPECT_EQ(tree(elsewhere), before) << c.name;
    if (c.refused.empty()) {
      ASSERT_TRUE(written) << c.name << ": " << written.error();
      // The WTF link leads to Settings, so the written Config.wtf is found there; being new, it
      // begins with the connection lines.
      EXPECT_TRUE(read_file(game / "Settings" / "Config.wtf").starts_with(connection)) << c.name;
      // Data/deDE links to Locales/deDE, which receives its realmlist through the link.
      EXPECT_EQ(read_file(game / "Locales" / "deDE" / "realmlist.wtf"), realmlist) << c.name;
    } else {
      ASSERT_FALSE(written) << c.name;
      EXPECT_EQ(written.error(),
                "[FILE_IO] Read game connection settings\nFile: " + path_text(game / c.refused) +
                    "\nWindows error: A link on the way leads out of the game folder")
          << c.name;
    }
  }
}
#endif

// Linux only: the failures come from an unprivileged user's missing rights, whose Windows
// counterpart (a folder's access rules) wine does not enforce.
#ifndef _WIN32
// Failures as a player without rights to parts of the game folder meets them. Files written before
// the failure keep their new content; nothing after it is written.
TEST(WriteConfigWtf, FailuresStopTheSequenceWithTheirText) {
  struct Case {
    std::string_view name;
    std::function<void(const std::filesystem::path& game)> prepare;
    std::function<void()> in_child;
    std::string expected;  // {game}, {pid} and {n} (the number of the last temporary name) are filled in
    std::string expected_tree;
  };
  // Gives a path to the unprivileged user so that the write can create files there; an ASSERT
  // inside a lambda returning void only returns from that lambda.
  auto nobody_owns = [](const std::filesystem::path& path) {
    ASSERT_EQ(chown(path.c_str(), test::nobody_uid(), test::nobody_gid()), 0);
  };
  // Config.wtf as a fresh write leaves it; it appears in the trees of cases that fail after that
  // step.
  const std::string new_config = connection + first_start + crlf({R"(SET gxWindow "1")"});
  // The steps the cases show, in order: create WTF, write Config.wtf through a temporary file,
  // write the top realmlist.wtf, read Data's locale folders, then write each locale's realmlist.
  // Where the game folder stays with the test's user, the unprivileged writer cannot create WTF or
  // its temporary file. A shared sticky WTF lets it create the temporary file but not rename over
  // another user's Config.wtf, so the temporary is kept and named in the error.
  const Case cases[] = {
      {"settings folder cannot be created", [](const std::filesystem::path&) {}, [] {},
       "[PERMISSION] Create game settings folder\nFile: {game}/WTF\nWindows error: Permission denied (os "
       "error 13)",
       ""},
      {"temporary file cannot be created",
       [](const std::filesystem::path& game) { std::filesystem::create_directory(game / "WTF"); }, [] {},
       "[PERMISSION] Create temporary game settings\nFile: {game}/WTF/.marloch-config-{pid}-{n}.tmp\n"
       "Windows error: Permission denied (os error 13)",
       ""},
      {"disk refuses the content", [nobody_owns](const std::filesystem::path& game) { nobody_owns(game); },
       [] {
         // A 10-byte file size limit makes writing the longer content fail with error 27; SIGXFSZ
         // is ignored so that the write gets the error instead of the process being killed. The
         // empty expected tree shows that no temporary file is left behind.
         signal(SIGXFSZ, SIG_IGN);
         rlimit limit{10, 10};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       "[FILE_IO] Save game connection settings\nFile: {game}/WTF/Config.wtf\n"
       "Windows error: File too large (os error 27)",
       ""},
      {"settings file of another user in a shared folder",
       [](const std::filesystem::path& game) {
         std::filesystem::create_directory(game / "WTF");
         // 01777 lets anyone create files in WTF, while the sticky bit stops others from removing
         // or renaming over the owner's Config.wtf.
         chmod((game / "WTF").c_str(), 01777);
         write_file(game / "WTF" / "Config.wtf", "");
       },
       [] {},
       "[REPLACE_DENIED] Replace game file\nFile: {game}/WTF/Config.wtf\n"
       "Windows error: Operation not permitted (os error 1)\n"
       "Downloaded file retained: {game}/WTF/.marloch-config-{pid}-{n}.tmp\nDestination was read-only: false",
       "WTF/.marloch-config-{pid}-{n}.tmp: " + connection + "\nWTF/Config.wtf: \n"},
      {"unreadable Data folder",
       [nobody_owns](const std::filesystem::path& game) {
         nobody_owns(game);
         std::filesystem::create_directory(game / "Data");
         // Mode 0 keeps the writer from listing Data, so the locale step fails after Config.wtf
         // and the top realmlist.wtf are written.
         chmod((game / "Data").c_str(), 0);
       },
       [] {},
       "[PERMISSION] Read game locale folders\nFile: {game}/Data\nWindows error: Permission denied (os error "
       "13)",
       "WTF/Config.wtf: " + new_config + "\nrealmlist.wtf: " + realmlist + "\n"},
      {"Data is a file",
       [nobody_owns](const std::filesystem::path& game) {
         nobody_owns(game);
         write_file(game / "Data", "not a folder");
       },
       [] {},
       "[FILE_IO] Read game locale folders\nFile: {game}/Data\nWindows error: Not a directory (os error 20)",
       "Data: not a folder\nWTF/Config.wtf: " + new_config + "\nrealmlist.wtf: " + realmlist + "\n"},
      {"unwritable locale folder",
       [nobody_owns](const std::filesystem::path& game) {
         nobody_owns(game);
         std::filesystem::create_directories(game / "Data" / "enUS");
         // Data belongs to the writer but enUS stays with the test's user, so only the temporary
         // file in enUS cannot be created.
         nobody_owns(game / "Data");
       },
       [] {},
       "[PERMISSION] Create temporary game settings\nFile: {game}/Data/enUS/.marloch-config-{pid}-{n}.tmp\n"
       "Windows error: Permission denied (os error 13)",
       "WTF/Config.wtf: " + new_config + "\nrealmlist.wtf: " + realmlist + "\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::filesystem::path game = dir / "game";
    std::filesystem::create_directory(game);
    c.prepare(game);
    // The process id of the process that writes is sent on the first line, because the temporary
    // file names contain it.
    std::string answer = test::run_as_nobody([&] {
      c.in_child();
      auto written = write_config_wtf(server(), game_folder(game), {});
      return fmt::format("{}\n{}", getpid(), written ? "written" : written.error());
    });
    // The first line is the pid; erasing it and its line feed leaves only the write's answer.
    std::string pid = answer.substr(0, answer.find('\n'));
    answer.erase(0, pid.size() + 1);
    // The number of the temporary file the text names, where it names one.
    std::string last_name;
    const std::string stem = ".marloch-config-" + pid + "-";
    // The counter follows the stem and runs up to the first non-digit, e.g.
    // ".marloch-config-4242-7.tmp" gives "7"; when the text names no temporary file, last_name
    // stays empty.
    if (std::size_t at = answer.find(stem); at != std::string::npos) {
      at += stem.size();
      last_name = answer.substr(at, answer.find_first_not_of("0123456789", at) - at);
    }
    // Replaces every occurrence of each placeholder in turn, so one text may name the game folder
    // and the temporary file more than once.
    auto fill = [&](std::string text) {
      const std::pair<std::string_view, std::string> fields[] = {
          {"{game}", game.string()}, {"{pid}", pid}, {"{n}", last_name}};
      for (const auto& [field, value] : fields) {
        for (std::size_t at; (at = text.find(field)) != std::string::npos;)
          text.replace(at, field.size(), value);
      }
      return text;
    };
    EXPECT_EQ(answer, fill(c.expected)) << c.name;
    EXPECT_EQ(tree(game), fill(c.expected_tree)) << c.name;
  }
}
#endif

// What the client reads must be a regular settings file of a sensible length; anything else ends the
// write with the read step's text at once, and nothing is written.
TEST(WriteConfigWtf, SettingsThatAreNoRegularFileAreRefusedAtOnce) {
  const std::string not_regular = "not a regular file (a named pipe, a device or a socket)";
  struct Case {
    std::string_view name;
    std::string_view file;  // below the game folder
    std::function<void(const std::filesystem::path&)> make;
    std::string error;
  };
  // A link to /dev/zero is refused for leading out of the game folder; the size case writes (4 <<
  // 20) + 1 = 4194305 bytes.
  const Case cases[] = {
  // Windows' file system holds no named pipe, and no device a link could lead to here.
#ifndef _WIN32
      {"named pipe", "WTF/Config.wtf", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       not_regular},
      {"link to an endless device", "WTF/Config.wtf",
       [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "A link on the way leads out of the game folder"},
      {"named pipe as realmlist", "realmlist.wtf",
       [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, not_regular},
#endif
      {"longer than any settings file", "WTF/Config.wtf",
       [](const auto& p) { write_file(p, std::string((4 << 20) + 1, 'x')); },
       system_error_text("File too large (os error 27)", windows_error::file_too_large)},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "WTF");
    // Each case starts from a valid Config.wtf, then removes the file under test and puts the odd
    // entry in its place; in the realmlist case Config.wtf stays valid, so the refusal comes from
    // realmlist.wtf alone.
    write_file(dir / "WTF" / "Config.wtf", connection);
    std::filesystem::remove(dir / c.file);
    c.make(dir / c.file);
    auto written = write_config_wtf(server(), game_folder(dir.path()), {});
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), "[FILE_IO] Read game connection settings\nFile: " +
                                   path_text(dir.path() / platform::path_from_utf8(c.file).make_preferred()) +
                                   "\nWindows error: " + c.error)
        << c.name;
    // No Data folder appears, so the write stopped before creating any locale file.
    EXPECT_FALSE(std::filesystem::exists(dir / "Data")) << c.name;
  }
}

// The two write calls share one temporary-name counter. If the first next_name call gives next,
// write_file_atomic tries the 100 names next through next + 99, finds them all taken and gives up.
// The following call uses next + 100, so next_name then reports next + 101.
TEST(WriteFileAtomic, GivesUpAfterAHundredTakenNames) {
  ScratchDir dir;
  // The number of the next temporary name, read from a write whose move fails (onto a folder), which
  // names the temporary file it leaves behind.
  auto next_name = [&]() -> std::uint64_t {
    std::filesystem::create_directories(dir / "folder" / "inside");
    // Replacing a folder that is not empty cannot succeed, so the call fails after creating its
    // temporary file and reports that file's path.
    auto failed = platform::write_file_replacing(dir / "folder", ".marloch-config-", "");
    EXPECT_FALSE(failed);
    if (failed) return 0;
    // The leftover temporary file is removed so that its name is free for later writes.
    std::filesystem::remove(failed.error().file);
    std::string name = platform::path_text(failed.error().file.filename());
    // The name ends in "-{n}.tmp"; stoull reads the digits after the last "-" and stops at ".tmp",
    // e.g. "...-41.tmp" gives 41, so the next number is 42.
    return std::stoull(name.substr(name.rfind('-') + 1)) + 1;
  };
  std::uint64_t next = next_name();
  for (std::uint64_t n = next; n < next + 100; ++n) {
    // Files with exactly the names the next 100 tries would use, built from the process id and
    // counter in the same way as the temporary names.
    write_file(dir / fmt::format(".marloch-config-{}-{}.tmp", platform::own_process_id(), n), "taken");
  }
  auto written = write_file_atomic(dir / "realmlist.wtf", realmlist);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "[FILE_IO] Could not create a unique game settings file");
  EXPECT_EQ(next_name(), next + 101);
  // The next name is free again.
  ASSERT_TRUE(write_file_atomic(dir / "realmlist.wtf", realmlist));
  EXPECT_EQ(read_file(dir / "realmlist.wtf"), realmlist);
}

}  // namespace
}  // namespace marloch::lib
