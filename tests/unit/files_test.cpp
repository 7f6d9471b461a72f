#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"

namespace marloch::platform {
namespace {

using test::read_file;
using test::ScratchDir;
using test::system_code;
using test::write_file;
namespace windows_error = test::windows_error;

// Makes a link, or tells why this system makes none (MinGW's library and wine make none).
std::error_code make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code linked;
  std::filesystem::create_symlink(target, link, linked);
  return linked;
}

TEST(WritableFile, OpenModesKeepDropOrRefuseTheOldContent) {
  using Open = WritableFile::Open;
  struct Case {
    Open how;
    bool file_exists;
    std::optional<std::string> content;  // after writing "XY"; none when the open must fail
  };
  const Case cases[] = {
      {Open::keep, true, "XYcdef"}, {Open::truncate, true, "XY"},  {Open::create_new, true, std::nullopt},
      {Open::keep, false, "XY"},    {Open::truncate, false, "XY"}, {Open::create_new, false, "XY"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const auto path = dir / "file";
    if (c.file_exists) write_file(path, "abcdef");
    std::string row = std::to_string(static_cast<int>(c.how)) + (c.file_exists ? " over a file" : " new");
    auto file = WritableFile::open(path, c.how);
    if (!c.content) {
      ASSERT_FALSE(file) << row;
      EXPECT_TRUE(is_already_exists_code(file.error().code().value_or(0))) << row;
      EXPECT_EQ(read_file(path), "abcdef") << row;
      continue;
    }
    ASSERT_TRUE(file) << row << ": " << file.error().description();
    ASSERT_TRUE(file->write_all("XY")) << row;
    ASSERT_TRUE(file->close()) << row;
    EXPECT_EQ(read_file(path), *c.content) << row;
  }
}

// A link in the folder, to a file elsewhere or to nothing yet, must not steer a write: whatever the
// mode, the open fails, the file it names keeps its bytes and no file appears where it points.
TEST(WritableFile, NeverWritesThroughALink) {
  using Open = WritableFile::Open;
  for (Open how : {Open::keep, Open::truncate, Open::create_new}) {
    for (bool dangling : {false, true}) {
      ScratchDir dir;
      const std::string row = std::to_string(static_cast<int>(how)) + (dangling ? " dangling" : " to a file");
      if (!dangling) write_file(dir / "outside", "theirs");
      if (auto linked = make_link(dir / "outside", dir / "file"))
        GTEST_SKIP() << "this system makes no links: " << linked.message();
      auto file = WritableFile::open(dir / "file", how);
      EXPECT_FALSE(file) << row;
      if (dangling) {
        EXPECT_FALSE(std::filesystem::exists(dir / "outside")) << row;
      } else {
        EXPECT_EQ(read_file(dir / "outside"), "theirs") << row;
      }
    }
  }
}

TEST(WritableFile, SetLengthAndSeekPlaceTheNextWrite) {
  ScratchDir dir;
  write_file(dir / "file", "abcdef");
  auto file = WritableFile::open(dir / "file", WritableFile::Open::keep);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->set_length(4));
  ASSERT_TRUE(file->seek(2));
  ASSERT_TRUE(file->write_all("XYZ"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read_file(dir / "file"), "abXYZ");
}

TEST(FolderListing, NamesEveryEntryButTheDotsAndTellsAMissingFolder) {
  ScratchDir dir;
  write_file(dir / "a.mpq", "");
  std::filesystem::create_directory(dir / "enUS");
  auto listing = FolderListing::open(dir.path());
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  while (true) {
    auto entry = listing->next();
    ASSERT_TRUE(entry) << entry.error().description();
    if (!*entry) break;
    names.push_back(path_text(**entry));
  }
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.mpq", "enUS"}));

  auto missing = FolderListing::open(dir / "nothing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found_code(*missing.error().code()));
}

// Looked up folder by folder, every path answers what a stat of the joined path does.
TEST(FileStatusUnder, AnswersAsTheJoinedPathDoes) {
  ScratchDir dir;
  write_file(dir / "a.txt", "abc");
  std::filesystem::create_directories(dir / "Data/enUS");
  write_file(dir / "Data/enUS/b.mpq", "12345");
  std::filesystem::create_directories(dir / "Data/locked/inner");
  write_file(dir / "Data/locked/inner/c.txt", "c");
#ifndef _WIN32
  ::chmod((dir / "Data/locked").c_str(), 0311);  // searched, not listed
#endif
  // Where the system makes no links, the link's paths are missing for both.
  std::error_code no_links;
  std::filesystem::create_directory_symlink(dir / "Data/enUS", dir / "Data/link", no_links);
  FileStatusUnder under(dir.path());
  const std::string relatives[] = {
      "a.txt",  "Data/enUS/b.mpq", "Data/link/b.mpq", "Data//enUS/b.mpq",        "Data/enUS/", "Data/enUS",
      "a.txt/", "Data/missing/x",  "missing",         "Data/locked/inner/c.txt", "a.txt/x"};
  for (int round = 0; round < 2; ++round) {  // the second with every folder open already
    for (const std::string& relative : relatives) {
      auto joined = file_status(dir / relative);
      auto found = under.status(relative);
      ASSERT_EQ(found.has_value(), joined.has_value()) << relative;
      if (joined) {
        EXPECT_EQ(found->kind, joined->kind) << relative;
        EXPECT_EQ(found->length, joined->length) << relative;
        EXPECT_EQ(found->modified_seconds, joined->modified_seconds) << relative;
      } else {
        EXPECT_EQ(found.error().code(), joined.error().code()) << relative;
      }
    }
  }
  EXPECT_EQ(under.status("Data/enUS/b.mpq")->length, 5u);
  // More folders than are held open at once, twice over: each is opened again when needed.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      const std::string folder = "many/" + std::to_string(i);
      if (round == 0) {
        std::filesystem::create_directories(dir / folder);
        write_file(dir / folder / "f", std::string(static_cast<std::size_t>(i), 'x'));
      }
      auto found = under.status(folder + "/f");
      ASSERT_TRUE(found) << folder;
      EXPECT_EQ(found->length, static_cast<std::uint64_t>(i)) << folder;
    }
  }
  auto cut = under.status("a.txt" + std::string(1, '\0') + "junk");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().code(), std::optional(system_code(EINVAL, windows_error::invalid_name)));
}

// The system reads a path up to its first NUL; a path holding one must never reach the file before it.
TEST(SystemPath, APathHoldingNulNamesNoFile) {
  ScratchDir dir;
  write_file(dir / "victim.txt", "keep");
  write_file(dir / "source", "new");
  std::filesystem::path::string_type cut_name = (dir / "victim.txt").native();
  cut_name.push_back(0);
  append_utf8(cut_name, "junk");
  const std::filesystem::path cut(cut_name);
  struct Case {
    const char* operation;
    std::function<std::optional<int>()> run;  // the failure's code; none: it did not fail
  };
  auto code = [](const auto& r) { return r ? std::nullopt : r.error().code(); };
  const Case cases[] = {
      {"open to write", [&] { return code(WritableFile::open(cut, WritableFile::Open::truncate)); }},
      {"read", [&] { return code(read_file_if_exists(cut, 100)); }},
      {"list", [&] { return code(FolderListing::open(cut)); }},
      {"status", [&] { return code(entry_status(cut)); }},
      {"create folders", [&] { return code(create_folders(cut / "sub")); }},
      {"remove", [&] { return code(remove_file(cut)); }},
      {"move away", [&] { return code(rename_no_replace(cut, dir / "moved")); }},
      {"move onto", [&] { return code(rename_no_replace(dir / "source", cut)); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), std::optional(system_code(EINVAL, windows_error::invalid_name))) << c.operation;
    EXPECT_EQ(read_file(dir / "victim.txt"), "keep") << c.operation;
  }
  EXPECT_EQ(file_kind(cut), std::nullopt);
  EXPECT_EQ(regular_file_length(cut), std::nullopt);
  auto replaced = replace_game_file(dir / "source", cut);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().starts_with("[FILE_IO] Inspect game file before replacement\n"))
      << replaced.error();
  EXPECT_EQ(read_file(dir / "victim.txt"), "keep");
  EXPECT_EQ(read_file(dir / "source"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "moved"));
}

TEST(EntryStatus, TellsWhatIsAtThePathItself) {
  ScratchDir dir;
  write_file(dir / "file", "abc");
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::optional<FileKind> kind;  // none: nothing there
  };
  std::vector<Case> cases = {{"file", FileKind::regular},
                             {"folder", FileKind::folder},
                             {"missing", std::nullopt},
                             {"file/below", std::nullopt}};
  if (!make_link(dir / "file", dir / "link")) {
    ASSERT_FALSE(make_link(dir / "missing", dir / "dangling"));
    cases.insert(cases.end(), {{"link", FileKind::link}, {"dangling", FileKind::link}});
  }
#ifndef _WIN32  // no named pipe in Windows' file system
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  cases.push_back({"pipe", FileKind::other});
#endif
  for (const Case& c : cases) {
    auto status = entry_status(dir / c.name);
    ASSERT_TRUE(status) << c.name << ": " << status.error().description();
    EXPECT_EQ(status->has_value(), c.kind.has_value()) << c.name;
    if (*status && c.kind) {
      EXPECT_EQ((*status)->kind, *c.kind) << c.name;
    }
  }
  EXPECT_EQ((*entry_status(dir / "file"))->length, 3u);
}

// The status of an open file is that of the file read, whatever has become of its path since.
TEST(ReadableFile, ReadsExactlyAndTellsTheOpenFilesStatus) {
  ScratchDir dir;
  write_file(dir / "file", "0123456789");
  auto file = ReadableFile::open(dir / "file", Links::refuse);
  ASSERT_TRUE(file) << file.error().description();
  char buffer[4];
  ASSERT_TRUE(file->read_at(6, buffer, 4));
  EXPECT_EQ(std::string_view(buffer, 4), "6789");
  EXPECT_FALSE(file->read_at(7, buffer, 4));  // the end comes first

#ifdef _WIN32
  // Windows replaces no open file: the open one is moved away and another made in its place.
  std::filesystem::rename(dir / "file", dir / "moved");
  write_file(dir / "file", "ab");
#else
  write_file(dir / "other", "ab");
  std::filesystem::rename(dir / "other", dir / "file");
#endif
  auto status = file->status();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->kind, FileKind::regular);
  EXPECT_EQ(status->length, 10u);
  EXPECT_EQ(file_status(dir / "file")->length, 2u);
}

TEST(ReadableFile, FollowsALinkOrRefusesItAsAsked) {
  ScratchDir dir;
  write_file(dir / "file", "ab");
  if (auto linked = make_link(dir / "file", dir / "link"))
    GTEST_SKIP() << "this system makes no links: " << linked.message();
  EXPECT_TRUE(ReadableFile::open(dir / "link", Links::follow));
  EXPECT_FALSE(ReadableFile::open(dir / "link", Links::refuse));
  EXPECT_TRUE(read_file_if_exists(dir / "link", 10, Links::follow));
  EXPECT_FALSE(read_file_if_exists(dir / "link", 10, Links::refuse));
}

// Folders that a link on the way puts outside the root are told apart from those that stay inside.
TEST(StaysInside, FollowsEveryLinkOnTheWay) {
  ScratchDir dir;
  const auto root = dir / "game";
  std::filesystem::create_directories(root / "Data" / "enUS");
  std::filesystem::create_directories(dir / "elsewhere" / "enUS");
  std::error_code linked;
  std::filesystem::create_directory_symlink(dir / "elsewhere", root / "Out", linked);
  if (linked) GTEST_SKIP() << "this system makes no links: " << linked.message();
  std::filesystem::create_directory_symlink(root / "Data" / "enUS", root / "Data" / "enus");
  std::filesystem::create_directory_symlink(dir / "nothing", root / "Dangling");
  std::filesystem::create_directory(dir / "game-other");  // shares the root's name as a prefix
  std::filesystem::create_directory_symlink(dir / "game-other", root / "Sibling");
  std::filesystem::create_directory_symlink(root, dir / "game-link");
  struct Case {
    std::filesystem::path root;
    std::string folder;
    bool inside;
  };
  const Case cases[] = {
      {root, "", true},
      {root, "Data", true},
      {root, "Data/enUS", true},
      {root, "Data/enus", true},        // a link that stays inside
      {root, "Data/new/deeper", true},  // made anew below a folder inside
      {root, "Out", false},
      {root, "Out/enUS", false},
      {root, "Out/new", false},  // would be made outside
      {root, "Sibling", false},
      {root, "Dangling/new", true},            // nothing can be made through it
      {dir / "game-link", "Data/enUS", true},  // the root itself may be a link
      {dir / "missing-root", "Data", true},
  };
  for (const Case& c : cases) {
    auto inside = stays_inside(c.root, c.folder);
    ASSERT_TRUE(inside) << c.folder << ": " << inside.error().description();
    EXPECT_EQ(*inside, c.inside) << c.root << " " << c.folder;
  }
}

TEST(ReadFileIfExists, WholeContentOrNothingForAMissingFile) {
  ScratchDir dir;
  std::string big(100'000, 'x');
  write_file(dir / "big", big);
  auto whole = read_file_if_exists(dir / "big", big.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, std::optional(big));
  auto missing = read_file_if_exists(dir / "missing", 1);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  auto too_long = read_file_if_exists(dir / "big", big.size() - 1);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().code(), system_code(EFBIG, windows_error::file_too_large));
  auto folder = read_file_if_exists(dir.path(), 1);  // a folder exists but cannot be read as a file
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().code(), system_code(EISDIR, windows_error::access_denied));
}

#ifndef _WIN32  // no named pipe or device in Windows' file system
// A named pipe would block an open or a read until another program comes along, and a device may
// never end: both are refused at once, for reading and for writing.
TEST(ReadFileIfExists, OnlyRegularFilesAreOpened) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  const std::string refused = "not a regular file (a named pipe, a device or a socket)";
  for (const char* name : {"pipe", "zero"}) {
    auto read = read_file_if_exists(dir / name, 1 << 20);
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().description(), refused) << name;
    EXPECT_EQ(read.error().code(), std::nullopt) << name;
  }
  // A pipe without a reader cannot be opened for writing; with one it is still no file.
  auto no_reader = WritableFile::open(dir / "pipe", WritableFile::Open::truncate);
  ASSERT_FALSE(no_reader);
  EXPECT_EQ(no_reader.error().code(), ENXIO);
  int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // The device itself: a link to it is refused as a link before anything is opened.
  for (const std::filesystem::path& path : {dir / "pipe", std::filesystem::path("/dev/zero")}) {
    auto written = WritableFile::open(path, WritableFile::Open::keep);
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().description(), refused) << path;
  }
  ::close(reader);
}

#endif

// Another user must not be able to prepare the folder that an installer is written into. (On
// Windows another user's folder is one of their owner and access rules, which wine does not keep.)
TEST(CreatePrivateFolder, MakesAFolderOfThisUserAloneAndRefusesOneAnotherCouldChange) {
  ScratchDir dir;
  auto made = create_private_folder(dir / "new" / "Marloch Launcher");
  ASSERT_TRUE(made) << made.error().description();
  EXPECT_EQ(file_kind(dir / "new" / "Marloch Launcher"), FileKind::folder);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(::stat((dir / "new" / "Marloch Launcher").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif

  std::filesystem::create_directory(dir / "own");
  std::filesystem::permissions(dir / "own", std::filesystem::perms(0755));
  EXPECT_TRUE(create_private_folder(dir / "own"));

  write_file(dir / "file", "x");
  std::vector<const char*> refused_names = {"file"};
#ifndef _WIN32
  std::filesystem::create_directory(dir / "shared");
  std::filesystem::permissions(dir / "shared", std::filesystem::perms(01777));
  std::filesystem::create_directory_symlink(dir / "own", dir / "link");
  std::filesystem::create_directory(dir / "theirs");
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);  // nobody
  refused_names.insert(refused_names.end(), {"shared", "link", "theirs"});
#endif
  for (const char* name : refused_names) {
    auto refused = create_private_folder(dir / name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().kind(), ErrorKind::permission_denied) << name;
    EXPECT_NE(refused.error().description().find("is not a folder of this user alone"), std::string::npos);
  }
}

}  // namespace
}  // namespace marloch::platform
