/*
 * Tests the game-folder check and the marker write. detect_game_dir reports which base archives in
 * Data and which locale archives in Data/enUS are present, and whether an entry named marloch.lock
 * exists. write_marloch_lock writes the marker text first and the connection settings after it.
 * Each test builds its own layout in a fresh ScratchDir, so no state passes between tests.
 * Detection must match names in any letter case, count only regular files (following links), and
 * report a missing folder without an error. The write must stop before any settings file when the
 * marker cannot be written.
 */
#include "lib/game_folder.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"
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

// The full locale list in the order detect_game_dir reports it, as the missing-folder JSON below
// shows; tests copy it and erase the names they expect to be found.
const std::vector<std::string> all_locale = {"backup-enus.mpq",
                                             "base-enus.mpq",
                                             "expansion-locale-enus.mpq",
                                             "expansion-speech-enus.mpq",
                                             "lichking-locale-enus.mpq",
                                             "lichking-speech-enus.mpq",
                                             "locale-enus.mpq",
                                             "patch-enus.mpq",
                                             "patch-enus-2.mpq",
                                             "patch-enus-3.mpq",
                                             "speech-enus.mpq"};

// Creates the folder with its parents, then writes each named file with placeholder content; names
// are UTF-8 text turned into paths by path_from_utf8.
void put_files(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::filesystem::create_directories(folder);
  for (const std::string& name : names) write_file(folder / platform::path_from_utf8(name), "archive");
}

// With no folder at all, every archive is missing and neither flag is set, yet the status still
// converts to JSON rather than failing; the expected text fixes both the key order and the list
// order.
TEST(DetectGameDir, MissingFolderMissesEverythingWithoutError) {
  ScratchDir dir;
  GameDirStatus status = detect_game_dir(game_folder(dir / "nowhere"));
  EXPECT_EQ(game_dir_status_json(status),
            R"({"has_wow_files":false,"has_marloch_lock":false,"missing_base":["common.mpq","common-2.mpq",)"
            R"("expansion.mpq","lichking.mpq","patch.mpq","patch-2.mpq","patch-3.mpq"],"missing_locale":[)"
            R"("backup-enus.mpq","base-enus.mpq","expansion-locale-enus.mpq","expansion-speech-enus.mpq",)"
            R"("lichking-locale-enus.mpq","lichking-speech-enus.mpq","locale-enus.mpq","patch-enus.mpq",)"
            R"("patch-enus-2.mpq","patch-enus-3.mpq","speech-enus.mpq"]})");
}

// The seven base names in mixed case cover the whole base list, so missing_base is empty and
// has_wow_files is set, although nine of the eleven locale archives in Data/enUS are missing.
TEST(DetectGameDir, NamesOnDiskCountInAnyLetterCase) {
  ScratchDir dir;
  // "LICH\u212AING.MPQ" has a Kelvin sign, whose lower case is a plain "k".
  put_files(dir / "Data", {"COMMON.MPQ", "Common-2.mpq", "expansion.MPQ", "LICH\xE2\x84\xAAING.MPQ",
                           "patch.mpq", "PATCH-2.MPQ", "pAtCh-3.MpQ"});
  put_files(dir / "Data" / "enUS", {"Patch-enUS-2.MPQ", "SPEECH-ENUS.MPQ"});
  GameDirStatus status = detect_game_dir(game_folder(dir.path()));
  EXPECT_TRUE(status.has_wow_files);
  EXPECT_EQ(status.missing_base, std::vector<std::string>{});
  std::vector<std::string> expected_locale = all_locale;
  // std::erase removes every equal element; each name occurs once, so nine names remain in their
  // original order.
  std::erase(expected_locale, "patch-enus-2.mpq");
  std::erase(expected_locale, "speech-enus.mpq");
  EXPECT_EQ(status.missing_locale, expected_locale);
}

// A folder named common.mpq does not count as the archive, and a locale archive under enGB is not
// looked at, so one base name and every locale name stay missing and has_wow_files is false.
TEST(DetectGameDir, OnlyRegularFilesCount) {
  ScratchDir dir;
  put_files(dir / "Data",
            {"common-2.mpq", "expansion.mpq", "lichking.mpq", "patch.mpq", "patch-2.mpq", "patch-3.mpq"});
  std::filesystem::create_directory(dir / "Data" / "common.mpq");  // a folder
  put_files(dir / "Data" / "enGB", {"locale-enus.mpq"});           // another locale
  GameDirStatus status = detect_game_dir(game_folder(dir.path()));
  EXPECT_FALSE(status.has_wow_files);
  EXPECT_EQ(status.missing_base, std::vector<std::string>{"common.mpq"});
  EXPECT_EQ(status.missing_locale, all_locale);
}

// A link to an existing archive counts as present and a dangling one does not; both link targets
// are relative, so they resolve inside Data.
TEST(DetectGameDir, LinksAreFollowed) {
  ScratchDir dir;
  put_files(dir / "Data", {"common.mpq", "common-2.mpq", "expansion.mpq", "patch.mpq", "patch-2.mpq"});
  std::error_code linked;
  std::filesystem::create_symlink("patch.mpq", dir / "Data" / "lichking.mpq", linked);  // a link to a file
  // The first link is made with an error_code so that systems without links skip the test; the
  // second call throws on failure, because links are known to work by then.
  if (linked) GTEST_SKIP() << "this system makes no links: " << linked.message();       // MinGW, wine
  std::filesystem::create_symlink("gone.mpq", dir / "Data" / "patch-3.mpq");            // dangling
  GameDirStatus status = detect_game_dir(game_folder(dir.path()));
  EXPECT_EQ(status.missing_base, std::vector<std::string>{"patch-3.mpq"});
}

// The marker is found by its name alone: the loop runs the check once for an empty file and once
// for a folder, each in its own scratch folder, and the streamed flag tells which run failed.
TEST(DetectGameDir, AnyEntryNamedLikeTheMarkerCounts) {
  for (bool as_folder : {false, true}) {
    ScratchDir dir;
    if (as_folder) {
      std::filesystem::create_directory(dir / "marloch.lock");
    } else {
      write_file(dir / "marloch.lock", "");
    }
    EXPECT_TRUE(detect_game_dir(game_folder(dir.path())).has_marloch_lock) << as_folder;
  }
}

TEST(WriteMarlochLock, WritesTheMarkerThenTheSettings) {
  ScratchDir dir;
  Settings settings = built_in_settings();
  write_file(dir / "marloch.lock", "an older and much longer marker text\n");
  ASSERT_TRUE(write_marloch_lock(settings, game_folder(dir.path())));
  EXPECT_EQ(read_file(dir / "marloch.lock"), settings.marker_text);
  EXPECT_TRUE(settings.marker_text.ends_with('\n'));
  // The first line feed sitting at the last index proves the marker is exactly one line.
  EXPECT_EQ(settings.marker_text.find('\n'), settings.marker_text.size() - 1);
  EXPECT_EQ(read_file(dir / "realmlist.wtf"), "set realmlist " + settings.logon_server + "\r\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "WTF" / "Config.wtf"));
}

// A trailing NUL would cut the path back to victim.txt; the write must be refused with the
// invalid-argument text and leave that file's content untouched, and detection of a folder with a
// NUL finds no marker and all seven base archives missing.
TEST(WriteMarlochLock, AGameFolderHoldingNulNamesNoFolder) {
  ScratchDir dir;
  write_file(dir / "victim.txt", "keep");
  // std::string(1, '\0') appends a real NUL byte; appending the literal "\0" would add nothing,
  // because it ends at that byte.
  const std::string game = path_text(dir / "victim.txt") + std::string(1, '\0');
  auto written = write_marloch_lock(built_in_settings(), download::GameFolder(game));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "[FILE_IO] Prepare game folder\nFile: " +
                path_text(platform::path_from_utf8(game) / "marloch.lock") + "\nWindows error: " +
                system_error_text("Invalid argument (os error 22)", windows_error::invalid_name));
  EXPECT_EQ(read_file(dir / "victim.txt"), "keep");
  auto status = detect_game_dir(download::GameFolder(path_text(dir.path()) + std::string(1, '\0')));
  EXPECT_FALSE(status.has_marloch_lock);
  EXPECT_EQ(status.missing_base.size(), 7u);
}

#ifndef _WIN32  // no named pipe in Windows' file system
// No process reads the pipe, so the write must fail with the error 6 text instead of waiting for a
// reader, and no WTF folder may follow.
TEST(WriteMarlochLock, AMarkerThatIsANamedPipeFailsAtOnce) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "marloch.lock").c_str(), 0644), 0);
  auto written = write_marloch_lock(built_in_settings(), game_folder(dir.path()));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "[FILE_IO] Prepare game folder\nFile: " + (dir / "marloch.lock").string() +
                                 "\nWindows error: No such device or address (os error 6)");
  EXPECT_FALSE(std::filesystem::exists(dir / "WTF"));
}
#endif

// Two ways the marker write fails: there is no game folder, or a folder stands where the marker
// file should be. In both, the error names the marker path, no missing folder is created and no
// WTF folder appears.
TEST(WriteMarlochLock, FailureWritesNoSettings) {
  struct Case {
    std::string_view name;
    bool marker_is_folder;
    std::string_view error_class;
    std::string error;
  };
#ifdef _WIN32
  // Windows refuses to open a folder for writing as it refuses a protected file: access denied.
  const std::string_view folder_class = "PERMISSION";
#else
  const std::string_view folder_class = "FILE_IO";
#endif
  const Case cases[] = {
      {"missing game folder", false, "FILE_IO",
       system_error_text("No such file or directory (os error 2)", windows_error::path_not_found)},
      {"folder named like the marker", true, folder_class,
       system_error_text("Is a directory (os error 21)", windows_error::access_denied)},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The missing-folder case points at dir/nowhere; the folder case uses the scratch folder
    // itself, with a directory at marloch.lock.
    std::filesystem::path game = c.marker_is_folder ? dir.path() : dir / "nowhere";
    if (c.marker_is_folder) std::filesystem::create_directory(game / "marloch.lock");
    auto written = write_marloch_lock(built_in_settings(), game_folder(game));
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), "[" + std::string(c.error_class) + "] Prepare game folder\nFile: " +
                                   path_text(game / "marloch.lock") + "\nWindows error: " + c.error)
        << c.name;
    // Checked in both cases: a failed write creates neither the game folder nor anything inside
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(game / "WTF")) << c.name;
  }
}

}  // namespace
}  // namespace marloch::lib
