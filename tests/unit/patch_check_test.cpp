#include "download/patch_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "command/headless.hpp"
#include "download/stat_cache.hpp"
#include "json/writer.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

namespace fs = std::filesystem;
using test::game_folder;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string abc_hash = "e58e96f6a1864258fc0f25148e81c086";

std::string event(std::string_view file, int current, int total) {
  return "check-progress " + to_json(CheckProgress{std::string(file), static_cast<std::uint64_t>(current),
                                                   static_cast<std::uint64_t>(total)});
}

// One content server, one game folder, one application data folder, and the events sent.
struct PatchCheck : ::testing::Test {
  test::FaultServer server;
  test::ScratchDir dir;
  fs::path game = dir / "game";
  std::vector<std::string> events;
  command::HeadlessContext app{dir / "app-data", [this](std::string_view name, const std::string& payload) {
                                 events.push_back(std::string(name) + " " + payload);
                               }};
  Settings settings = [this] {
    Settings s = built_in_settings();
    s.content_base = server.base_url() + "/";  // a base with a trailing slash still gives one "/"
    return s;
  }();
  const std::string manifest_url = server.url("/MainPatches/patches-manifest.json");

  void publish(std::string manifest) {
    server.serve("/MainPatches/patches-manifest.json", {.body = std::move(manifest)});
  }
  void put(const fs::path& relative, std::string_view content) {
    fs::create_directories((game / relative).parent_path());
    write_file(game / relative, content);
  }
  std::expected<PatchCheckResult, std::string> check() {
    return check_updates(app, settings, game_folder(game));
  }
};

TEST_F(PatchCheck, JudgesEveryEntryAndReportsInOrder) {
  put("Data/patch-4.MPQ", "abc");    // up to date
  put("Data/enUS/b.mpq", "abcd");    // wrong size
  put("Data/Patch-Z.MPQ", "extra");  // not listed: goes to the backup
  publish(R"([
    {"path": "\\Data\\patch-4.MPQ", "url": "https://cdn/p4", "size": 3, "hash": "E58E96F6A1864258FC0F25148E81C086"},
    {"path": "Data/enUS/b.mpq", "url": "https://cdn/b", "size": 3, "hash": null},
    {"path": "Data/missing.mpq", "url": "https://cdn/m", "size": 0},
    ["Data/enUS/b.mpq", "https://cdn/b2", 3, "00"]
  ])");

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json(*result),
            R"({"outdated":[{"path":"Data/enUS/b.mpq","url":"https://cdn/b","size":3,"hash":null},)"
            R"({"path":"Data/missing.mpq","url":"https://cdn/m","size":0,"hash":null},)"
            R"({"path":"Data/enUS/b.mpq","url":"https://cdn/b2","size":3,"hash":"00"}],)"
            R"("extras_moved":["Patch-Z.MPQ"]})");
  EXPECT_THAT(events, ElementsAre(event("Scanning for extra patches...", 0, 0),
                                  event("\\Data\\patch-4.MPQ", 1, 4), event("Data/enUS/b.mpq", 2, 4),
                                  event("Data/missing.mpq", 3, 4), event("Data/enUS/b.mpq", 4, 4)));
  auto seen = server.requests("/MainPatches/patches-manifest.json");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache, no-store");
  EXPECT_EQ(seen[0].header("Pragma"), "no-cache");

  // The fingerprint went into the saved cache under the manifest's path in "/" form.
  StatCache saved = load_stat_cache(app);
  ASSERT_TRUE(saved.entries.contains("/Data/patch-4.MPQ"));
  EXPECT_EQ(saved.entries.at("/Data/patch-4.MPQ").md5, abc_hash);
}

// The cache file is written when a check adds a fingerprint or found no usable cache, and left as
// it is when it already holds every fingerprint the check used.
// Enough entries for the files to be looked up by several threads: each verdict stays with its entry.
TEST_F(PatchCheck, AManyEntryManifestKeepsEveryVerdictInPlace) {
  const int count = 2'003;
  json::Writer manifest;
  manifest.begin_array();
  std::vector<std::string> expected_outdated;
  for (int i = 0; i < count; ++i) {
    const std::string path = "Data/set" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin";
    const bool missing = i % 13 == 5;
    const bool wrong_size = i % 11 == 3;
    if (!missing) put(path, "abc");
    if (missing || wrong_size) expected_outdated.push_back(path);
    manifest.begin_object()
        .field("path", path)
        .field("url", "https://cdn/" + path)
        .field("size", std::uint64_t{wrong_size ? 4u : 3u})
        .field("hash", std::optional<std::string>(abc_hash))
        .end_object();
  }
  manifest.end_array();
  publish(manifest.take());

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> outdated;
  for (const PatchFile& f : result->outdated) outdated.push_back(f.path);
  EXPECT_EQ(outdated, expected_outdated);
  ASSERT_EQ(events.size(), count + 1u);
  EXPECT_EQ(events.back(),
            event("Data/set" + std::to_string((count - 1) % 7) + "/f" + std::to_string(count - 1) + ".bin",
                  count, count));
}

TEST_F(PatchCheck, TheCacheIsWrittenOnlyWhenItChanges) {
  put("a.mpq", "abc");
  publish(R"([{"path":"a.mpq","url":"u","size":3,"hash":")" + abc_hash + R"("}])");
  const fs::path file = stat_cache_path(app);
  fs::create_directories(file.parent_path());
  write_file(file, "garbage");
  ASSERT_TRUE(check());
  StatCache first = load_stat_cache(app);
  ASSERT_EQ(first.entries.size(), 1u);

  // The same cache in another valid form: a check that changes nothing keeps it.
  const std::string compact = R"({"entries":{"a.mpq":[")" + abc_hash + R"(",)" +
                              std::to_string(first.entries.at("a.mpq").mtime) + ",3]}}";
  write_file(file, compact);
  ASSERT_TRUE(check());
  EXPECT_EQ(test::read_file(file), compact);

  // A changed file is fingerprinted again, and the cache written with its new time.
  // The new time is set from the old one: a rewrite may land a second later than the first write.
  const auto written = fs::last_write_time(game / "a.mpq");
  put("a.mpq", "abc");
  fs::last_write_time(game / "a.mpq", written + std::chrono::hours(1));
  ASSERT_TRUE(check());
  EXPECT_NE(test::read_file(file), compact);
  EXPECT_EQ(load_stat_cache(app).entries.at("a.mpq").mtime, first.entries.at("a.mpq").mtime + 3600);
}

// The cache holds about 490,000 entries at its cap; a longer file is not read, the player's check only
// takes longer, and the log says why.
TEST_F(PatchCheck, ACacheOverItsCapStartsAfreshAndTheLogSaysSo) {
  put("a.mpq", "abc");
  publish(R"([{"path":"a.mpq","url":"u","size":3,"hash":")" + abc_hash + R"("}])");
  const fs::path file = stat_cache_path(app);
  fs::create_directories(file.parent_path());
  write_file(file, "{");
  fs::resize_file(file, (64 << 20) + 1);
  ::testing::internal::CaptureStderr();
  auto result = check();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(log,
            platform::path_text(file) + " is longer than 64 MiB: the patch check starts a new stat cache\n");
  EXPECT_EQ(load_stat_cache(app).entries.size(), 1u);
}

TEST_F(PatchCheck, AnEmptyManifestStillMovesExtras) {
  put("Data/common.mpq", "base");
  put("Data/own.mpq", "extra");
  publish("[]");
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(to_json(*result), R"({"outdated":[],"extras_moved":["own.mpq"]})");
  EXPECT_THAT(events, ElementsAre(event("Scanning for extra patches...", 0, 0)));
}

TEST_F(PatchCheck, AMissingGameFolderListsEverything) {
  publish(
      R"([{"path":"Data/a.mpq","url":"u","size":0},{"path":"Data/b.mpq","url":"u","size":5,"hash":"x"}])");
  auto result = check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->outdated.size(), 2u);
  EXPECT_TRUE(result->extras_moved.empty());
  EXPECT_TRUE(fs::exists(stat_cache_path(app)));
  EXPECT_FALSE(fs::exists(game));
}

TEST_F(PatchCheck, RefusesPathsOutsideTheGameFolder) {
  put("inside.mpq", "abc");
  fs::create_directories(dir / "outside");
  write_file(dir / "outside.mpq", "abc");
  const std::string refused[] = {"",
                                 "/",
                                 "\\\\",
                                 "../outside.mpq",
                                 "Data/../../outside.mpq",
                                 "C:\\outside.mpq",
                                 "c:outside.mpq",
                                 ".",  // the game folder itself
                                 "./\\.\\",
                                 "./../outside.mpq",
                                 std::string("inside.mpq\0junk", 15)};  // a NUL would cut it to inside.mpq
  std::string manifest = "[";
  for (const std::string& path : refused) {
    manifest += R"({"path":)" + json::quoted(path) + R"(,"url":"u","size":1},)";
  }
  // Only the entries inside, whose size is wrong; a "." names the folder it stands in.
  const std::string inside[] = {"inside.mpq", "./inside.mpq", ".\\.\\inside.mpq\\."};
  for (const std::string& path : inside)
    manifest += R"({"path":)" + json::quoted(path) + R"(,"url":"u","size":4},)";
  manifest += R"({"path":"inside.mpq","url":"u","size":3}])";
  publish(manifest);

  auto result = check();
  ASSERT_TRUE(result) << result.error();
  std::vector<std::string> outdated;
  for (const PatchFile& f : result->outdated) outdated.push_back(f.path);
  EXPECT_THAT(outdated, ElementsAreArray(inside));
  EXPECT_EQ(events.size(), std::size(refused) + std::size(inside) + 2);  // every entry still had its event
}

TEST_F(PatchCheck, FailsBeforeTheManifestWithOneTextAndChangesNothing) {
  put("Data/own.mpq", "extra");
  struct Case {
    const char* what;
    test::Route route;
    std::string expected;
  };
  const std::string decode =
      "[MANIFEST] Cannot read patch list at " + manifest_url + ": error decoding response body";
  const Case cases[] = {
      {"an object", {.body = R"({"path":"a","url":"u","size":1})"}, decode},
      {"cut short in the document", {.body = R"([{"path":"a","url":)"}, decode},
      {"an entry without size", {.body = R"([{"path":"a","url":"u"}])"}, decode},
      {"cut short on the wire",
       {.body = std::string(5000, ' ') + "[]", .cut_after = 1000},
       "[MANIFEST] Cannot read patch list at " + manifest_url + ": request or response body error for url (" +
           manifest_url + ")"},
      // Over the cap, whether the server says so up front or only sends it.
      {"a body that never ends",
       {.body = "[", .endless = true, .length = test::Length::chunked},
       "[MANIFEST] Cannot read patch list at " + manifest_url + ": the patch list is longer than 64 MiB"},
      {"a body announced longer than the cap",
       {.body = "[", .endless = true},
       "[MANIFEST] Cannot read patch list at " + manifest_url + ": the patch list is longer than 64 MiB"},
      {"not found",
       {.statuses = {404}, .cf_ray = "8f00-AMS"},
       "[HTTP_404] Fetch patch list\nURL: " + manifest_url +
           "\nServer response: 404 Not Found\nRequest ID: 8f00-AMS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.serve("/MainPatches/patches-manifest.json", c.route);
    auto result = check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(fs::exists(game / "Data" / "own.mpq"));
  EXPECT_FALSE(fs::exists(stat_cache_path(app)));

  settings.content_base = "http://127.0.0.1:1";
  auto refused = check();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("[NETWORK] Fetch patch list: error sending request for url "
                                          "(http://127.0.0.1:1/MainPatches/patches-manifest.json); "));
}

}  // namespace
}  // namespace marloch::download
