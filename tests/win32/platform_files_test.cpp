// The Windows file, folder and process calls on real files whose names are outside ASCII (and
// outside every ANSI code page at once), so that a path that went through the code page anywhere
// would name another file.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/md5.hpp"
#include "platform/own_executable.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"
#include "platform/win32/links.hpp"
#include "platform/win32/wide.hpp"

namespace marloch::platform {
namespace {

// Greek, Cyrillic, CJK and a character outside the BMP (a surrogate pair in UTF-16).
constexpr std::string_view foreign = "Spiele-Ωμέγα-Жук-遊戲-\xF0\x9F\x8E\xAE";

// The file's content, or nothing when it is missing or cannot be read.
std::optional<std::string> content(const std::filesystem::path& path, std::uint64_t max_length) {
  auto read = read_file_if_exists(path, max_length);
  return read ? *read : std::nullopt;
}

class ForeignFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    root_ = std::filesystem::path(temp) /
            path_from_utf8(std::string(foreign) + "-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(create_folders(root_ / "Data").has_value());
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ec))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root_, ec);
  }
  void write(const std::filesystem::path& path, std::string_view content) {
    auto file = WritableFile::open(path, WritableFile::Open::truncate);
    ASSERT_TRUE(file.has_value()) << file.error().description();
    ASSERT_TRUE(file->write_all(content).has_value());
    ASSERT_TRUE(file->close().has_value());
  }
  std::filesystem::path root_;
};

TEST_F(ForeignFolder, PathsRoundTripThroughUtf8) {
  EXPECT_EQ(path_text(path_from_utf8(foreign)), foreign);
  // UTF-16 all the way: the name's code units are the characters', not the code page's guesses.
  EXPECT_EQ(path_from_utf8("\xD0\x96").native(), std::wstring(L"\x0416"));
  EXPECT_EQ(path_text(std::filesystem::path(std::wstring(L"a\xD800z"))),
            "a\xEF\xBF\xBDz");  // unpaired surrogate
  EXPECT_EQ(path_from_utf8("a\xFFz").native(), std::wstring(L"a\xFFFDz"));
  std::filesystem::path::string_type joined = root_.native();
  joined += L'\\';
  append_utf8(joined, "Data/Ж.mpq");
  EXPECT_EQ(std::filesystem::path(joined), root_ / path_from_utf8("Data/Ж.mpq"));
}

TEST_F(ForeignFolder, FilesAreWrittenReadListedAndMoved) {
  const auto file = root_ / "Data" / path_from_utf8("patch-Ж.mpq");
  write(file, "abc");
  EXPECT_EQ(content(file, 100), std::optional<std::string>("abc"));
  EXPECT_EQ(content(root_ / "missing", 100), std::optional<std::string>());
  auto too_long = read_file_if_exists(file, 2);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().code(), ERROR_FILE_TOO_LARGE);

  auto status = file_status(file);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->kind, FileKind::regular);
  EXPECT_EQ(status->length, 3u);
  EXPECT_GT(status->modified_seconds, 1'600'000'000);
  EXPECT_EQ(file_kind(root_ / "Data"), FileKind::folder);
  EXPECT_EQ(file_kind(root_ / "nothing"), std::nullopt);
  EXPECT_EQ(regular_file_length(root_ / "Data"), std::nullopt);
  FileStatusUnder under(root_);
  auto found = under.status("Data/patch-Ж.mpq");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->length, 3u);

  auto listing = FolderListing::open(root_ / "Data");
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names;
  while (auto name = listing->next()) {
    if (!*name) break;
    names.push_back(path_text(**name));
  }
  EXPECT_EQ(names, std::vector<std::string>{"patch-Ж.mpq"});
  auto empty = FolderListing::open(root_ / "Data" / "..");
  ASSERT_TRUE(empty.has_value());
  auto not_a_folder = FolderListing::open(file);
  EXPECT_FALSE(not_a_folder.has_value());

  {
    auto opened = ReadableFile::open(file, Links::refuse);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->status()->length, 3u);
    char two[2];
    ASSERT_TRUE(opened->read_at(1, two, 2).has_value());
    EXPECT_EQ(std::string(two, two + 2), "bc");
    EXPECT_FALSE(opened->read_at(2, two, 2).has_value());  // the file ends first
  }

  const auto moved = root_ / path_from_utf8("遊戲.mpq");
  ASSERT_TRUE(rename_no_replace(file, moved).has_value());
  write(file, "new");
  auto taken = rename_no_replace(file, moved);
  ASSERT_FALSE(taken.has_value());
  EXPECT_TRUE(is_already_exists_code(*taken.error().code())) << taken.error().description();
  auto replaced = rename_replacing(file, moved);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().description();
  EXPECT_EQ(content(moved, 100), std::optional<std::string>("new"));
  ASSERT_TRUE(remove_file(moved).has_value());
  EXPECT_TRUE(remove_file(moved).has_value());  // already gone
}

TEST_F(ForeignFolder, WritableFileModesAndRefusals) {
  const auto file = root_ / path_from_utf8("Жук.txt");
  write(file, "hello");
  {
    auto kept = WritableFile::open(file, WritableFile::Open::keep);
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(kept->seek(5).has_value());
    ASSERT_TRUE(kept->write_all(" world").has_value());
    ASSERT_TRUE(kept->sync().has_value());
  }
  EXPECT_EQ(content(file, 100), std::optional<std::string>("hello world"));
  {
    auto kept = WritableFile::open(file, WritableFile::Open::keep);
    ASSERT_TRUE(kept.has_value());
    ASSERT_TRUE(kept->set_length(4).has_value());
  }
  EXPECT_EQ(content(file, 100), std::optional<std::string>("hell"));
  auto again = WritableFile::open(file, WritableFile::Open::create_new);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(is_already_exists_code(*again.error().code()));
  // A folder is no file to write, and a device name is no file at all.
  EXPECT_FALSE(WritableFile::open(root_ / "Data", WritableFile::Open::keep).has_value());
  auto device = WritableFile::open(root_ / "NUL", WritableFile::Open::keep);
  EXPECT_FALSE(device.has_value());
  // A NUL inside the path would cut it short at the system call.
  auto cut = WritableFile::open(root_ / std::wstring(L"a\0b", 3), WritableFile::Open::truncate);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().code(), ERROR_INVALID_NAME);
  EXPECT_FALSE(std::filesystem::exists(root_ / "a"));
}

TEST_F(ForeignFolder, TemporaryFilesAndFolders) {
  const auto written = root_ / path_from_utf8("Ω/Ωmega.txt");
  ASSERT_TRUE(write_file_replacing(written, "Ω-", "content").has_value());
  ASSERT_TRUE(write_file_replacing(written, "Ω-", "new content").has_value());
  EXPECT_EQ(content(written, 100), std::optional<std::string>("new content"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(written.parent_path()), {}), 1);
  const auto deep = root_ / path_from_utf8("a/Ж/c");
  ASSERT_TRUE(create_folders(deep).has_value());
  EXPECT_TRUE(create_folders(deep).has_value());
  EXPECT_EQ(file_kind(deep), FileKind::folder);
  ASSERT_TRUE(create_private_folder(root_ / path_from_utf8("Marloch Launcher")).has_value());
  write(root_ / "file", "x");
  EXPECT_FALSE(create_folders(root_ / "file").has_value());
  EXPECT_FALSE(create_private_folder(root_ / "file").has_value());
}

// The installer's folder is trusted only when nobody but the user, SYSTEM and the Administrators may
// put, delete or re-permit anything in it. wine keeps on a file only what maps onto the Unix mode
// bits, everyone's rights; the rest of the decision: platform_errors_test.cpp.
TEST_F(ForeignFolder, AFolderThatEveryoneMayChangeIsNoPrivateFolder) {
  struct Case {
    const char* name;
    DWORD everyones_rights;  // granted to Everyone on top of what the folder was made with
    bool private_folder;
  };
  const Case cases[] = {
      {"as made", 0, true},
      {"everyone may read and list it", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, true},
      {"everyone may add files", FILE_ADD_FILE, false},
      {"everyone may write", FILE_GENERIC_WRITE, false},
      {"everyone may do anything", GENERIC_ALL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = root_ / path_from_utf8("Marloch Launcher");
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(create_private_folder(folder).has_value());
    if (c.everyones_rights) {
      BYTE everyone[SECURITY_MAX_SID_SIZE];
      DWORD sid_size = sizeof everyone;
      ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sid_size));
      PACL old_dacl = nullptr;
      PSECURITY_DESCRIPTOR descriptor = nullptr;
      ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &old_dacl, nullptr, &descriptor),
                ERROR_SUCCESS);
      EXPLICIT_ACCESSW grant{};
      grant.grfAccessPermissions = c.everyones_rights;
      grant.grfAccessMode = GRANT_ACCESS;
      grant.grfInheritance = NO_INHERITANCE;
      grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
      grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
      PACL new_dacl = nullptr;
      ASSERT_EQ(SetEntriesInAclW(1, &grant, old_dacl, &new_dacl), ERROR_SUCCESS);
      ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl, nullptr),
                ERROR_SUCCESS);
      LocalFree(new_dacl);
      LocalFree(descriptor);
    }
    const auto judged = check_private_folder(folder);
    EXPECT_EQ(judged.has_value(), c.private_folder) << (judged ? "" : judged.error().description());
    if (!c.private_folder) {
      EXPECT_FALSE(create_private_folder(folder).has_value()) << "an existing one";
    }
  }
}

TEST_F(ForeignFolder, ReadOnlyGameFilesAreReplacedAndDeleted) {
  const auto target = root_ / "Data" / path_from_utf8("Ωmega.mpq");
  const auto source = root_ / "Data" / path_from_utf8("Ωmega.mpq.download");
  write(target, "old");
  write(source, "new");
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  auto replaced = replace_game_file(source, target);
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(content(target, 100), std::optional<std::string>("new"));
  EXPECT_FALSE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(std::filesystem::exists(source));

  // A folder in the target's place is not made writable, and the move fails with step 5's text.
  write(source, "new");
  ASSERT_TRUE(create_folders(root_ / "Data" / "folder").has_value());
  auto onto_folder = replace_game_file(source, root_ / "Data" / "folder");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_NE(onto_folder.error().find(" Replace game file\nFile: "), std::string::npos) << onto_folder.error();
  EXPECT_TRUE(onto_folder.error().ends_with("\nDownloaded file retained: " + path_text(source) +
                                            "\nDestination was read-only: false"))
      << onto_folder.error();
  EXPECT_TRUE(std::filesystem::exists(source));

  // The update helper deletes a read-only installer too.
  ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(remove_file(source).has_value());
  EXPECT_FALSE(std::filesystem::exists(source));
}

TEST_F(ForeignFolder, FingerprintDigest) {
  Md5 md5;
  const unsigned char abc[] = {'a', 'b', 'c'};
  md5.update(abc);
  EXPECT_EQ(md5.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
  Md5 empty;
  EXPECT_EQ(empty.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(ForeignFolder, LocalApplicationDataRule) {
  const auto with_temp = [] {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    return std::filesystem::path(std::wstring(temp, n));
  }();
  const std::wstring local = root_.native() + L"\\local";
  SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path(local));
  EXPECT_EQ(pending_installer_path(),
            std::filesystem::path(local) / "Marloch Launcher" / "pending-update.exe");
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
  EXPECT_EQ(local_app_data_dir(), with_temp);
  // An unpaired surrogate is no valid Unicode: the temporary folder stands in.
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\x\xD800y");
  EXPECT_EQ(local_app_data_dir(), with_temp);
  SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);

  const auto roaming = app_data_dir("com.marloch.Жук");
  EXPECT_EQ(path_text(roaming.filename()), "com.marloch.Жук");
  EXPECT_TRUE(roaming.is_absolute()) << path_text(roaming);
}

TEST_F(ForeignFolder, ProgramsStartFromForeignFolders) {
  auto own = own_executable_path();
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->extension(), ".exe");
  EXPECT_EQ(executable_suffix, ".exe");

  // cmd.exe, run from the foreign folder, writes a file into its working folder.
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::filesystem::path cmd = std::filesystem::path(system) / "cmd.exe";
  auto started = start_process(cmd, {"/c", "echo started> marker.txt"}, root_);
  ASSERT_TRUE(started.has_value()) << started.error();
  for (int i = 0; i < 200 && !std::filesystem::exists(root_ / "marker.txt"); ++i) Sleep(50);
  EXPECT_TRUE(std::filesystem::exists(root_ / "marker.txt"));

  auto missing = start_process(root_ / "WoW.exe", {"-realmlist", "logon"}, root_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().ends_with(" (os error 2)")) << missing.error();
  ASSERT_TRUE(create_folders(root_ / "Game" / "WoW.exe").has_value());
  // Windows refuses a folder with error 5, wine with another code: the form is what counts here.
  auto folder = start_process(root_ / "Game" / "WoW.exe", {}, root_ / "Game");
  ASSERT_FALSE(folder.has_value());
  EXPECT_TRUE(folder.error().ends_with(")") && folder.error().find(" (os error ") != std::string::npos)
      << folder.error();
  auto nul = start_process(cmd, {std::string("a\0b", 3)}, std::nullopt);
  ASSERT_FALSE(nul.has_value());
}

// wine makes none of the system's other reparse points, so the decision is fed the tags Windows
// gives: only one that names another file is a link; the player's own files in a OneDrive folder, or
// compressed or deduplicated by the system, are written, resumed and replaced like any other.
TEST(WindowsLinks, OnlyReparsePointsThatNameAnotherFileAreLinks) {
  const struct {
    const char* name;
    std::uint32_t tag;
    bool link;
  } cases[] = {
      {"symbolic link", 0xA000000C, true},     {"junction", 0xA0000003, true},
      {"OneDrive file", 0x9000601A, false},    {"OneDrive file (older)", 0x9000001A, false},
      {"compressed (WOF)", 0x80000017, false}, {"deduplicated", 0x80000013, false},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::is_link_tag(c.tag), c.link) << c.name;
  // A reparse point whose tag cannot be read counts as a link.
  EXPECT_TRUE(win32::is_link_entry(L"Z:\\no such folder\\x", FILE_ATTRIBUTE_REPARSE_POINT));
}

}  // namespace
}  // namespace marloch::platform
