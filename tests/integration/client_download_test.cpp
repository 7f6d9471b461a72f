/*
 * Runs the full-client download engine against a scriptable fault server into a game folder that
 * starts out missing. The fixture publishes files and a FullClient manifest listing them. Each
 * test then checks the files written, the routes the server saw with their headers, and the
 * progress events the recording app collected. publish must come before run, because run fetches
 * the manifest from the server's base URL. Routes are numbered /files/0, /files/1 and so on in
 * manifest order, and file_requests relies on that numbering.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/download_run.hpp"
#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "download/engines.hpp"
#include "download/resume.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

using test::game_folder;
using test::read_file;
using test::ScratchDir;
using test::write_file;
using namespace std::chrono_literals;

class ClientDownload : public ::testing::Test {
 protected:
  // Serves the files and a manifest listing them in this order.
  void publish(const std::vector<std::pair<std::string, std::string>>& files) {
    nlohmann::json manifest = nlohmann::json::array();
    for (const auto& [path, content] : files) {
      // manifest.size() is read before this entry is pushed, so the route number is the entry's
      // position: the first file is /files/0 and the second /files/1.
      std::string route = "/files/" + std::to_string(manifest.size());
      server.serve(route, {.body = content});
      manifest.push_back({{"path", path}, {"url", server.url(route)}, {"size", content.size()}});
    }
    server.serve("/FullClient/manifest.json", {.body = manifest.dump()});
  }
  std::expected<void, std::string> run(std::string base = "") {
    // An empty base means the server's own base URL; a test passes another base to check how it is
    // joined to the manifest path.
    if (base.empty()) base = server.base_url();
    return run_client_download(app.handle(), options, base, game_folder(game));
  }
  std::size_t file_requests() const {
    std::size_t n = 0;
    // Counts only /files/0 through /files/9, so it covers manifests of at most ten entries.
    for (int i = 0; i < 10; ++i) n += server.hits("/files/" + std::to_string(i));
    return n;
  }

  ScratchDir dir;
  test::FaultServer server;
  test::RecordingApp app{dir / "app-data"};
  DownloadOptions options = test::fast_options();
  // Neither this folder nor its parent "new" exists until a test creates it, so a run has to
  // create the whole path.
  std::filesystem::path game = dir / "new" / "game";
};

TEST_F(ClientDownload, FillsAMissingGameFolder) {
  const std::string big = test::pattern_bytes(200'000);
  publish({{"WoW.exe", "MZ program"}, {"Data\\enUS\\locale-enUS.MPQ", big}});
  ASSERT_TRUE(run());
  EXPECT_EQ(read_file(game / "WoW.exe"), "MZ program");
  EXPECT_EQ(read_file(game / "Data" / "enUS" / "locale-enUS.MPQ"), big);
  auto manifest_requests = server.requests("/FullClient/manifest.json");
  ASSERT_EQ(manifest_requests.size(), 1u);
  // The single manifest fetch carries neither header, so it is sent as a plain GET.
  EXPECT_FALSE(manifest_requests[0].header("Cache-Control"));
  EXPECT_FALSE(manifest_requests[0].header("Pragma"));
  auto last = app.events().back().payload;
  EXPECT_EQ(last["file"], "Data\\enUS\\locale-enUS.MPQ");
  // The last event belongs to the final entry and reports every byte as done: bytes equals
  // total_bytes.
  EXPECT_EQ(last["bytes"], last["total_bytes"]);
}

TEST_F(ClientDownload, SkipsFilesOfTheListedLengthAndDownloadsTheOthers) {
  const std::string a = "server's a", b = "server's b", c = test::pattern_bytes(50'000);
  publish({{"a.MPQ", a}, {"b.MPQ", b}, {"c.MPQ", c}});
  std::filesystem::create_directories(game);
  write_file(game / "a.MPQ", "player's a");  // same length, other bytes: size alone decides
  write_file(game / "a.MPQ.download", "stale");
  // Seven bytes against the listed ten, so b is downloaded again in full.
  write_file(game / "b.MPQ", "shorter");
  // The patch download's record for c carries a fingerprint, so it does not describe this file.
  write_file(game / "c.MPQ.download", c.substr(0, 1000));
  ASSERT_TRUE(
      save_partial(game / "c.MPQ.download.json",
                   {server.url("/files/2"), c.size(), "0123456789abcdef0123456789abcdef", "\"v1\"", false}));

  // a is never requested and c is requested once with no Range header, so the stale a.MPQ.download
  // and c's partial with its record are not resumed.
  ASSERT_TRUE(run());
  EXPECT_EQ(read_file(game / "a.MPQ"), "player's a");
  EXPECT_EQ(read_file(game / "a.MPQ.download"), "stale");
  EXPECT_EQ(read_file(game / "b.MPQ"), b);
  EXPECT_EQ(read_file(game / "c.MPQ"), c);
  EXPECT_EQ(server.hits("/files/0"), 0u);
  ASSERT_EQ(server.hits("/files/2"), 1u);
  EXPECT_FALSE(server.requests("/files/2")[0].header("Range"));
  auto first = app.events().front().text;
  // The first event is for the skipped a: bytes 10 is its length, and total_bytes 50020 is 10 + 10
  // + 50000. Speed stays 0.0 because nothing was fetched yet.
  EXPECT_EQ(
      first,
      R"({"file":"a.MPQ","file_index":1,"file_count":3,"bytes":10,"total_bytes":50020,"speed_mbs":0.0})");
}

TEST_F(ClientDownload, ACompleteFolderMakesNoFileRequestAndOneEventPerEntry) {
  publish({{"a", "1"}, {"b", "22"}, {"c", "333"}});
  std::filesystem::create_directories(game);
  for (auto [name, content] : {std::pair{"a", "x"}, {"b", "xx"}, {"c", "xxx"}})
    write_file(game / name, content);
  // The base ends with "/" here, and the single manifest hit shows it still joins to
  // /FullClient/manifest.json.
  ASSERT_TRUE(run(server.base_url() + "/"));  // one "/" between base and path, whatever the base ends with
  EXPECT_EQ(server.hits("/FullClient/manifest.json"), 1u);
  EXPECT_EQ(file_requests(), 0u);
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  // Running totals over the entries' sizes: 1, then 1 + 2 = 3, then 3 + 3 = 6.
  const std::uint64_t bytes[] = {1, 3, 6};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].payload["file_index"], i + 1);
    EXPECT_EQ(events[i].payload["bytes"], bytes[i]);
    EXPECT_EQ(events[i].payload["total_bytes"], 6);
    EXPECT_EQ(events[i].payload["speed_mbs"], 0.0);
  }
}

// A folder that a link puts outside the game folder: a file of the listed length there is skipped as
// any other (only read), but nothing is written through it.
TEST_F(ClientDownload, AFolderLinkOutOfTheGameFolderIsNeverWrittenThrough) {
  publish({{"Out/present.MPQ", "right"}, {"Out/missing.MPQ", "new"}});
  std::filesystem::create_directories(game);
  std::filesystem::create_directories(dir / "elsewhere");
  write_file(dir / "elsewhere" / "present.MPQ", "12345");
  std::error_code linked;
  std::filesystem::create_directory_symlink(dir / "elsewhere", game / "Out", linked);
  // Creating a folder link can fail on some systems; the test is skipped there rather than failed.
  if (linked) GTEST_SKIP() << "this system makes no folder links: " << linked.message();  // wine
  auto result = run();
  ASSERT_FALSE(result);
  // The run stops at the missing file's path check, before any file request.
  EXPECT_EQ(result.error(),
            "[FILE_IO] Check game file path\nFile: Out/missing.MPQ\nA link on the way leads out of the game "
            "folder");
  EXPECT_EQ(file_requests(), 0u);
  // Neither the file nor its .download partial appears in the linked folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "missing.MPQ"));
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "missing.MPQ.download"));
}

TEST_F(ClientDownload, AnEmptyManifestAnswersWithoutAnyEvent) {
  // An empty list is a successful run that emits no progress event.
  publish({});
  ASSERT_TRUE(run());
  EXPECT_TRUE(app.events().empty());
}

TEST_F(ClientDownload, AManifestThatCannotBeUsedEndsBeforeAnyFile) {
  const std::string manifest_url = server.url("/FullClient/manifest.json");
  struct Case {
    std::string_view name;
    test::Route route;
    std::string expected;  // the whole text, or its first line when it ends with "\n"
  };
  // A valid one-entry list, used as the body where the failure should come from the status or the
  // transport rather than from the content.
  const std::string files = R"([{"path":"a","url":")" + server.url("/files/0") + R"(","size":1}])";
  const Case cases[] = {
      {"not found", {.body = files, .statuses = {404}}, "[HTTP_404] Fetch client file list\n"},
      {"entry without size",
       {.body = R"([{"path":"a","url":")" + server.url("/files/0") + R"("}])"},
       "[MANIFEST] Cannot read client file list at " + manifest_url + ": error decoding response body"},
      {"object",
       {.body = R"({"files":[]})"},
       "[MANIFEST] Cannot read client file list at " + manifest_url + ": error decoding response body"},
      {"cut short",
       {.body = files, .cut_after = 10},
       "[MANIFEST] Cannot read client file list at " + manifest_url +
           ": request or response body error for url (" + manifest_url + ")"},
      {"never ending",
       {.body = files, .endless = true, .length = test::Length::chunked},
       "[MANIFEST] Cannot read client file list at " + manifest_url +
           ": the client file list is longer than 64 MiB"},
  };
  // Served so that a request past the manifest would show up as a hit at the end of the test.
  server.serve("/files/0", {.body = "x"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/FullClient/manifest.json", c.route);
    auto result = run();
    ASSERT_FALSE(result);
    // For the 404 case only the first line is compared, because the lines after it carry request
    // details.
    if (c.expected.ends_with('\n')) {
      EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.expected);
    }
  }
  EXPECT_EQ(server.hits("/files/0"), 0u);
  // No case gets as far as creating the game folder.
  EXPECT_FALSE(std::filesystem::exists(game));
}

TEST_F(ClientDownload, ACancelDuringTheManifestFetchStopsAtTheFirstEntry) {
  publish({{"a", "content"}});
  nlohmann::json manifest =
      nlohmann::json::array({{{"path", "a"}, {"url", server.url("/files/0")}, {"size", 7}}});
  // head_delay holds back the answer, so the cancel arrives while the engine is still waiting for
  // the manifest.
  server.serve("/FullClient/manifest.json", {.body = manifest.dump(), .head_delay = 500ms});
  auto running = std::async(std::launch::async, [&] { return run(); });
  // Cancel only once the engine is waiting for the manifest: a cancel given before it starts is not for it.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       server.hits("/FullClient/manifest.json") == 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  app.handle().downloads().cancel();
  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  // A cancelled run still returns success, with no events and no file request.
  EXPECT_TRUE(running.get());
  EXPECT_EQ(server.hits("/FullClient/manifest.json"), 1u);
  EXPECT_EQ(server.hits("/files/0"), 0u);
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace marloch::download
