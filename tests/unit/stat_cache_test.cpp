#include "download/stat_cache.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/scratch_dir.hpp"
#include "command/headless.hpp"
#include "platform/md5.hpp"

namespace marloch::download {
namespace {

using test::read_file;
using test::write_file;

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

// The fingerprint written out from its definition: MD5 over the bytes it covers.
std::string md5_hex(std::string_view bytes) {
  platform::Md5 md5;
  md5.update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  return md5.hex_digest().value_or("");
}

void set_mtime(const std::filesystem::path& file, std::time_t seconds) {
  std::error_code ec;
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))), ec);
  ASSERT_FALSE(ec) << ec.message();
}

TEST(FileFingerprint, KnownValuesAndUnreadableFiles) {
  test::ScratchDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  EXPECT_EQ(file_fingerprint(dir / "empty"), "7dea362b3fac8e00956a4952a3d4f474");
  EXPECT_EQ(file_fingerprint(dir / "abc"), "e58e96f6a1864258fc0f25148e81c086");
  EXPECT_EQ(file_fingerprint(dir / "missing"), std::nullopt);
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(file_fingerprint(dir / "folder"), std::nullopt);
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A named pipe answers from its metadata (length 0) instead of waiting for a writer.
  EXPECT_EQ(file_fingerprint(dir / "pipe"), "7dea362b3fac8e00956a4952a3d4f474");
#endif

  const std::string big = pattern(3'000'000);
  write_file(dir / "big", big);
  std::string length_le = {'\xc0', '\xc6', '\x2d', 0, 0, 0, 0, 0};  // 3,000,000
  EXPECT_EQ(file_fingerprint(dir / "big"),
            md5_hex(big.substr(0, 65'536) + big.substr(3'000'000 - 65'536) + length_le));
}

TEST(FileFingerprint, CoversHeadTailAndLengthOnly) {
  struct Case {
    std::size_t size;
    std::size_t changed_at;
    bool same;
  };
  const Case cases[] = {
      {100'000, 65'536, true},                                  // past the head, and no tail below 128 KiB
      {100'000, 65'535, false},                                 // last byte of the head
      {131'072, 131'071, true},                                 // exactly 128 KiB: still no tail
      {131'073, 65'536, true},                                  // the tail starts one byte later
      {131'073, 65'537, false},                                 // first byte of the tail
      {131'073, 131'072, false}, {5'000'000, 2'000'000, true},  // the middle counts only through the length
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, changed at " << c.changed_at);
    std::string a = pattern(c.size);
    std::string b = a;
    b[c.changed_at] = static_cast<char>(b[c.changed_at] ^ 0x5a);
    write_file(dir / "a", a);
    write_file(dir / "b", b);
    auto fa = file_fingerprint(dir / "a");
    ASSERT_TRUE(fa);
    EXPECT_EQ(*fa == file_fingerprint(dir / "b"), c.same);
  }
}

// The file judged as the patch check judges it: its status first, then the file.
bool is_outdated(const std::filesystem::path& file, const PatchFile& entry, StatCache& cache) {
  auto status = platform::file_status(file);
  return is_outdated(status ? std::optional(*status) : std::nullopt, file.native(), entry, cache, nullptr);
}

TEST(IsOutdated, JudgesOneEntry) {
  test::ScratchDir dir;
  write_file(dir / "abc", "abc");
  write_file(dir / "empty", "");
  const std::string abc = "e58e96f6a1864258fc0f25148e81c086";
  struct Case {
    const char* what;
    const char* file;
    PatchFile entry;
    bool outdated;
  };
  const Case cases[] = {
      {"missing", "nope", {"nope", "u", 0, std::nullopt}, true},
      {"wrong size", "abc", {"abc", "u", 4, abc}, true},
      {"size 0 turns the size test off", "abc", {"abc", "u", 0, abc}, false},
      {"no hash: existence alone", "empty", {"empty", "u", 0, std::nullopt}, false},
      {"no hash, right size", "abc", {"abc", "u", 3, std::nullopt}, false},
      {"matching hash", "abc", {"abc", "u", 3, abc}, false},
      {"upper-case hash", "abc", {"abc", "u", 3, "E58E96F6A1864258FC0F25148E81C086"}, false},
      {"other hash", "abc", {"abc", "u", 3, "7dea362b3fac8e00956a4952a3d4f474"}, true},
      {"hash with a prefix of ours", "abc", {"abc", "u", 3, abc.substr(0, 31)}, true},
      {"hash with a space", "abc", {"abc", "u", 3, abc + " "}, true},
      {"empty hash", "abc", {"abc", "u", 3, ""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatCache cache;
    EXPECT_EQ(is_outdated(dir / c.file, c.entry, cache), c.outdated);
    // Only an entry with a hash on a file that exists is fingerprinted and remembered.
    bool fingerprinted = c.entry.hash && std::filesystem::exists(dir / c.file) &&
                         (c.entry.size == 0 || c.entry.size == std::filesystem::file_size(dir / c.file));
    EXPECT_EQ(cache.entries.size(), fingerprinted ? 1u : 0u);
  }
}

TEST(IsOutdated, TrustsTheCacheWhileLengthAndTimeStay) {
  test::ScratchDir dir;
  auto file = dir / "Data" / "patch-x.mpq";
  std::filesystem::create_directories(file.parent_path());
  write_file(file, "abc");
  set_mtime(file, 1'700'000'000);
  const PatchFile entry{"Data\\patch-x.mpq", "u", 3, "e58e96f6a1864258fc0f25148e81c086"};

  StatCache cache;
  EXPECT_FALSE(is_outdated(file, entry, cache));
  EXPECT_EQ(cache.entries,
            (std::unordered_map<std::string, CacheEntry>{
                {"Data/patch-x.mpq", {"e58e96f6a1864258fc0f25148e81c086", 1'700'000'000, 3}}}));

  // Other bytes, same length and time: judged by the cache, so the file was not read.
  write_file(file, "xyz");
  set_mtime(file, 1'700'000'000);
  EXPECT_FALSE(is_outdated(file, entry, cache));
  // The other separator names the same cache key; a leading "/" or other case does not.
  EXPECT_FALSE(is_outdated(file, {"Data/patch-x.mpq", "u", 3, entry.hash}, cache));
  EXPECT_TRUE(is_outdated(file, {"/Data/patch-x.mpq", "u", 3, entry.hash}, cache));
  EXPECT_TRUE(is_outdated(file, {"data/patch-x.mpq", "u", 3, entry.hash}, cache));
  EXPECT_EQ(cache.entries.size(), 3u);

  // A new time makes it read again; equal content just refreshes the time.
  write_file(file, "abc");
  set_mtime(file, 1'700'000'500);
  EXPECT_FALSE(is_outdated(file, entry, cache));
  EXPECT_EQ(cache.entries.at("Data/patch-x.mpq").mtime, 1'700'000'500u);

  // Before 1970 there is no time to remember: outdated, cache untouched.
  set_mtime(file, -10);
  StatCache before = cache;
  EXPECT_TRUE(is_outdated(file, entry, cache));
  EXPECT_EQ(cache, before);
}

// Another program may swap the file between the look at its status and the read: the fingerprint
// is remembered under the file that was read, so the old file coming back with its own time (a
// restore, a copy that keeps times) is judged by its own bytes.
TEST(IsOutdated, RemembersAFingerprintUnderTheFileThatWasRead) {
  test::ScratchDir dir;
  const auto file = dir / "patch.mpq";
  write_file(file, "old");
  set_mtime(file, 1'700'000'000);
  const std::string new_hash = "c15fd8178b99e16802032735655b4d2a";  // of "new"
  const PatchFile entry{"patch.mpq", "u", 3, new_hash};
  auto status_of_old = platform::file_status(file);
  ASSERT_TRUE(status_of_old);

  write_file(dir / "swap", "new");
  set_mtime(dir / "swap", 1'700'000'500);
  std::filesystem::rename(dir / "swap", file);
  StatCache cache;
  bool changed = false;
  EXPECT_FALSE(is_outdated(*status_of_old, file.native(), entry, cache, &changed));  // judged as read
  EXPECT_TRUE(changed);
  EXPECT_EQ(cache.entries,
            (std::unordered_map<std::string, CacheEntry>{{"patch.mpq", {new_hash, 1'700'000'500, 3}}}));

  write_file(file, "old");
  set_mtime(file, 1'700'000'000);
  EXPECT_TRUE(is_outdated(file, entry, cache));
}

TEST(StatCacheFile, LoadsSavesAndForgivesDamage) {
  test::ScratchDir dir;
  command::HeadlessContext app(dir / "deeper" / "app", nullptr);
  EXPECT_EQ(stat_cache_path(app), dir / "deeper" / "app" / "stat_cache.json");
  EXPECT_TRUE(load_stat_cache(app).entries.empty());  // missing

  StatCache cache;
  cache.entries["Data/a.mpq"] = {"00112233445566778899aabbccddeeff", 12, 34};
  save_stat_cache(app, cache);  // creates the missing folders
  EXPECT_EQ(
      read_file(stat_cache_path(app)),
      "{\n  \"entries\": {\n    \"Data/a.mpq\": {\n      \"md5\": \"00112233445566778899aabbccddeeff\",\n"
      "      \"mtime\": 12,\n      \"size\": 34\n    }\n  }\n}");
  EXPECT_EQ(load_stat_cache(app), cache);

  for (std::string_view damage :
       {"{\"entr", "garbage!", "{\"entries\":{\"a\":{\"md5\":\"\xff\",\"mtime\":1,\"size\":1}}}"}) {
    write_file(stat_cache_path(app), damage);
    EXPECT_TRUE(load_stat_cache(app).entries.empty()) << damage;
  }
  command::HeadlessContext nowhere("", nullptr);
  EXPECT_EQ(stat_cache_path(nowhere), std::filesystem::path(".") / "stat_cache.json");
}

}  // namespace
}  // namespace marloch::download
