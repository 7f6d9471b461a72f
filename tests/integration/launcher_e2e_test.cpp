// The whole launcher as a player meets it: the real window with the real embedded page, pointed at
// nginx on loopback serving a sample content tree, with scratch application data and game folders.
// The tests act on the page's DOM through the shell's script hook, and with real pointer input
// (xdotool) where the window itself has to answer.
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/content_server.hpp"
#include "support/launcher_window.hpp"
#include "support/scratch_dir.hpp"
// Last: Xlib's macros (None, Bool) would break the headers above.
#include "support/virtual_display.hpp"

namespace marloch {
namespace {

namespace fs = std::filesystem;
using test::LauncherWindow;
using ::testing::Contains;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Where the patch manifest puts each patch, and the file that the content tree serves for it.
const std::vector<std::pair<std::string, std::string>> patches = {
    {"Data/patch-3.mpq", "MainPatches/files/patch-3.mpq"},
    {"Data/patch-4.mpq", "MainPatches/files/patch-4.mpq"},
    {"Data/patch-5.mpq", "MainPatches/files/patch-5.mpq"},
    {"Data/enUS/patch-enUS-4.mpq", "MainPatches/files/patch-enUS-4.mpq"},
};

// Records every change of the status line and of the figure beside it, so that states the page
// shows only briefly can be checked once the flow has ended.
constexpr const char* record_status = R"js(
    window.seen = [];
    const note = () => {
      const status = document.querySelector('.b-status')?.textContent ?? '';
      const figure = document.querySelector('.b-pct')?.textContent ?? '';
      const last = window.seen.at(-1);
      if (!last || last[0] !== status || last[1] !== figure) window.seen.push([status, figure]);
    };
    new MutationObserver(note).observe(document.querySelector('#bottom'),
        { subtree: true, childList: true, characterData: true, attributes: true });
    note();
    return true;)js";

// The text is dumped as JSON, which quotes and escapes it into a valid JS string literal. For
// example, "UP TO DATE" becomes ...textContent === "UP TO DATE". The optional chaining makes the
// predicate false, not a thrown error, while the element does not exist yet.
std::string status_is(const std::string& text) {
  return fmt::format("document.querySelector('.b-status')?.textContent === {}", nlohmann::json(text).dump());
}

// This is the window's top-left corner in root-window coordinates. The defaulted == lets EXPECT_EQ
// compare whole positions.
struct Geometry {
  int x = 0, y = 0;
  bool operator==(const Geometry&) const = default;
};

// The display and home folder are created once and shared by every test in the suite. The scratch
// folder, CA, content tree, game folder and application data are new for each test.
class LauncherE2eTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One virtual display serves the whole suite. DISPLAY is pointed at it, so both the launcher
    // windows and xdotool use it.
    display_ = new test::VirtualDisplay(false);
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser's settings; there is no session bus
    home_ = new test::ScratchDir;
    test::use_private_desktop_folders(home_->path());
    // A stand-in for the desktop's URL opener that writes down what it was given.
    fs::create_directories(*home_ / "bin");
    // The script appends its first argument as one line to opened.txt in the shared home.
    test::write_file(*home_ / "bin/xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (*home_ / "opened.txt").string() + "'\n");
    // owner_all includes the execute bit, so the script can be run as a program.
    fs::permissions(*home_ / "bin/xdg-open", fs::perms::owner_all);
    // bin is prepended to PATH, so this xdg-open is found before any system one.
    setenv("PATH", ((*home_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
  }
  static void TearDownTestSuite() {
    // These are deleted in the reverse of their creation order.
    delete home_;
    delete display_;
  }

  void SetUp() override {
    fs::create_directories(dir_ / "ca");
    // ca_ is optional so that it can be built only after its folder exists.
    ca_.emplace(dir_ / "ca");
    fs::create_directories(content_);
  }

  std::unique_ptr<test::NginxServer> serve(test::NginxOptions options = {}) {
    // Each call starts a new nginx over the same content tree and CA. Returning a unique_ptr lets
    // a test stop it early, for example by discarding a temporary.
    return std::make_unique<test::NginxServer>(content_, *ca_, dir_ / "nginx", options);
  }

  // The sample content tree for a server at `base`, and the sample game folder when asked for.
  void write_content(const std::string& base, bool with_game, const std::string& extra = "") {
    // The base is handed to the script along with the content folder. --game is added only when
    // asked for, and extra is appended verbatim.
    std::string command =
        fmt::format("python3 '{}/scripts/sample_content.py' '{}' '{}' {} {}", MARLOCH_SOURCE_DIR,
                    content_.string(), base, with_game ? "--game '" + game_.string() + "'" : "", extra);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  Settings settings_for(const std::string& base) const {
    Settings s = built_in_settings();
    s.content_base = base;
    // With the test CA as the trusted file, the launcher can verify nginx's TLS certificate.
    s.ca_file = ca_->ca_file();
    return s;
  }

  void store_settings(const nlohmann::json& values) {
    // This writes settings.json where a previous run would have left it. The keys used by callers
    // match those the launcher itself stores.
    fs::create_directories(app_data_);
    test::write_file(app_data_ / "settings.json", values.dump());
  }

  // Where the window is on the screen, as the X server has it.
  static Geometry window_position() {
    auto window = display_->wait_for_window("Marloch Launcher");
    // If the window never appears, {-1,-1} is returned, and any position check against a real
    // window then fails.
    if (!window) return {-1, -1};
    Geometry g;
    Window child;
    // The window's origin (0,0) is mapped to root coordinates, which gives its place on the
    // screen.
    XTranslateCoordinates(display_->x(), *window, DefaultRootWindow(display_->x()), 0, 0, &g.x, &g.y, &child);
    return g;
  }

  static std::vector<std::pair<std::string, std::string>> seen(LauncherWindow& w) {
    // record_status stores each entry as a two-element array, which nlohmann converts to a pair of
    // strings.
    return nlohmann::json::parse(w.script("return window.seen"));
  }

  static inline test::VirtualDisplay* display_ = nullptr;
  static inline test::ScratchDir* home_ = nullptr;
  test::ScratchDir dir_;
  std::optional<test::TestCa> ca_;
  // dir_ is declared before these paths, so it is already built when they are initialized from it.
  fs::path content_ = dir_ / "content";
  fs::path game_ = dir_ / "game";
  fs::path app_data_ = dir_ / "app-data";
};

TEST_F(LauncherE2eTest, FirstStartSetsTheFolderThroughSetupPatchesItAndARestartReadsTheSettingsBack) {
  auto nginx = serve({.limit_rate = "2m"});  // slow enough to watch the patching
  write_content(nginx->base_url(), true);
  auto settings = settings_for(nginx->base_url());
  {
    LauncherWindow w(settings, app_data_);
    // On a first start no game folder is stored, so the launcher asks for one and PLAY stays
    // disabled.
    ASSERT_TRUE(w.wait_for(status_is("SET GAME DIRECTORY")));
    EXPECT_EQ(w.script("return document.querySelector('.b-play').disabled"), "true");
    // The recorder is installed only after the first state has settled, so it captures the brief
    // states that follow from setup onward.
    ASSERT_EQ(w.script(record_status), "true");

    ASSERT_TRUE(w.click(".b-setup"));
    ASSERT_TRUE(w.wait_for("document.querySelector('.modal .modal-title')?.textContent === 'SETUP'"));
    ASSERT_TRUE(w.click(".setting-browse"));
    // The folder is picked through the real file chooser. Its settings live in memory because of
    // GSETTINGS_BACKEND.
    ASSERT_TRUE(w.choose_folder(game_));
    ASSERT_TRUE(w.wait_for(fmt::format("document.querySelector('.setting-input').value === {}",
                                       nlohmann::json(game_.string()).dump())));
    ASSERT_TRUE(w.click(".modal-footer .modal-save"));
    // On failure, the recorded states are printed to show where the flow stopped.
    ASSERT_TRUE(w.wait_for(status_is("UP TO DATE"))) << w.script("return window.seen");
    EXPECT_THAT(w.script("return document.querySelector('.b-status').className"), HasSubstr("ready"));

    auto states = seen(w);
    // All four patches in the manifest are checked.
    EXPECT_THAT(states, Contains(std::pair<std::string, std::string>{"CHECKING (4 / 4)", "100%"}));
    EXPECT_THAT(states, Contains(::testing::Key("MOVED 1 EXTRA PATCH TO BACKUP")));
    // Three of the four patches need downloading in the sample game folder.
    EXPECT_THAT(states, Contains(::testing::Key("UPDATING (0 / 3)")));
    // At least one state must show a patching count from 1 to 3 with a percentage, while the
    // figure shows a speed like "2.0 MB/s".
    const std::regex patching(R"(PATCHING \([1-3] / 3\) — \d+%)"), speed(R"(\d+\.\d MB/s)");
    EXPECT_TRUE(std::ranges::any_of(states, [&](const auto& s) {
      return std::regex_match(s.first, patching) && std::regex_match(s.second, speed);
    })) << w.script("return window.seen");
    EXPECT_EQ(states.back().first, "UP TO DATE");
  }

  for (const auto& [in_game, served] : patches)
    EXPECT_EQ(test::read_file(game_ / in_game), test::read_file(content_ / served)) << in_game;
  // The extra patch is moved into MarlochBackup, not deleted.
  EXPECT_TRUE(fs::exists(game_ / "MarlochBackup/patch-Z.mpq"));
  EXPECT_FALSE(fs::exists(game_ / "Data/patch-Z.mpq"));
  EXPECT_TRUE(fs::exists(game_ / "marloch.lock"));
  auto stored = nlohmann::json::parse(test::read_file(app_data_ / "settings.json"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  // Exactly these five keys are stored, in any order.
  EXPECT_THAT(
      keys, ::testing::UnorderedElementsAre("gameDir", "launchMode", "resolution", "refresh", "autoUpdate"));
  EXPECT_EQ(stored["gameDir"], game_.string());
  EXPECT_EQ(stored["launchMode"], "windowed");
  EXPECT_EQ(stored["autoUpdate"], true);

  // A new start reads the settings back and finds the folder up to date.
  LauncherWindow again(settings, app_data_);
  ASSERT_TRUE(again.wait_for(status_is("UP TO DATE")));
  ASSERT_TRUE(again.click(".b-setup"));
  ASSERT_TRUE(again.wait_for("document.querySelector('.setting-input')"));
  EXPECT_EQ(again.script("return document.querySelector('.setting-input').value"),
            nlohmann::json(game_.string()).dump());
  EXPECT_EQ(again.text(".pill-btn.active"), "Windowed");
  EXPECT_EQ(again.text(".custom-select-btn"), stored["resolution"].get<std::string>());
}

TEST_F(LauncherE2eTest, RealPointerInputDragsByTheTitleBarNotByALinkAndPlayStartsTheGame) {
  auto nginx = serve();
  write_content(nginx->base_url(), true);
  store_settings({{"gameDir", game_.string()},
                  {"launchMode", "fullscreen"},
                  {"resolution", "1280x720"},
                  {"refresh", 0},
                  {"autoUpdate", true}});
  LauncherWindow w(settings_for(nginx->base_url()), app_data_);
  ASSERT_TRUE(w.wait_for(status_is("UP TO DATE")));

  const std::string x = display_->name();
  // This xdotool sequence presses button 1, moves (+40,+20) and then (+100,+50) from the press
  // point, and releases. The window should end up moved by (100,50).
  auto drag = [&](int from_x, int from_y) {
    return w.pointer(x, {"mousemove",
                         std::to_string(from_x),
                         std::to_string(from_y),
                         "mousedown",
                         "1",
                         "sleep",
                         "0.1",
                         "mousemove",
                         std::to_string(from_x + 40),
                         std::to_string(from_y + 20),
                         "sleep",
                         "0.1",
                         "mousemove",
                         std::to_string(from_x + 100),
                         std::to_string(from_y + 50),
                         "sleep",
                         "0.2",
                         "mouseup",
                         "1",
                         "sleep",
                         "0.2"});
  };
  Geometry start = window_position();
  // A 1100×650 window centred on the 1920×1080 display sits at (410, 215).
  ASSERT_EQ(start, (Geometry{(1920 - 1100) / 2, (1080 - 650) / 2}));
  // The title bar's own padding, left of the logo.
  ASSERT_TRUE(drag(start.x + 10, start.y + 26));
  Geometry moved = window_position();
  EXPECT_EQ(moved, (Geometry{start.x + 100, start.y + 50}));

  // A real press on PLAY, once the page follows the pointer over it (no drag holds the pointer).
  auto [play_x, play_y] = w.centre_of(".b-play.ready");
  ASSERT_EQ(w.text(".b-play"), "PLAY");
  ASSERT_TRUE(
      w.pointer(x, {"mousemove", std::to_string(moved.x + play_x), std::to_string(moved.y + play_y)}));
  // The test waits until the page reports hover, so the following click lands on a button the page
  // already tracks.
  ASSERT_TRUE(w.wait_for("document.querySelector('.b-play.ready:hover')"));
  ASSERT_TRUE(w.pointer(x, {"click", "1"}));
  const fs::path record = game_ / "launch-record.txt";
  // The game in the sample folder writes its arguments to launch-record.txt. The test waits for
  // that file to appear.
  ASSERT_TRUE(w.wait_until([&] { return fs::exists(record); })) << w.text(".b-status");
  ASSERT_TRUE(w.wait_for(status_is("UP TO DATE")));

  // A press on a link does not move the window (WebKit may start dragging the link instead).
  auto [home_x, home_y] = w.centre_of(".t-link");
  ASSERT_EQ(w.text(".t-link"), "HOME");
  ASSERT_TRUE(drag(moved.x + home_x, moved.y + home_y));
  EXPECT_EQ(window_position(), moved) << "a press on a link moved the window";
  // The link itself opens its address in the system browser.
  ASSERT_TRUE(w.click(".t-link"));
  const fs::path opened = *home_ / "opened.txt";
  // The stand-in opener appends its line, so wait for the whole line, not for the file.
  ASSERT_TRUE(w.wait_until([&] { return fs::exists(opened) && test::read_file(opened).ends_with('\n'); }));
  // MARLOCH_SITE_BASE is a string literal, so it joins with "/\n" at compile time.
  EXPECT_EQ(test::read_file(opened), MARLOCH_SITE_BASE "/\n");  // the page's own setting, from the build

  const std::string logon = built_in_settings().logon_server;
  // The arguments are the game folder, -realmlist with the logon server, and -fullscreen, because
  // the stored launchMode is fullscreen.
  EXPECT_EQ(test::read_file(record), fmt::format("{}\n-realmlist\n{}\n-fullscreen\n", game_.string(), logon));
  std::string config = test::read_file(game_ / "WTF/Config.wtf");
  for (const std::string& line :
       {fmt::format("SET realmList \"{}\"", logon), std::string("SET realmName \"Gloamrift 255 Zod\""),
        fmt::format("SET portal \"{}\"", logon), std::string("SET gxResolution \"1280x720\""),
        std::string("SET gxWindow \"0\"")})
    EXPECT_THAT(config, HasSubstr(line + "\r\n"));
  for (const fs::path& file : {game_ / "realmlist.wtf", game_ / "Data/enUS/realmlist.wtf"})
    EXPECT_EQ(test::read_file(file), "set realmlist " + logon + "\r\n") << file;
}

// The bytes of every file below `folder`, partial downloads included.
std::uintmax_t bytes_below(const fs::path& folder) {
  std::uintmax_t total = 0;
  // Only regular files are counted, so folders add nothing to the total.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

TEST_F(LauncherE2eTest, ClientDownloadPausesCancelsAndResumesWithARangeRequest) {
  auto nginx = serve({.limit_rate = "1m"});  // about four seconds for the whole client
  write_content(nginx->base_url(), false);
  fs::create_directories(game_);
  store_settings({{"gameDir", game_.string()}});
  LauncherWindow w(settings_for(nginx->base_url()), app_data_);
  // The game folder exists but is empty, so the play button offers to download the client.
  ASSERT_TRUE(w.wait_for(status_is("DOWNLOAD CLIENT")));
  EXPECT_EQ(w.text(".b-play.ready"), "DOWNLOAD CLIENT");

  ASSERT_TRUE(w.click(".b-play.ready"));
  // The regex requires at least 1% before pausing, so the partial file already holds bytes.
  ASSERT_TRUE(w.wait_for(
      R"(/^DOWNLOADING CLIENT — [1-9]\d*%$/.test(document.querySelector('.b-status').textContent))"));
  ASSERT_TRUE(w.click(".b-pause:not(.b-cancel)"));
  ASSERT_TRUE(w.wait_for("document.querySelector('.b-pause:not(.b-cancel)')?.title === 'Resume download'"));
  // The engine holds within a few hundred milliseconds; from then on nothing more arrives.
  std::uintmax_t held = bytes_below(game_);
  bool still = false;
  // The folder size is sampled every 500 ms, up to 40 times (20 s), until two samples in a row are
  // equal.
  for (int look = 0; look < 40 && !still; ++look) {
    w.wait_until([] { return false; }, 500ms);
    std::uintmax_t now = bytes_below(game_);
    still = now == held;
    held = now;
  }
  ASSERT_TRUE(still) << "the download did not hold";
  std::string status = w.text(".b-status");
  // After holding, the size and the status text must stay unchanged for another 1.5 s.
  w.wait_until([] { return false; }, 1500ms);
  EXPECT_EQ(bytes_below(game_), held) << "bytes arrived while paused";
  EXPECT_EQ(w.text(".b-status"), status);

  ASSERT_TRUE(w.click(".b-cancel"));
  ASSERT_TRUE(w.wait_for(status_is("DOWNLOAD CLIENT")));
  EXPECT_EQ(w.text(".b-play.ready"), "DOWNLOAD CLIENT");
  std::vector<std::string> partial;
  for (const auto& e : fs::recursive_directory_iterator(game_)) {
    std::string name = e.path().string();
    if (name.ends_with(".download"))
      partial.push_back(fs::relative(name, game_).replace_extension("").string());
  }
  ASSERT_EQ(partial.size(), 1u) << "the cancelled download left no partial file";
  // Requests made before the resume are left out of the check below.
  const std::size_t before = nginx->requests().size();

  // The button waits until the cancelled download's command has ended.
  ASSERT_TRUE(w.wait_for("!document.querySelector('.b-play.ready').disabled"));
  ASSERT_TRUE(w.click(".b-play.ready"));
  ASSERT_TRUE(w.wait_for(status_is("UP TO DATE"))) << w.text(".b-status");
  auto requests = nginx->requests();
  std::vector<std::string> ranges;
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (requests[i].uri == "/FullClient/" + partial[0])
      ranges.push_back(std::to_string(requests[i].status) + " " + requests[i].range);
  }
  ASSERT_EQ(ranges.size(), 1u);
  // After the resume there must be exactly one request for that file. It must be answered 206 with
  // an open-ended range starting at byte 1 or later.
  EXPECT_THAT(ranges[0], ::testing::MatchesRegex("206 bytes=[1-9][0-9]*-"));

  auto client = nlohmann::json::parse(test::read_file(content_ / "FullClient/manifest.json"));
  for (const auto& file : client) {
    std::string path = file["path"];
    if (path == "Data/patch-3.mpq") continue;  // the patch check brings it to the patch's bytes
    EXPECT_EQ(test::read_file(game_ / path), test::read_file(content_ / "FullClient" / path)) << path;
  }
  for (const auto& [in_game, served] : patches)
    EXPECT_EQ(test::read_file(game_ / in_game), test::read_file(content_ / served)) << in_game;
  EXPECT_TRUE(fs::exists(game_ / "marloch.lock"));
}

TEST_F(LauncherE2eTest, ServerDownThenAMissingPatchShowTheirErrorsAndRetryEndsUpToDate) {
  // The temporary server is gone by the next line, so nothing answers on its port, yet the port is
  // known for later.
  int port = serve()->port();  // a port that nothing answers on once this server is gone
  const std::string base = fmt::format("https://127.0.0.1:{}", port);
  // The content tree is written for this base before the server exists, so its contents already
  // name the address the second server will use.
  write_content(base, true);
  store_settings({{"gameDir", game_.string()}});
  LauncherWindow w(settings_for(base), app_data_);

  ASSERT_TRUE(w.wait_for("document.querySelector('.b-status.error')"));
  EXPECT_EQ(w.text(".b-status"), "Cannot reach the download server");
  ASSERT_TRUE(w.wait_for("document.querySelector('.diagnostic-modal')"));
  EXPECT_EQ(w.text(".diagnostic-modal .modal-title"), "Check patch list");
  EXPECT_EQ(w.text("#diagnostic-title"), "Cannot reach the download server");
  EXPECT_THAT(w.text(".diagnostic-body"),
              HasSubstr("Check your connection. If this keeps happening, try a phone hotspot and send us the "
                        "details below."));
  std::string support =
      nlohmann::json::parse(w.script("return document.querySelector('#diagnostic-support').value"));
  // The support text holds the launcher version, a UTC time with milliseconds, the step, the game
  // folder and a [NETWORK] section. The doubled braces escape fmt's own.
  EXPECT_THAT(support,
              ::testing::MatchesRegex(fmt::format(
                  "Marloch Launcher 1\\.0\\.94\nTime: [0-9-]+T[0-9:]+\\.[0-9]{{3}}Z\nStep: Check patch "
                  "list\nGame folder: {}\n\\[NETWORK\\] (.|\n)*",
                  game_.string())));
  EXPECT_EQ(w.text(".b-play"), "RETRY");

  // The server comes back, but one patch is missing from it.
  fs::rename(content_ / "MainPatches/files/patch-4.mpq", dir_ / "patch-4.mpq");
  // The new server takes the same port, so the base the launcher already holds reaches it again.
  auto nginx = serve({.port = port});
  ASSERT_TRUE(w.click(".b-play"));
  ASSERT_TRUE(w.wait_for("document.querySelector('#diagnostic-title')?.textContent.includes('404')"));
  EXPECT_EQ(w.text(".b-status"), "A required download was not found (HTTP 404)");
  EXPECT_EQ(w.text(".diagnostic-modal .modal-title"), "Download game patches");
  support = nlohmann::json::parse(w.script("return document.querySelector('#diagnostic-support').value"));
  EXPECT_THAT(support, HasSubstr("Step: Download game patches\n"));
  EXPECT_THAT(support, HasSubstr("[HTTP_404]"));

  fs::rename(dir_ / "patch-4.mpq", content_ / "MainPatches/files/patch-4.mpq");
  // Once the patch is back, the diagnostic's own action retries and the modal closes.
  ASSERT_TRUE(w.click(".diagnostic-actions .modal-save"));
  ASSERT_TRUE(w.wait_for(status_is("UP TO DATE")));
  EXPECT_EQ(w.script("return document.querySelector('.diagnostic-modal') === null"), "true");
  for (const auto& [in_game, served] : patches)
    EXPECT_EQ(test::read_file(game_ / in_game), test::read_file(content_ / served)) << in_game;
}

TEST_F(LauncherE2eTest, NewsFromTheServerAndANewerLauncherShowTheirBannerThenAForcedOneItsOverlay) {
  auto nginx = serve();
  // The served launcher version is 1.0.95, one step above this launcher's 1.0.94, so an update
  // banner is expected.
  write_content(nginx->base_url(), false, "--launcher-version 1.0.95");
  auto settings = settings_for(nginx->base_url());
  {
    LauncherWindow w(settings, app_data_);
    ASSERT_TRUE(w.wait_for("document.querySelector('.s-title')?.textContent === 'Patch 4 is live'"));
    EXPECT_EQ(w.text(".s-tag"), "PATCH");
    EXPECT_EQ(w.script("return document.querySelector('.s-tag').classList.contains('patch')"), "true");
    EXPECT_EQ(w.text(".s-btn"), "LEARN MORE");
    // Three news items give three dots.
    EXPECT_EQ(w.script("return document.querySelectorAll('.s-dot').length"), "3");
    EXPECT_EQ(
        w.script(R"(return [...document.querySelectorAll('.sd-item')].map((e) => [
                            e.querySelector('.sd-tag').textContent, e.querySelector('.sd-name').textContent,
                            e.querySelector('.sd-date')?.textContent ?? null]))"),
        R"([["PATCH","Patch 4 is live","December 14, 2026"],["EVENT","Winter Veil event","December 20, 2026"],)"
        R"(["NEWS","Server maintenance",null]])");
    EXPECT_EQ(w.text(".sd-ver"), "v1.0.94");
    ASSERT_TRUE(w.click(".sd-item:nth-child(2)"));
    ASSERT_TRUE(w.wait_for("document.querySelector('.s-title').textContent === 'Winter Veil event'"));
    // After switching to the second item, no LEARN MORE button is shown.
    EXPECT_EQ(w.script("return document.querySelector('.s-btn') === null"), "true");
    EXPECT_EQ(w.text(".sd-item.active .sd-name"), "Winter Veil event");

    ASSERT_TRUE(w.wait_for("document.querySelector('.update-banner')"));
    std::string banner = w.text(".update-banner .ub-text");
    EXPECT_EQ(banner, "NEW VERSION AVAILABLE — v1.0.95");
    EXPECT_EQ(w.text(".ub-notes"), "Faster patch checks and a clearer download view.");
    EXPECT_EQ(w.script("return document.querySelector('.forced-overlay') === null"), "true");
    // Skipping removes the banner without any forced overlay.
    ASSERT_TRUE(w.click(".ub-skip"));
    EXPECT_TRUE(w.wait_for("document.querySelector('.update-banner') === null"));
  }

  // The same server's content is rewritten with the update marked forced, and a new window is
  // started.
  write_content(nginx->base_url(), false, "--launcher-version 1.0.95 --forced");
  LauncherWindow w(settings, app_data_);
  ASSERT_TRUE(w.wait_for("document.querySelector('.forced-overlay .forced-title')"));
  EXPECT_EQ(w.text(".forced-title"), "UPDATE REQUIRED");
  EXPECT_THAT(w.text(".forced-sub"), HasSubstr("v1.0.95 is required to continue."));
  // A forced update keeps the update button but offers no way to skip.
  EXPECT_EQ(w.script("return document.querySelector('.update-banner .ub-update') !== null && "
                     "document.querySelector('.ub-skip') === null"),
            "true");
}

}  // namespace
}  // namespace marloch
