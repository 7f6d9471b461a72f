/*
 * Checks the text that file_error builds for a failed file step, path_text's display of names that
 * are not UTF-8, and replace_game_file, which moves a downloaded file onto a game file. The text
 * gives one fact per line: a bracketed class with the step, the file, the system's message, and
 * for a replacement also the downloaded file that was kept and whether the destination was
 * read-only. On Linux some calls run as the nobody user, so that missing rights cause the
 * failures; modes and contents are checked afterwards to show that a failure left things as they
 * were.
 */
#include "platform/file_error.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "../support/as_nobody.hpp"
#endif
#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"

namespace marloch::platform {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::system_error_text;
using test::write_file;
namespace windows_error = test::windows_error;

#ifndef _WIN32
// Reads the entry's own mode without following a link, keeping the permission, setuid, setgid and
// sticky bits; a failed lstat is recorded as a test failure and yields 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}
#endif

// Read-only: no write permission on Linux, the read-only attribute on Windows.
bool is_read_only(const fs::path& path) {
  // Looks at the entry itself rather than at a link's target, and counts it as read-only when the
  // owner write bit is absent.
  return (fs::symlink_status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// The class comes from the native code when there is one: busy, text-busy and would-block give
// FILE_LOCKED; no space and quota exceeded give DISK_FULL; access, permission and read-only file
// system give PERMISSION; anything else gives FILE_IO. Without a code only the kind counts, so the
// "disk is full" description still gives FILE_IO.
TEST(FileError, ClassIsChosenFromTheNativeCodeOrTheKind) {
  struct Case {
    OsError error;
    std::string_view first_line;
  };
  const Case cases[] = {
  // Windows' codes: win32/platform_errors_test.cpp.
#ifndef _WIN32
      {OsError::from_errno(EBUSY), "[FILE_LOCKED] Step"},
      {OsError::from_errno(ETXTBSY), "[FILE_LOCKED] Step"},
      {OsError::from_errno(EWOULDBLOCK), "[FILE_LOCKED] Step"},
      {OsError::from_errno(ENOSPC), "[DISK_FULL] Step"},
      {OsError::from_errno(EDQUOT), "[DISK_FULL] Step"},
      {OsError::from_errno(EACCES), "[PERMISSION] Step"},
      {OsError::from_errno(EPERM), "[PERMISSION] Step"},
      {OsError::from_errno(EROFS), "[PERMISSION] Step"},
      {OsError::from_errno(ENOENT), "[FILE_IO] Step"},
      {OsError::from_errno(EIO), "[FILE_IO] Step"},
#endif
      {OsError::without_code(ErrorKind::permission_denied, "denied"), "[PERMISSION] Step"},
      {OsError::without_code(ErrorKind::invalid_data, "bad"), "[FILE_IO] Step"},
      {OsError::without_code(ErrorKind::other, "disk is full"), "[FILE_IO] Step"},
  };
  for (const Case& c : cases) {
    std::string text = file_error("Step", "/g/f", c.error);
    // Only the first line, up to the first newline, is compared, because the rest carries the
    // system's message.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line) << c.error.description();
  }
}

TEST(FileError, TextHasFourLinesWithTheSystemMessageOrOurOwn) {
#ifdef _WIN32
  const OsError disk_full = OsError::from_errno(windows_error::disk_full);
#else
  const OsError disk_full = OsError::from_errno(ENOSPC);
#endif
  // Class and step, the file, then the system's message under the label "Windows error:", which
  // the expected text uses on Linux as well.
  EXPECT_EQ(file_error("Save game connection settings", "/games/WoW/WTF/Config.wtf", disk_full),
            "[DISK_FULL] Save game connection settings\nFile: /games/WoW/WTF/Config.wtf\nWindows error: " +
                system_error_text("No space left on device (os error 28)", windows_error::disk_full));
  // With no native code, the message line carries the error's own description.
  EXPECT_EQ(file_error("Read game connection settings", "/g/realmlist.wtf",
                       OsError::without_code(ErrorKind::invalid_data, "the file is not valid UTF-8")),
            "[FILE_IO] Read game connection settings\nFile: /g/realmlist.wtf\n"
            "Windows error: the file is not valid UTF-8");
}

#ifndef _WIN32  // Linux names are bytes; Windows' unpaired surrogates: win32/platform_files_test.cpp
TEST(FileError, PathBytesThatAreNotUtf8AreShownAsReplacementCharacters) {
  // A lone 0xE9 is not valid UTF-8, so it becomes a single U+FFFD, written EF BF BD, while the
  // valid é before it is kept.
  EXPECT_EQ(path_text("/g/Data/\xC3\xA9t\xE9.MPQ"), "/g/Data/\xC3\xA9t\xEF\xBF\xBD.MPQ");
  // ED A0 80 would encode a surrogate, which UTF-8 forbids; each of its three bytes becomes its
  // own replacement character, giving three.
  EXPECT_EQ(path_text("/g/\xED\xA0\x80"), "/g/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}
#endif

TEST(ReplaceGameFile, PutsTheSourceInPlaceOfAnyPlainTarget) {
  struct Case {
    std::string_view name;
    std::optional<fs::perms> existing_target_mode;  // on Windows only the read-only attribute
  };
  const Case cases[] = {{"missing target", std::nullopt},
                        {"writable target", fs::perms(0644)},
                        {"read-only target", fs::perms(0444)}};
  for (const Case& c : cases) {
    ScratchDir dir;
    // The source is made 0640, unlike either target mode, so the installed file's mode shows whose
    // permissions it carries.
    write_file(dir / "patch.MPQ.download", "new");
    fs::permissions(dir / "patch.MPQ.download", fs::perms(0640));
    if (c.existing_target_mode) {
      write_file(dir / "patch.MPQ", "old");
      fs::permissions(dir / "patch.MPQ", *c.existing_target_mode);
    }
    auto result = replace_game_file(dir / "patch.MPQ.download", dir / "patch.MPQ");
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(read_file(dir / "patch.MPQ"), "new") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "patch.MPQ.download")) << c.name;
    // The installed file is the source's, with its permissions: never read-only again.
    EXPECT_FALSE(is_read_only(dir / "patch.MPQ")) << c.name;
#ifndef _WIN32
    // 0640 is the source's mode, so neither the 0644 nor the 0444 of the old file survives.
    EXPECT_EQ(mode_of(dir / "patch.MPQ"), 0640u) << c.name;
#endif
  }
}

// Whoever can write the game folder may leave links in it: a link is never installed as a game file,
// and a game file that is a link is replaced by the new file, leaving the file it named alone.
TEST(ReplaceGameFile, InstallsOnlyARegularFileAndReplacesALinkItself) {
  // First the downloaded file is itself a link to a file outside: the replacement is refused under
  // FILE_IO, and both the old game file and the link stay.
  ScratchDir dir;
  write_file(dir / "outside", "theirs");
  std::error_code linked;
  std::filesystem::create_symlink(dir / "outside", dir / "patch.MPQ.download", linked);
  if (linked) GTEST_SKIP() << "this system makes no links: " << linked.message();  // MinGW, wine
  write_file(dir / "patch.MPQ", "old");
  auto refused = replace_game_file(dir / "patch.MPQ.download", dir / "patch.MPQ");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(
      refused.error().starts_with("[FILE_IO] Replace game file\nFile: " + path_text(dir / "patch.MPQ")))
      << refused.error();
  EXPECT_TRUE(
      refused.error().ends_with("\nDownloaded file retained: " + path_text(dir / "patch.MPQ.download") +
                                "\nDestination was read-only: false"))
      << refused.error();
  EXPECT_EQ(read_file(dir / "patch.MPQ"), "old");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "patch.MPQ.download"));

  // Then the game file is the link: it is replaced by the regular downloaded file, and the file it
  // pointed to keeps its content.
  std::filesystem::remove(dir / "patch.MPQ");
  std::filesystem::create_symlink(dir / "outside", dir / "patch.MPQ");
  std::filesystem::remove(dir / "patch.MPQ.download");
  write_file(dir / "patch.MPQ.download", "new");
  ASSERT_TRUE(replace_game_file(dir / "patch.MPQ.download", dir / "patch.MPQ"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "patch.MPQ"));
  EXPECT_EQ(read_file(dir / "patch.MPQ"), "new");
  EXPECT_EQ(read_file(dir / "outside"), "theirs");
}

TEST(ReplaceGameFile, DirectoryTargetIsLeftAloneAndTheSourceKept) {
  ScratchDir dir;
  write_file(dir / "Data.download", "new");
  std::filesystem::create_directory(dir / "Data");
#ifdef _WIN32
  // Windows refuses to move a file onto a folder as onto a file it protects: access denied.
  const std::string refusal = "[REPLACE_DENIED]";
#else
  // On Linux the folder is made 0555, and the check at the end shows that the failed attempt left
  // that mode alone.
  chmod((dir / "Data").c_str(), 0555);
  const std::string refusal = "[FILE_IO]";
#endif
  // Moving a file onto a folder fails: Linux reports "Is a directory" under FILE_IO, Windows
  // reports access denied under REPLACE_DENIED, and either way the downloaded file is kept.
  auto result = replace_game_file(dir / "Data.download", dir / "Data");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            refusal + " Replace game file\nFile: " + path_text(dir / "Data") + "\nWindows error: " +
                system_error_text("Is a directory (os error 21)", windows_error::access_denied) +
                "\nDownloaded file retained: " + path_text(dir / "Data.download") +
                "\nDestination was read-only: false");
#ifndef _WIN32
  EXPECT_EQ(mode_of(dir / "Data"), 0555u);
#endif
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Data"));
  EXPECT_EQ(read_file(dir / "Data.download"), "new");
}

#ifdef _WIN32
// The game is running and holds its file open: the move is refused, the source stays, and a
// read-only target gets its attribute back.
TEST(ReplaceGameFile, RefusedMoveKeepsTheSourceAndRestoresReadOnly) {
  for (bool read_only : {true, false}) {
    ScratchDir dir;
    write_file(dir / "patch.MPQ.download", "new");
    write_file(dir / "patch.MPQ", "old");
    if (read_only) fs::permissions(dir / "patch.MPQ", fs::perms(0444));
    // Opening the game file and sharing only reading, as the running game does, makes the
    // replacement's move fail while the handle is held.
    HANDLE game = CreateFileW((dir / "patch.MPQ").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(game, INVALID_HANDLE_VALUE);
    auto result = replace_game_file(dir / "patch.MPQ.download", dir / "patch.MPQ");
    CloseHandle(game);
    ASSERT_FALSE(result) << read_only;
    EXPECT_EQ(result.error(),
              "[REPLACE_DENIED] Replace game file\nFile: " + path_text(dir / "patch.MPQ") +
                  "\nWindows error: " + OsError::from_errno(windows_error::access_denied).description() +
                  "\nDownloaded file retained: " + path_text(dir / "patch.MPQ.download") +
                  "\nDestination was read-only: " + (read_only ? "true" : "false"));
    EXPECT_EQ(read_file(dir / "patch.MPQ.download"), "new") << read_only;
    EXPECT_EQ(read_file(dir / "patch.MPQ"), "old") << read_only;
    // In the read-only case, the attribute that was cleared for the move is back afterwards.
    EXPECT_EQ(is_read_only(dir / "patch.MPQ"), read_only);
  }
}
#else
// The player's game folder is not writable for them: the move is refused, the source stays, and a
// read-only target gets its permissions back.
TEST(ReplaceGameFile, RefusedMoveKeepsTheSourceAndRestoresReadOnly) {
  struct Case {
    mode_t target_mode;
    std::string_view read_only_line;
  };
  const Case cases[] = {{0444, "Destination was read-only: true"},
                        {0644, "Destination was read-only: false"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "incoming");
    // nobody owns the incoming folder and the target file, so it may move the source out and
    // change the target's mode; only the move into the game folder is refused.
    chown((dir / "incoming").c_str(), test::nobody_uid(), test::nobody_gid());
    std::filesystem::create_directory(dir / "game");  // root's, not writable for nobody
    write_file(dir / "incoming" / "patch.MPQ", "new");
    write_file(dir / "game" / "patch.MPQ", "old");
    chown((dir / "game" / "patch.MPQ").c_str(), test::nobody_uid(), test::nobody_gid());
    chmod((dir / "game" / "patch.MPQ").c_str(), c.target_mode);

    std::string text = test::run_as_nobody([&] {
      auto result = replace_game_file(dir / "incoming" / "patch.MPQ", dir / "game" / "patch.MPQ");
      return result ? std::string("replaced") : result.error();
    });
    // The error is REPLACE_DENIED with EACCES, and its last line tells whether the target had been
    // read-only.
    EXPECT_EQ(text, "[REPLACE_DENIED] Replace game file\nFile: " + (dir / "game" / "patch.MPQ").string() +
                        "\nWindows error: Permission denied (os error 13)\nDownloaded file retained: " +
                        (dir / "incoming" / "patch.MPQ").string() + "\n" + std::string(c.read_only_line));
    EXPECT_EQ(read_file(dir / "incoming" / "patch.MPQ"), "new");
    EXPECT_EQ(read_file(dir / "game" / "patch.MPQ"), "old");
    // The target's mode is back to what it was, so a 0444 file made writable for the attempt is
    // read-only again.
    EXPECT_EQ(mode_of(dir / "game" / "patch.MPQ"), c.target_mode);
  }
}

// Linux only: the failures come from an unprivileged user's missing rights, whose Windows
// counterpart (a folder's access rules) wine does not enforce.

TEST(ReplaceGameFile, FailureBeforeTheMoveChangesNothing) {
  // Each case fails before anything is moved. A 0700 root folder keeps nobody from inspecting the
  // target, giving EACCES at the inspection step. In a 0755 folder the 0444 file belongs to root,
  // so nobody may not change its mode and gets EPERM when clearing the read-only bits.
  struct Case {
    std::string_view name;
    std::string_view folder;
    mode_t folder_mode;
    std::string_view expected_head;
  };
  const Case cases[] = {
      {"folder nobody may enter", "closed", 0700,
       "[PERMISSION] Inspect game file before replacement\nFile: {}\nWindows error: Permission denied (os "
       "error 13)"},
      {"read-only file of another user", "open", 0755,
       "[PERMISSION] Clear read-only attribute on game file\nFile: {}\n"
       "Windows error: Operation not permitted (os error 1)"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / c.folder);
    write_file(dir / c.folder / "patch.MPQ", "old");
    chmod((dir / c.folder / "patch.MPQ").c_str(), 0444);
    chmod((dir / c.folder).c_str(), c.folder_mode);
    write_file(dir / "patch.MPQ.download", "new");
    std::filesystem::path target = dir / c.folder / "patch.MPQ";

    std::string text = test::run_as_nobody([&] {
      auto result = replace_game_file(dir / "patch.MPQ.download", target);
      return result ? std::string("replaced") : result.error();
    });
    std::string expected(c.expected_head);
    // The {} in the expected head is replaced by the target path, which is known only once the
    // scratch folder exists.
    expected.replace(expected.find("{}"), 2, target.string());
    EXPECT_EQ(text, expected) << c.name;
    // The source is kept and the target still has its 0444 mode, so nothing changed on the way to
    // the failure.
    EXPECT_EQ(read_file(dir / "patch.MPQ.download"), "new") << c.name;
    EXPECT_EQ(mode_of(target), 0444u) << c.name;
  }
}
#endif

}  // namespace
}  // namespace marloch::platform
