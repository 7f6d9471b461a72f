// Every command that talks to the content server, once directly and once through a loopback proxy
// taken from the environment as the real programs take it: both runs must end the same way.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/connect_proxy.hpp"
#include "../support/content_server.hpp"
#include "../support/download_run.hpp"
#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "command/headless.hpp"
#include "download/engines.hpp"
#include "download/patch_check.hpp"
#include "download/resume.hpp"
#include "download/stat_cache.hpp"
#include "lib/launcher_version.hpp"
#include "lib/news.hpp"
#include "lib/self_update.hpp"

namespace marloch::test {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// What one run left: the answer, and what it wrote.
struct Outcome {
  std::string answer;
  std::string file;  // the target file's content afterwards, "(none)" when there is none
  // The defaulted equality compares answer and file together, so a single EXPECT_EQ between the
  // direct and the proxied run catches a difference in either.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest prints an Outcome with this when a comparison fails; the file is cut to 60 characters
// so that a 200 000-byte body does not flood the log.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "answer: " << o.answer << "\nfile: " << o.file.substr(0, 60);
}

// A missing file reads as "(none)" and an empty file as "", so the two cannot be confused.
std::string content_of(const fs::path& path) {
  return fs::exists(path) ? read_file(path) : std::string("(none)");
}

// Flattens a result into one string that can be compared: an error becomes "err: " plus its text,
// a string value becomes "ok: " plus the value, and any other value type gives just "ok", with its
// value left out. For example, unexpected("HTTP 503 Service Unavailable") gives "err: HTTP 503
// Service Unavailable".
template <class T>
std::string answer_of(const std::expected<T, std::string>& result) {
  if (!result) return "err: " + result.error();
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok: " + *result;
  } else {
    return "ok";
  }
}

// One test CA, an HTTPS fault server using that CA's files, and a CONNECT proxy are shared by
// every case of a test; the settings and download options are aimed at them in SetUp.
class ThroughProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the bypass lists and the catch-all proxies that the outer environment may have set,
    // so that only the https_proxy variable set by both() decides which requests go through the
    // proxy.
    for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"}) unsetenv(name);
    settings.content_base = server.base_url() + "/";
    // Both the settings and the download options carry the test CA, because some cases pass
    // settings to the code under test and others pass options.
    settings.ca_file = ca.ca_file();
    options.ca_file = ca.ca_file();
  }
  // Removes the proxy variables so that none is left in the process environment for a later test.
  void TearDown() override {
    unsetenv("https_proxy");
    unsetenv("http_proxy");
  }

  // Runs `once` in a fresh folder directly, then in another through the proxy, and answers both.
  std::pair<Outcome, Outcome> both(const std::function<Outcome(const fs::path& folder)>& once) {
    // Clears any leftover proxy so that the first run really goes directly.
    unsetenv("https_proxy");
    // Each run gets its own scratch folder, so anything the direct run wrote (partials, resume
    // records, the installed file) cannot make the proxied run look the same.
    ScratchDir direct_folder;
    Outcome direct = once(direct_folder.path());
    // The third argument 1 overwrites any existing value; the commands read the proxy from the
    // environment, as the real programs do.
    setenv("https_proxy", proxy.url().c_str(), 1);
    // The proxy serves every case of a test, so the check counts only the tunnels opened from this
    // point on; without the baseline, tunnels from earlier cases would satisfy it.
    const std::size_t tunnels_before = proxy.tunnels();
    ScratchDir proxy_folder;
    Outcome proxied = once(proxy_folder.path());
    unsetenv("https_proxy");
    // Proves that at least one CONNECT tunnel was opened; a command that ignored https_proxy would
    // run directly twice, and the equality check would then mean nothing.
    EXPECT_GT(proxy.tunnels(), tunnels_before) << "the proxy was not used";
    return {direct, proxied};
  }

  // Members are initialised in declaration order: dir must exist before ca writes into it, ca
  // before server takes its certificate files, and server before SetUp reads its base URL.
  ScratchDir dir;
  TestCa ca{dir.path()};
  FaultServer server{ca.server_files()};
  ConnectProxy proxy;
  Settings settings = built_in_settings();
  download::DownloadOptions options = fast_options();
};

TEST_F(ThroughProxy, TheFourDocumentsAreJudgedByTheServersAnswer) {
  const std::string patch_list = server.url("/MainPatches/patches-manifest.json");
  const std::string client_list = server.url("/FullClient/manifest.json");
  struct Case {
    std::string_view name;
    std::string path;
    Route route;
    std::function<std::string(const fs::path&)> run;
    std::string expected;  // the whole answer, or its start when it ends with "\n"
  };
  // News and version write nothing to disk, so these two ignore the folder.
  auto news = [this](const fs::path&) { return answer_of(lib::fetch_news(settings, {})); };
  auto version = [this](const fs::path&) { return answer_of(lib::check_launcher_update(settings, {})); };
  auto patch_check = [this](const fs::path& folder) {
    // The app handle is rooted inside the run's own folder, so the two runs share no app data.
    RecordingApp app(folder / "app-data");
    return answer_of(download::check_updates(app.handle(), settings, game_folder(folder / "game")));
  };
  auto client_download = [this](const fs::path& folder) {
    RecordingApp app(folder / "app-data");
    return answer_of(download::run_client_download(app.handle(), options, settings.content_base,
                                                   game_folder(folder / "game")));
  };
  const Case cases[] = {
      {"news",
       "/news.json",
       {.body = R"([{"title":"T"}])"},
       news,
       R"(ok: [{"title":"T","date":"","body":"","tag":"","url":""}])"},
      {"no news", "/news.json", {.body = R"([{"title":"T"}])", .statuses = {404}}, news, "ok: []"},
      {"news server error",
       "/news.json",
       {.body = "[]", .statuses = {503}},
       news,
       "err: HTTP 503 Service Unavailable"},
      {"version",
       "/launcher-version.json",
       {.body = R"({"version":"1.0.95","url":"u"})"},
       version,
       R"(ok: {"available":true,"remote":{"version":"1.0.95","url":"u","notes":"","forced":false}})"},
      {"version unavailable",
       "/launcher-version.json",
       {.body = "{}", .statuses = {503}},
       version,
       "err: HTTP 503 Service Unavailable"},
      {"patch list", "/MainPatches/patches-manifest.json", {.body = "[]"}, patch_check, "ok"},
      {"patch list missing",
       "/MainPatches/patches-manifest.json",
       {.body = "[]", .statuses = {404}},
       patch_check,
       "err: [HTTP_404] Fetch patch list\nURL: " + patch_list + "\n"},
      {"patch list cut short",
       "/MainPatches/patches-manifest.json",
       {.body = "[]", .cut_after = 1},
       patch_check,
       "err: [MANIFEST] Cannot read patch list at " + patch_list +
           ": request or response body error for url (" + patch_list + ")"},
      {"client list", "/FullClient/manifest.json", {.body = "[]"}, client_download, "ok"},
      {"client list missing",
       "/FullClient/manifest.json",
       {.body = "[]", .statuses = {404}},
       client_download,
       "err: [HTTP_404] Fetch client file list\nURL: " + client_list + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The route is set once, before both runs, so the direct and the proxied run are served the
    // same route.
    server.serve(c.path, c.route);
    // The file field is left empty: these cases compare only the answer.
    auto [direct, proxied] = both([&c](const fs::path& folder) { return Outcome{c.run(folder), ""}; });
    // The proxied run is compared with the direct one first, and only then with the expected text,
    // so a failure shows which of the two differs.
    EXPECT_EQ(proxied, direct);
    // An expected value ending in "\n" is only a prefix; the answer's later lines are not
    // compared.
    if (c.expected.ends_with('\n')) {
      EXPECT_THAT(proxied.answer, StartsWith(c.expected));
    } else {
      EXPECT_EQ(proxied.answer, c.expected);
    }
  }
}

TEST_F(ThroughProxy, AMissingInstallerLeavesTheOldOneAlone) {
  server.serve("/setup.exe", {.body = "new installer", .statuses = {404}});
  auto once = [this](const fs::path& folder) {
    // The installer goes under LOCALAPPDATA, so pointing it at the run's folder keeps the two
    // runs' installers apart.
    setenv("LOCALAPPDATA", folder.c_str(), 1);
    const fs::path installer = folder / "Marloch Launcher" / "pending-update.exe";
    fs::create_directories(installer.parent_path());
    // A previous installer is put in place first, so the test can show that a failed download
    // leaves it untouched.
    write_file(installer, "old installer");
    command::HeadlessContext app("/nonexistent", [](std::string_view, const std::string&) {});
    std::string answer = answer_of(lib::download_update(settings, {}, app, server.url("/setup.exe")));
    // The answer contains the run's own folder, which differs between the two runs; replacing its
    // first occurrence with FOLDER lets the answers compare equal, e.g. ok: "/tmp/a/Marloch
    // Launcher/pending-update.exe" becomes ok: "FOLDER/Marloch Launcher/pending-update.exe".
    if (auto at = answer.find(folder.string()); at != std::string::npos) {
      answer.replace(at, folder.string().size(), "FOLDER");
    }
    Outcome o{answer, content_of(installer)};
    // Cleared so that the next run sets its own folder.
    unsetenv("LOCALAPPDATA");
    return o;
  };
  auto [direct, proxied] = both(once);
  EXPECT_EQ(proxied, direct);
  EXPECT_EQ(proxied, (Outcome{"err: Installer not found (HTTP 404 Not Found)", "old installer"}));

  // The same lambda runs again, now against a route that answers 200.
  server.serve("/setup.exe", {.body = "new installer"});
  std::tie(direct, proxied) = both(once);
  EXPECT_EQ(proxied, direct);
  EXPECT_EQ(proxied, (Outcome{R"(ok: "FOLDER/Marloch Launcher/pending-update.exe")", "new installer"}));
}

TEST_F(ThroughProxy, DownloadsJudgeStatusRangeAndEncodingAsWithoutIt) {
  const std::string body = pattern_bytes(200'000);
  // The hash comes from the same fingerprint function the download checks against, applied to a
  // file holding exactly the body, so the entry describes the served file.
  const std::string hash = [&body] {
    ScratchDir d;
    write_file(d / "f", body);
    return *download::file_fingerprint(d / "f");
  }();
  struct Case {
    std::string_view name;
    Route route;
    std::size_t partial = 0;  // bytes an earlier run left, under the route's strong tag
    std::string expected;     // the answer, or its start when it ends with "\n"
    bool installed = false;
  };
  const Case cases[] = {
      {"whole file", {.body = body}, 0, "ok", true},
      {"transient status, then the file", {.body = body, .statuses = {503, 200}}, 0, "ok", true},
      {"not found", {.body = body, .statuses = {404}}, 0, "err: [HTTP_404] Download file\n", false},
      {"resumed", {.body = body}, 50'000, "ok", true},
      {"resumed from a server that ignores the range",
       {.body = body, .honour_range = false},
       50'000,
       "ok",
       true},
      {"gzip-encoded", {.body = body, .gzip = true}, 0, "err: [INCOMPLETE] ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.serve("/files/p.mpq", c.route);
    const download::PatchFile entry{"Data/p.mpq", server.url("/files/p.mpq"), body.size(), hash};
    // Holds the Range header of the last request each run made: index 0 for the direct run, index
    // 1 for the proxied one.
    std::vector<std::optional<std::string>> ranges;
    auto once = [&](const fs::path& folder) {
      const fs::path game = folder / "game";
      const fs::path target = game / "Data" / "p.mpq";
      fs::create_directories(target.parent_path());
      if (c.partial > 0) {
        auto paths = download::partial_paths(target);
        write_file(paths.partial, std::string_view(body).substr(0, c.partial));
        EXPECT_TRUE(
            download::save_partial(paths.resume, {entry.url, entry.size, entry.hash, "\"v1\"", false}));
      }
      // Re-serving restarts the route's status list, so the proxied run meets {503, 200} from its
      // first entry, just as the direct run did.
      server.serve("/files/p.mpq", c.route);  // the hit count starts again
      RecordingApp app(folder / "app-data");
      Outcome o{answer_of(download::run_patch_download(app.handle(), options, game_folder(game), {entry})),
                content_of(target) == body ? "the file" : content_of(target)};
      auto seen = server.requests("/files/p.mpq");
      // Nullopt when the server saw no request for the file at all.
      ranges.push_back(seen.empty() ? std::nullopt : seen.back().header("Range"));
      return o;
    };
    auto [direct, proxied] = both(once);
    EXPECT_EQ(proxied, direct);
    ASSERT_EQ(ranges.size(), 2u);
    // The proxy must pass the Range header on unchanged.
    EXPECT_EQ(ranges[1], ranges[0]);
    // The gzip case expects the prefix "err: [INCOMPLETE] ", which ends in a space rather than
    // "\n".
    if (c.expected.ends_with('\n') || c.expected.ends_with(' ')) {
      EXPECT_THAT(proxied.answer, StartsWith(c.expected));
    } else {
      EXPECT_EQ(proxied.answer, c.expected);
    }
    EXPECT_EQ(proxied.file == "the file", c.installed) << proxied.file.substr(0, 40);
    if (c.partial > 0) {
      // A resumed run asks for the data from the first missing byte: with 50 000 bytes already
      // present, the header is "bytes=50000-". This holds even against a server that ignores
      // ranges.
      EXPECT_EQ(ranges[1], "bytes=" + std::to_string(c.partial) + "-");
    }
  }
}

// Plain http through a proxy needs no tunnel: the proxy passes the server's own answer on.
TEST(ThroughPlainProxy, ThePassedOnAnswerIsJudgedAsTheServersOwn) {
  // Only plain http is used here, so only the bypass lists and the catch-all proxies need
  // clearing.
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
  FaultServer server;
  ConnectProxy proxy;
  server.serve("/launcher-version.json", {.body = "{}", .statuses = {503}});
  // The extra header checks that a forwarded answer carrying headers the client does not ask for
  // is still read the same way.
  server.serve("/news.json", {.body = R"([{"title":"T"}])", .headers = {{"X-Extra", "1"}}});
  Settings settings = built_in_settings();
  settings.content_base = server.base_url();
  setenv("http_proxy", proxy.url().c_str(), 1);
  auto version = lib::check_launcher_update(settings, {});
  auto news = lib::fetch_news(settings, {});
  unsetenv("http_proxy");
  EXPECT_EQ(version, std::unexpected(std::string("HTTP 503 Service Unavailable")));
  EXPECT_EQ(news, R"([{"title":"T","date":"","body":"","tag":"","url":""}])");
  // Two forwards, one for each request: both went through the proxy without a tunnel.
  EXPECT_EQ(proxy.forwarded(), 2u);
}

}  // namespace
}  // namespace marloch::test
