// The shell with the real GTK window and WebKit web view on a private X server: the embedded page,
// page calls, events, the allow-list, navigation, the link rule, the store and the opener.
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "app/command_handler.hpp"
#include "app/embedded_assets.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/plugins.hpp"
#include "shell/store.hpp"
#include "support/folder_chooser.hpp"
#include "support/scratch_dir.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <gdk/gdkx.h>

namespace marloch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::gtk::GtkApp;

constexpr auto patience = 30s;

// Reads the whole file as bytes. A file that does not exist or cannot be opened gives an empty
// string, which the opener test relies on while it waits for its log to appear.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Compresses at quality 5 into a buffer sized for the worst case, then shrinks the buffer to the
// size the encoder wrote back through `size`; the fixture page keeps each of its files in this
// compressed form.
std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A page made in the test around the page's real shell.js: it exposes the module as window.shell.
class FixturePage {
 public:
  // The inline script runs before any module and records the root element's data-compositing
  // attribute and every visibility state the document goes through; the compositing and
  // out-of-sight tests read these back. main.js sets window.ready last, and start_fixture waits
  // for that.
  FixturePage() {
    add("/index.html",
        "<!doctype html><html><head><meta charset=utf-8><title>fixture</title>"
        "<script>window.compositingAtStart = document.documentElement.getAttribute('data-compositing');"
        "window.visibility = [document.visibilityState];"
        "document.addEventListener('visibilitychange', () => visibility.push(document.visibilityState));"
        "</script>"
        "<script type=module src=/main.js></script></head><body><div id=app></div></body></html>");
    add("/main.js", "import * as shell from '/shell.js'; window.shell = shell; window.ready = true;");
    // The real page module from the source tree, not a copy, so the page calls below go through
    // the same code the launcher's page uses.
    add("/shell.js", read_text(fs::path(MARLOCH_SOURCE_DIR) / "web/src/shell.js"));
    // The spans are made only after every file is added and point into the strings owned by
    // compressed_; std::map does not move its nodes, so they stay valid as long as this page
    // object lives.
    for (const auto& [path, data] : compressed_) {
      files_.push_back(shell::EmbeddedFile{
          path, std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size())});
    }
  }
  // A copy of the list of spans; the bytes themselves stay in compressed_.
  shell::AssetTable table() const { return files_; }

 private:
  // A path added twice keeps its first contents, since emplace does not replace an existing key.
  void add(std::string path, const std::string& text) { compressed_.emplace(std::move(path), brotli(text)); }
  std::map<std::string, std::string> compressed_;
  std::vector<shell::EmbeddedFile> files_;
};

// Stands in for the opener so that the link rule can be watched without starting a browser.
class RecordingOpener final : public shell::Plugin {
 public:
  // Holds a reference to the test's vector, which must outlive this plugin.
  explicit RecordingOpener(std::vector<std::string>& opened) : opened_(opened) {}
  std::string_view area() const override { return "opener"; }
  shell::InitResult init(shell::AppHandle&, const shell::AppContext&) override { return std::nullopt; }
  bool call(shell::AppHandle&, std::string_view op, const nlohmann::json& args,
            shell::Responder& respond) override {
    // Returning false tells the shell that this plugin does not handle the operation.
    if (op != "open_url") return false;
    // A call without a url is recorded as an empty string.
    opened_.push_back(args.value("url", ""));
    respond(std::string("null"));
    return true;
  }

 private:
  std::vector<std::string>& opened_;
};

class GtkShellTest : public ::testing::Test {
 protected:
  // One X server serves the whole suite. DISPLAY must be set before any GTK window is made, and
  // root_ carries the process id so that two runs side by side do not share a folder.
  static void SetUpTestSuite() {
    xvfb_ = new testing::Xvfb;
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser's settings; there is no session bus
    root_ = fs::temp_directory_path() / ("marloch-shell-test-" + std::to_string(getpid()));
    test::use_private_desktop_folders(root_);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    // WebKit's helper processes may still be writing their storage there as the suite ends.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A window with the fixture page and a test command handler:
  //   echo  -> its arguments;  fail -> an error text;
  //   burst {count} -> a worker thread emits "tick" {n} for n = 1..count, then answers null.
  std::unique_ptr<GtkApp> start_fixture(shell::AppBuilder builder = {}) {
    // The handler returns false for any name it does not know, which makes the page's call reject
    // with "Command ... not found", as the command test expects.
    builder.invoke_handler([](shell::AppHandle& app, shell::PageCall call) {
      if (call.name == "echo") {
        call.respond(call.args.dump());
      } else if (call.name == "fail") {
        call.respond(std::unexpected("[FILE_IO] it failed: \u00e9\u2028"));
      } else if (call.name == "burst") {
        int count = call.args.value("count", 0);
        // The worker captures the application by reference and a copy of the responder, and is
        // detached; it sends every tick before it answers, so by the time the answer is sent all
        // events have been emitted.
        std::thread([&app, count, respond = call.respond] {
          for (int n = 1; n <= count; ++n) app.emit("tick", nlohmann::json{{"n", n}}.dump());
          respond(std::string("null"));
        }).detach();
      } else {
        return false;
      }
      return true;
    });
    // The app's real settings and icon, but with the fixture's asset table in place of the real
    // page.
    shell::AppContext context = app::app_context(built_in_settings(), page_.table(), app::window_icon_png());
    return start(std::move(builder), std::move(context), [](GtkApp& app) {
      // Ready once main.js has run; a script that fails counts as not ready yet.
      return app.run_script("return window.ready === true", 1s).value_or("") == "true";
    });
  }

  std::unique_ptr<GtkApp> start(shell::AppBuilder builder, shell::AppContext context,
                                std::function<bool(GtkApp&)> ready) {
    // Every window keeps its data under root_/data, which the store and path tests read back.
    auto app = std::make_unique<GtkApp>(std::move(builder), std::move(context), root_ / "data");
    auto started = app->start();
    // start() gives an expected: an error text, true when the application already ended during
    // start, or false when it is running. Only the last case yields a window; otherwise nullptr,
    // which every caller asserts against.
    EXPECT_TRUE(started.has_value() && !*started) << (started ? "ended at start" : started.error());
    if (!started || *started) return nullptr;
    // Waits for the load first, then polls the test's own readiness check every 50 ms. The app is
    // returned even if that check never passed, and the test's next checks fail instead.
    EXPECT_TRUE(app->wait_until([&] { return app->page_loaded(); }, patience)) << "the page did not load";
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ready(*app) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    return app;
  }

  // Runs an async script body; its JSON result or "threw: " and the text of what it threw.
  static std::string script(GtkApp& app, const std::string& body) {
    // The body runs inside an async function, so it may await and must return its result; the
    // answer is that result as JSON text, for instance "1" or "\"visible\"". A thrown error
    // becomes the string 'threw: ' plus its text, so a rejected call is compared like any other
    // answer.
    auto r = app.run_script(
        "try { return await (async () => { " + body + " })(); } catch (e) { return 'threw: ' + e; }",
        patience);
    // A failure of run_script itself gives a text that matches no expected answer.
    return r ? *r : "script failed: " + r.error();
  }

  // Shared by every test of the suite: created in SetUpTestSuite, deleted in TearDownTestSuite.
  static inline testing::Xvfb* xvfb_ = nullptr;
  static inline fs::path root_;
  // Each test gets its own fixture page, whose compressed files live as long as that test.
  FixturePage page_;
};

TEST_F(GtkShellTest, EmbeddedPageLoadsInTheMainWindowAndAnswersWithTheVersion) {
  shell::AppBuilder builder;
  // Unlike start_fixture, this window runs the real command handler and the real page assets.
  builder.invoke_handler(app::command_handler(built_in_settings()));
  auto app = start(
      std::move(builder), app::app_context(built_in_settings(), app::page_assets(), app::window_icon_png()),
      [](GtkApp& a) {
        // Ready only once the real page has filled in its version element.
        return a.run_script("return document.querySelector('.sd-ver')?.textContent ?? ''", 1s).value_or("") ==
               "\"v1.0.94\"";
      });
  ASSERT_TRUE(app);
  EXPECT_EQ(app->page_uri(), "app://localhost/index.html");
  EXPECT_EQ(script(*app, "return document.querySelector('.sd-ver').textContent"), "\"v1.0.94\"");
  // The page's inner size equals the window's fixed 1100 by 650.
  EXPECT_EQ(script(*app, "return [document.title, innerWidth, innerHeight, location.origin]"),
            R"(["Marloch Launcher",1100,650,"app://localhost"])");
  // The document's stylesheet and what it preloads are served with the type of their extension
  // (its script, which it loads itself, answered with the version above).
  EXPECT_EQ(script(*app, R"(
      const urls = [...document.querySelectorAll('link[rel=stylesheet], link[rel=preload]')].map((e) => e.href);
      const types = await Promise.all(urls.map(async (u) => (await fetch(u)).headers.get('content-type')));
      return [...new Set(types)].sort();)"),
            R"(["font/woff2","image/jpeg","text/css; charset=utf-8"])");
  // A path that is not in the asset table answers 404.
  EXPECT_EQ(script(*app, "return (await fetch('/no-such-file.js')).status"), "404");

  GtkWindow* window = shell::gtk::toplevel_of(app->handle(), "main");
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(window), "Marloch Launcher");
  // The window has a fixed size and no title bar.
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_FALSE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  // Centred on the 1920 by 1080 screen: (1920 - 1100) / 2 = 410 and (1080 - 650) / 2 = 215, the
  // same position the queries test expects from window.inner_position.
  EXPECT_EQ(x, (1920 - 1100) / 2);
  EXPECT_EQ(y, (1080 - 650) / 2);
  // What the display commands ask of the window, also from a worker thread.
  const shell::MonitorQuery screen = std::optional(shell::MonitorSize{1920, 1080});
  EXPECT_EQ(app->handle().window("main")->current_monitor(), screen);
  EXPECT_EQ(app->handle().primary_monitor(), screen);
  auto from_worker =
      std::async(std::launch::async, [&] { return app->handle().window("main")->current_monitor(); });
  // Polled through wait_until instead of a blocking get(), so the main thread keeps serving its
  // loop while the worker's query is out.
  EXPECT_TRUE(
      app->wait_until([&] { return from_worker.wait_for(0s) == std::future_status::ready; }, patience));
  EXPECT_EQ(from_worker.get(), screen);
  // A window label that does not exist gives nullptr.
  EXPECT_EQ(app->handle().window("other"), nullptr);

  // The list is a copy, freed with g_list_free below; the pixbufs in it have no extra reference
  // and are not unreferenced here.
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_EQ(g_list_length(icons), 1u);
  auto* icon = GDK_PIXBUF(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  // One icon of 32 by 32 pixels with an alpha channel, 8 bits per channel.
  EXPECT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(icon), 8);
  g_list_free(icons);

  // Only whether the snapshot could be saved is checked, not what it shows.
  fs::path shot = fs::path(MARLOCH_BUILD_DIR) / "screenshots" / "main-window.png";
  fs::create_directories(shot.parent_path());
  EXPECT_TRUE(app->save_snapshot(shot, patience));
}

// The entry document comes with the window's load, not through the scheme: it loads again when the
// page reloads itself, and an entry that is not a page of the table gets the scheme's answer.
TEST_F(GtkShellTest, TheEntryLoadsAgainOnReloadAndAMissingOneGetsTheSchemesAnswer) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // The reload is put off with setTimeout so that this script can answer first; window.before
  // marks the old document.
  script(*app, "window.before = 1; setTimeout(() => location.reload()); return 1");
  // True only once a new document has run main.js and lacks the old document's window.before.
  ASSERT_TRUE(app->wait_until([&] { return script(*app, "return window.ready && !window.before") == "true"; },
                              patience));
  EXPECT_EQ(script(*app, "return [document.title, location.href]"),
            R"(["fixture","app://localhost/index.html"])");

  shell::AppContext context = app::app_context(built_in_settings(), page_.table(), app::window_icon_png());
  // An entry that is not in the fixture's table.
  context.main_window.entry = "missing.html";
  // The first application is destroyed before the next one starts, so only one is alive at a time.
  app.reset();
  // An empty builder: no command handler is needed to see the scheme's answer.
  app = start(shell::AppBuilder{}, std::move(context), [](GtkApp& a) {
    return a.run_script("return document.body?.textContent ?? ''", 1s).value_or("") == "\"Not Found\"";
  });
  ASSERT_TRUE(app);
  EXPECT_EQ(app->page_uri(), "app://localhost/missing.html");
  EXPECT_EQ(script(*app, "return document.body.textContent"), "\"Not Found\"");
}

TEST_F(GtkShellTest, CommandCallsAnswerTheResultOrRejectWithTheErrorText) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  struct Case {
    std::string call;
    std::string expected;
  };
  const Case cases[] = {
      {"shell.invoke('echo', { gameDir: 'C:\\\\Games\\\\WoW', n: 3 })",
       R"({"gameDir":"C:\\Games\\WoW","n":3})"},
      {"shell.invoke('echo')", "{}"},
      {"shell.invoke('fail', {})", "\"threw: [FILE_IO] it failed: \u00e9\u2028\""},
      {"shell.invoke('no_such_command', {})", "\"threw: Command no_such_command not found\""},
      {"shell.getVersion()", "\"1.0.94\""},
      // A malformed message gets an error answer, and the launcher keeps answering.
      {"window.webkit.messageHandlers.marloch.postMessage(42)",
       R"("{\"err\":\"malformed message from the page: not a text\"}")"},
      {"window.webkit.messageHandlers.marloch.postMessage('{')",
       R"("{\"err\":\"malformed message from the page: not a JSON object\"}")"},
      {"shell.invoke('window.start_dragging', { x: 'left' })",
       "\"threw: the mouse button is no longer pressed where the drag began\""},
      {"shell.invoke('echo', { after: 'malformed' })", R"({"after":"malformed"})"},
  };
  // Compared as JSON values: the result comes back through WebKit's serialisation, which does not
  // keep the order of an object's keys.
  for (const auto& c : cases) {
    // With allow_exceptions false, text that is not JSON, such as "script failed: ...", parses to
    // a discarded value, which never equals an expected value.
    EXPECT_EQ(nlohmann::json::parse(script(*app, "return await " + c.call), nullptr, false),
              nlohmann::json::parse(c.expected))
        << c.call;
  }
}

TEST_F(GtkShellTest, EventsFromAWorkerThreadArriveInOrder) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // The 'other' listener checks that ticks reach only listeners of their own name. Waiting at most
  // 600 times 50 ms matches patience. After both listeners are removed, a second burst of 5 must
  // add nothing, so any length but 200 means a removed listener still fired or the first burst
  // came up short.
  EXPECT_EQ(script(*app, R"(
      const seen = [];
      const stop = await shell.listen('tick', (p) => seen.push(p.n));
      const ignored = await shell.listen('other', () => seen.push('wrong event'));
      await shell.invoke('burst', { count: 200 });
      // The answer and the events take different ways; wait until the last event is in.
      for (let i = 0; i < 600 && seen.length < 200; ++i) await new Promise((r) => setTimeout(r, 50));
      stop();
      ignored();
      const inOrder = seen.every((n, i) => n === i + 1);
      await shell.invoke('burst', { count: 5 });
      await new Promise((r) => setTimeout(r, 300));
      return [seen.length, inOrder];)"),
            "[200,true]");
}

TEST_F(GtkShellTest, ShellOperationsOutsideTheAllowListAreRefusedAndDoNothing) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  GtkWindow* window = shell::gtk::toplevel_of(app->handle(), "main");
  ASSERT_NE(window, nullptr);
  for (const char* op :
       {"window.set_focus", "window.unminimize", "window.show", "window.set_size", "store.delete"}) {
    // The doubled braces are fmt's literal braces, so the page runs, for example,
    // shell.invoke('window.set_focus', {}).
    EXPECT_EQ(script(*app, fmt::format("return await shell.invoke('{}', {{}})", op)),
              fmt::format("\"threw: {} is not allowed in window \\\"main\\\"\"", op));
  }
  // Hidden from the native side, so a refused window.show that still did something would show up
  // below.
  gtk_widget_hide(GTK_WIDGET(window));
  EXPECT_EQ(script(*app, "return await shell.invoke('window.show')"),
            "\"threw: window.show is not allowed in window \\\"main\\\"\"");
  // A predicate that is never true turns wait_until into serving the loop for 200 ms, time enough
  // for any show to take effect.
  app->wait_until([] { return false; }, 200ms);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  // Granted but not provided by this shell: an answer all the same.
  EXPECT_EQ(script(*app, "return await shell.invoke('menu.new')"),
            "\"threw: Shell operation menu.new not found\"");
}

// A window that shows again after it was covered shows the page's last picture at once, never a
// blank view: each picture of the uncovered part is the cover's until the page's own appears.
TEST_F(GtkShellTest, AnUncoveredWindowShowsThePageAtOnce) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // A red background, then three animation frames, so the page has drawn it before the cover
  // comes.
  script(*app,
         "document.body.style.background = 'rgb(200, 30, 30)';"
         "for (let i = 0; i < 3; ++i) await new Promise((r) => requestAnimationFrame(r)); return 1");
  // A popup over the whole 1920 by 1080 screen; the sampling below counts light pixels as the
  // cover.
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(cover), 0, 0);
  gtk_window_resize(GTK_WINDOW(cover), 1920, 1080);
  gtk_widget_show(cover);
  ASSERT_TRUE(app->wait_until([&] { return script(*app, "return document.visibilityState") == "\"hidden\""; },
                              patience));
  app->wait_until([] { return false; }, 3s);  // long enough for WebKit to let go of what it can

  // The top 10 rows of the window show again.
  const int left = (1920 - 1100) / 2, top = (1080 - 650) / 2;
  // Moving the cover down to top + 10 = 225 uncovers the window's rows 215 to 224, the strip
  // sampled below.
  gtk_window_move(GTK_WINDOW(cover), 0, top + 10);
  std::string seen;  // c: the cover, p: the page, b: anything else (a blank view, the background)
  int page_pictures = 0;
  for (auto deadline = std::chrono::steady_clock::now() + patience;
       std::chrono::steady_clock::now() < deadline && page_pictures < 5;) {
    // One step of the loop without blocking, then one picture of the strip from the root window,
    // so GTK and WebKit get a turn to draw between pictures.
    g_main_context_iteration(nullptr, FALSE);
    GdkPixbuf* strip = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), left, top, 1100, 10);
    // A failed grab only costs a turn; the deadline still bounds the loop.
    if (!strip) continue;
    const guchar* pixels = gdk_pixbuf_get_pixels(strip);
    int red = 0, light = 0, n = 0;
    for (int y = 0; y < 10; ++y) {
      // Every tenth column of each of the 10 rows: 110 samples per row, n = 1100 in all.
      for (int x = 0; x < 1100; x += 10, ++n) {
        const guchar* p = pixels + y * gdk_pixbuf_get_rowstride(strip) + x * gdk_pixbuf_get_n_channels(strip);
        if (p[0] > 150 && p[1] < 80 && p[2] < 80) ++red;
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
      }
    }
    g_object_unref(strip);
    // A picture counts as the page or the cover only when more than nine tenths of its samples
    // agree, which with n = 1100 means more than 990; anything else, such as a half-drawn or empty
    // view, is b.
    char kind = red > n * 9 / 10 ? 'p' : light > n * 9 / 10 ? 'c' : 'b';
    // The loop ends after five pictures of the page, enough to see that it stays.
    page_pictures += kind == 'p';
    // Only changes of kind are written, so pictures c, c, p, p are recorded as "cp".
    if (seen.empty() || seen.back() != kind) seen += kind;
  }
  gtk_widget_destroy(cover);
  // With runs collapsed, only "p" or "cp" match: cover pictures first, then the page, with nothing
  // between or after.
  EXPECT_THAT(seen, ::testing::MatchesRegex("c*p")) << "c: the cover, p: the page, b: neither";
}

// Keys and a click that the window takes in together reach the page in their order: a button that
// reads the field finds every letter typed before the click on it.
TEST_F(GtkShellTest, AClickAfterTypingFindsEveryKeyTypedBeforeIt) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // In page pixels the field spans 20 to 420 across and 20 to 50 down; the button spans 20 to 120
  // and 80 to 110.
  script(*app, R"(
      document.body.insertAdjacentHTML('beforeend',
        '<input id=field style="position:fixed;left:20px;top:20px;width:400px;height:30px">' +
        '<button id=read style="position:fixed;left:20px;top:80px;width:100px;height:30px">read</button>');
      window.readings = [];
      document.querySelector('#read').addEventListener('click', () => readings.push(field.value));
      return 1)");
  int x = 0, y = 0;
  // The window's origin on the screen; page coordinates added to it give screen positions for
  // xdotool.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell::gtk::toplevel_of(app->handle(), "main"))), &x,
                        &y);
  // The point (100, 35) lies inside the field.
  std::string focus = fmt::format("xdotool mousemove {} {} click 1", x + 100, y + 35);
  // std::system blocks this thread, which is also the one that runs the window's loop.
  ASSERT_EQ(std::system(focus.c_str()), 0) << focus;
  ASSERT_TRUE(app->wait_until([&] { return script(*app, "return document.activeElement.id") == "\"field\""; },
                              patience));
  // The window serves no events while xdotool runs: keys and click are all waiting when it does.
  const std::string typed = "/home/player/games/marloch-3.3.5a";
  // The point (70, 95) lies inside the button. Both commands run in one shell, so keys and click
  // are queued together before the loop runs again.
  std::string type_and_click =
      fmt::format("xdotool type --delay 8 '{}' && xdotool mousemove {} {} click 1", typed, x + 70, y + 95);
  ASSERT_EQ(std::system(type_and_click.c_str()), 0) << type_and_click;
  // One reading means exactly one click reached the button.
  EXPECT_TRUE(app->wait_until([&] { return script(*app, "return readings.length") == "1"; }, patience));
  EXPECT_EQ(script(*app, "return readings"), nlohmann::json::array({typed}).dump());
}

// Without a GPU WebKit draws without compositing; the page learns it before its first script.
TEST_F(GtkShellTest, ThePageKnowsFromItsFirstScriptThatCompositingIsOff) {
  ASSERT_FALSE(fs::exists("/dev/dri/renderD128")) << "this test expects a machine without a GPU";
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // compositingAtStart was read by the page's first inline script, so "off" there shows that the
  // attribute was already set before any script ran.
  EXPECT_EQ(script(*app, "return [compositingAtStart, document.documentElement.dataset.compositing]"),
            R"(["off","off"])");
}

// Minimized, hidden or covered completely, the page is hidden and draws no frame; as soon as any
// part of the window shows, it is visible and draws again, in a window of the same size.
TEST_F(GtkShellTest, AWindowOutOfSightDrawsNothingUntilAnyPartOfItShowsAgain) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  GtkWindow* window = shell::gtk::toplevel_of(app->handle(), "main");
  ASSERT_NE(window, nullptr);
  // frames counts animation frames and stops growing while WebKit sends none.
  script(*app,
         "window.frames = 0; const tick = () => { ++frames; requestAnimationFrame(tick); };"
         "requestAnimationFrame(tick); return 1");
  // serve runs the loop for a fixed time; becomes serves in 20 ms steps until the page reports the
  // state or patience runs out, then checks once more.
  auto visibility = [&] { return script(*app, "return document.visibilityState"); };
  auto frames = [&] { return std::stoi(script(*app, "return frames")); };
  auto serve = [&](std::chrono::milliseconds how_long) { app->wait_until([] { return false; }, how_long); };
  auto becomes = [&](const std::string& state) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (visibility() != state && std::chrono::steady_clock::now() < deadline) serve(20ms);
    return visibility() == state;
  };
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  // One popup serves as the cover. It is shown in the first case and never hidden again before the
  // end, so the later cases start with only the window's bottom strip in view.
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_POPUP);

  struct Case {
    std::string name;
    std::function<void()> away, back;
  };
  const Case cases[] = {
      {"covered completely, then one strip shows",
       [&] {
         gtk_window_move(GTK_WINDOW(cover), 0, 0);
         gtk_window_resize(GTK_WINDOW(cover), 1920, 1080);
         gtk_widget_show(cover);
       },
       [&] { gtk_window_move(GTK_WINDOW(cover), 0, (1080 - 650) / 2 + 640); }},
      // A window manager minimizes a window by unmapping it; there is none on this X server.
      {"minimized", [&] { XUnmapWindow(display, GDK_WINDOW_XID(gdk_window)); },
       [&] { XMapWindow(display, GDK_WINDOW_XID(gdk_window)); }},
      {"hidden", [&] { gtk_widget_hide(GTK_WIDGET(window)); }, [&] { gtk_widget_show(GTK_WIDGET(window)); }},
  };
  for (const Case& c : cases) {
    // Each case must start from a visible page, so each case's way back must leave the page
    // visible for the next.
    ASSERT_EQ(visibility(), "\"visible\"") << c.name;
    c.away();
    EXPECT_TRUE(becomes("\"hidden\"")) << c.name;
    // 100 ms lets a frame that was already on its way land before the count is taken.
    serve(100ms);
    int still = frames();
    serve(600ms);
    EXPECT_EQ(frames(), still) << c.name << ": the hidden page still draws";
    c.back();
    EXPECT_TRUE(becomes("\"visible\"")) << c.name;
    int again = frames();
    // Drawing must start again, not only the visibility state change.
    EXPECT_TRUE(app->wait_until([&] { return frames() > again; }, patience)) << c.name;
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, 1100) << c.name;
    EXPECT_EQ(height, 650) << c.name;
  }
  gtk_widget_destroy(cover);
  // The page's own log: the first visible state, then one hidden and visible pair for each of the
  // three cases.
  EXPECT_EQ(script(*app, "return visibility"),
            R"(["visible","hidden","visible","hidden","visible","hidden","visible"])");
}

TEST_F(GtkShellTest, ThePageCannotPutTheWindowIntoFullscreen) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  GtkWindow* window = shell::gtk::toplevel_of(app->handle(), "main");
  ASSERT_NE(window, nullptr);
  // Either spelling of the request is tried; a request that throws, or a page with neither, leaves
  // 'refused'.
  EXPECT_EQ(script(*app, R"(
      const page = document.documentElement;
      const ask = page.requestFullscreen ?? page.webkitRequestFullscreen;
      let asked = 'refused';
      try {
        if (ask) {
          await ask.call(page);
          asked = 'entered';
        }
      } catch {}
      return [asked, !document.fullscreenElement && !document.webkitFullscreenElement];)"),
            R"(["refused",true])");
  auto fullscreen = [&] {
    return (gdk_window_get_state(gtk_widget_get_window(GTK_WIDGET(window))) & GDK_WINDOW_STATE_FULLSCREEN) !=
           0;
  };
  // Gives a request that was not refused up to a second to show as a window state; while the
  // predicate stays false this just lets the second pass.
  app->wait_until(fullscreen, 1s);
  EXPECT_FALSE(fullscreen());
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 650);
}

TEST_F(GtkShellTest, GrantedQueriesAnswerForTheOneWindow) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // The X server's single screen, as every monitor query must describe it.
  const std::string monitor =
      R"({"name":"screen","position":{"x":0,"y":0},"scale_factor":1,"size":{"height":1080,"width":1920}})";
  struct Case {
    std::string call;
    std::string expected;
  };
  // A case with no quote is a bare name; one with a quote carries its own arguments after the
  // closing quote of the name.
  const Case cases[] = {
      {"window.title", R"("Marloch Launcher")"},
      {"window.theme", R"("light")"},
      {"window.scale_factor", "1.0"},
      {"window.inner_position", R"({"x":410,"y":215})"},
      {"window.outer_position", R"({"x":410,"y":215})"},
      {"window.inner_size", R"({"height":650,"width":1100})"},
      {"window.outer_size", R"({"height":650,"width":1100})"},
      {"window.current_monitor", monitor},
      {"window.primary_monitor", monitor},
      {"window.available_monitors", "[" + monitor + "]"},
      {"window.monitor_from_point', {x: 1919, y: 0}", monitor},
      {"window.monitor_from_point', {x: 1920, y: 0}", "null"},
      {"window.list", R"(["main"])"},
      {"window.is_fullscreen", "false"},
      {"window.is_minimized", "false"},
      {"window.is_maximized", "false"},
      {"window.is_decorated", "false"},
      {"window.is_resizable", "false"},
      {"window.is_maximizable", "true"},
      {"window.is_minimizable", "true"},
      {"window.is_closable", "true"},
      {"window.is_visible", "true"},
      {"window.is_enabled", "true"},
      {"window.is_always_on_top", "false"},
      {"window.toggle_maximize", "null"},
      {"window.is_maximized", "false"},
      {"app.identifier", nlohmann::json(built_in_settings().identifier).dump()},
      {"app.shell_version", R"("1.0.94")"},
      {"app.bundle_type", "null"},
      {"app.supports_multiple_windows", "false"},
      {"path.resolve_directory', {directory: 'appData', path: 'settings.json'}",
       nlohmann::json((root_ / "data" / "settings.json").string()).dump()},
      {"path.resolve_directory', {directory: 'config'}",
       nlohmann::json((root_ / "XDG_CONFIG_HOME").string()).dump()},
      {"path.resolve_directory', {directory: 'nowhere'}", R"("threw: there is no known folder \"nowhere\"")"},
      {"app.name", R"("threw: app.name is not allowed in window \"main\"")"},
  };
  // Cases run in order on the same window, so the second window.is_maximized reads the state after
  // window.toggle_maximize.
  for (const Case& c : cases) {
    // "window.title" becomes shell.invoke('window.title'), and "window.monitor_from_point', {x:
    // 1919, y: 0}" becomes shell.invoke('window.monitor_from_point', {x: 1919, y: 0}); 1919 is the
    // screen's last column, so 1920 falls outside and answers null.
    std::string call = c.call.find('\'') == std::string::npos ? c.call + "'" : c.call;
    std::string answer = script(*app, "return await shell.invoke('" + call + ")");
    EXPECT_EQ(nlohmann::json::parse(answer, nullptr, false), nlohmann::json::parse(c.expected))
        << c.call << ": " << answer;
  }
  // Only the shape is checked, since the pointer can be anywhere.
  EXPECT_THAT(script(*app, "return Object.keys(await shell.invoke('window.cursor_position'))"),
              ::testing::Eq(R"(["x","y"])"));

  // An event sent by the page reaches the page's listeners, once for each way of sending it.
  EXPECT_EQ(script(*app, R"(
      const seen = [];
      const stop = await shell.listen('hello', (p) => seen.push(p));
      await shell.invoke('event.emit', { event: 'hello', payload: { n: 1 } });
      await shell.invoke('event.emit_to', { target: 'main', event: 'hello', payload: { n: 2 } });
      await shell.invoke('event.emit_to', { target: 'other', event: 'hello', payload: { n: 3 } });
      await shell.invoke('event.emit', { event: 'hello', payload: 'last' });
      for (let i = 0; i < 600 && !seen.includes('last'); ++i) await new Promise((r) => setTimeout(r, 50));
      stop();
      return seen;)"),
            R"([{"n":1},{"n":2},"last"])");
}

TEST_F(GtkShellTest, TheApplicationEndsWhenItsWindowClosesOrACommandAsksForIt) {
  auto app = start_fixture();
  ASSERT_TRUE(app);
  // The page closes its own window; afterwards the application has no window "main".
  script(*app, "shell.closeWindow(); return 1");
  EXPECT_TRUE(app->wait_until([&] { return app->handle().window("main") == nullptr; }, patience));
  // With the window gone, run() gives exit code 0.
  EXPECT_EQ(app->run(), 0);

  app = start_fixture();
  ASSERT_TRUE(app);
  // Asked from another thread and joined before run(), so the request is already waiting when
  // run() begins, and run() returns its code 7.
  std::thread([&handle = app->handle()] { handle.request_exit(7); }).join();
  EXPECT_EQ(app->run(), 7);
  EXPECT_NE(app->handle().window("main"), nullptr) << "an exit request does not need the window to close";
}

TEST_F(GtkShellTest, NavigationToAnotherOriginIsRefused) {
  // A loopback server that no request may reach.
  int server = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  // The zeroed address leaves the port 0, so bind picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(server, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string other = fmt::format("http://127.0.0.1:{}/", ntohs(addr.sin_port));

  auto app = start_fixture();
  ASSERT_TRUE(app);
  // Three ways to the other origin: an iframe, a new window and navigating the page itself. After
  // 1.5 s the page must still be the fixture's index.
  EXPECT_EQ(script(*app, fmt::format(R"(
      const frame = document.createElement('iframe');
      frame.src = '{0}frame';
      document.body.append(frame);
      window.open('{0}popup');
      location.href = '{0}page';
      await new Promise((r) => setTimeout(r, 1500));
      return location.href;)",
                                     other)),
            "\"app://localhost/index.html\"");
  EXPECT_EQ(app->page_uri(), "app://localhost/index.html");
  // The socket does not block, so accept is negative when no connection was ever queued.
  EXPECT_LT(accept(server, nullptr, nullptr), 0) << "a request reached the other origin";
  close(server);
}

TEST_F(GtkShellTest, OutgoingLinksFollowTheLinkRule) {
  std::vector<std::string> opened;
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<RecordingOpener>(opened));
  auto app = start_fixture(std::move(builder));
  ASSERT_TRUE(app);
  struct Case {
    std::string href, target, click;  // `click` holds MouseEvent options
    bool page_handles;
    bool opens;
  };
  // page_handles adds a listener that cancels the click; opens says whether the opener must
  // receive the href. Per the table, only http, https, mailto and tel links open, and only with
  // _blank, Ctrl or Shift; Alt, Meta, the middle button, a cancelled click, a plain click, and
  // file or ftp links open nothing.
  const Case cases[] = {
      {"https://example.test/blank", "_blank", "", false, true},
      {"http://example.test/ctrl", "", "ctrlKey: true", false, true},
      {"https://example.test/shift", "", "shiftKey: true", false, true},
      {"mailto:someone@example.test", "_blank", "", false, true},
      {"tel:+100200300", "_blank", "", false, true},
      {"https://example.test/plain", "", "", false, false},
      {"https://example.test/alt", "_blank", "altKey: true", false, false},
      {"https://example.test/meta", "_blank", "metaKey: true", false, false},
      {"https://example.test/middle", "_blank", "button: 1", false, false},
      {"https://example.test/handled", "_blank", "", true, false},
      {"file:///etc/passwd", "_blank", "", false, false},
      {"ftp://example.test/file", "_blank", "ctrlKey: true", false, false},
  };
  for (const auto& c : cases) {
    opened.clear();
    // The href is put in as a JSON string literal so quotes and backslashes stay intact; fmt
    // writes the bool as true or false, which the page's if reads as such; doubled braces are the
    // literal braces of the MouseEvent options.
    std::string done =
        script(*app, fmt::format(R"(
        const a = document.createElement('a');
        a.href = {};
        a.target = '{}';
        a.textContent = 'link';
        if ({}) a.addEventListener('click', (e) => e.preventDefault());
        document.body.append(a);
        a.dispatchEvent(new MouseEvent('click', {{ bubbles: true, cancelable: true, {} }}));
        a.remove();
        await shell.invoke('echo');  // every earlier call has been served
        return 1)",
                                 nlohmann::json(c.href).dump(), c.target, c.page_handles, c.click));
    // "1" means the script ran to its end; anything else is a throw or a failed run.
    ASSERT_EQ(done, "1") << c.href;
    std::vector<std::string> expected;
    if (c.opens) expected.push_back(c.href);
    EXPECT_EQ(opened, expected) << c.href << " " << c.target << " " << c.click;
  }
}

TEST_F(GtkShellTest, OpenerHandsOnlyAllowedSchemesToTheDesktop) {
  // A stand-in for xdg-open that writes down what it was given.
  fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  fs::path log = root_ / "opened.txt";
  // The script appends its first argument and a newline to the log, so each open is one line.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  // owner_all sets the mode to read, write and execute for the owner only.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Prepended to PATH for the rest of the process, so this script is found before any other
  // xdg-open.
  setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

  shell::AppBuilder builder;
  builder.plugin(shell::gtk::opener_plugin());
  auto app = start_fixture(std::move(builder));
  ASSERT_TRUE(app);
  // Refused: the file and javascript schemes, a scheme not on the list, an upper-case scheme and a
  // leading space.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://example.test/",
                          "smb://host/share", " https://example.test/"}) {
    EXPECT_THAT(script(*app, fmt::format("return await shell.openUrl({})", nlohmann::json(url).dump())),
                ::testing::StartsWith("\"threw: opening this URL is not allowed"))
        << url;
  }
  // Quotes, a space and an ampersand must reach the script as one argument, unchanged.
  EXPECT_EQ(script(*app, "return await shell.openUrl('https://example.test/a?b=c&d=\"e f\"')"), "null");
  // The script runs outside the shell, so the log is awaited.
  EXPECT_TRUE(app->wait_until([&] { return !read_text(log).empty(); }, patience));
  EXPECT_EQ(read_text(log), "https://example.test/a?b=c&d=\"e f\"\n");

  // Showing an item opens the folder that holds it; only an existing item with a whole path is shown.
  fs::path item = root_ / "Game Folder" / "WoW.exe";
  fs::create_directories(item.parent_path());
  std::ofstream(item) << "MZ";
  // Refused: a relative name, a path that does not exist, and an existing path followed by a NUL
  // byte.
  for (std::string path : {std::string("WoW.exe"), (root_ / "missing.exe").string(), item.string() + '\0'}) {
    EXPECT_THAT(
        script(*app, fmt::format("return await shell.invoke('opener.reveal_item_in_dir', {{ path: {} }})",
                                 nlohmann::json(path).dump())),
        ::testing::StartsWith("\"threw: there is no such item to show"))
        << path;
  }
  EXPECT_EQ(script(*app, fmt::format("return await shell.invoke('opener.reveal_item_in_dir', {{ path: {} }})",
                                     nlohmann::json(item.string()).dump())),
            "null");
  // The folder that holds the item is logged, not the item, after the earlier URL.
  const std::string both = "https://example.test/a?b=c&d=\"e f\"\n" + item.parent_path().string() + "\n";
  EXPECT_TRUE(app->wait_until([&] { return read_text(log) == both; }, patience)) << read_text(log);
}

TEST_F(GtkShellTest, FolderDialogGivesTheChosenFolderOrNull) {
  shell::AppBuilder builder;
  builder.plugin(shell::gtk::dialog_plugin());
  auto app = start_fixture(std::move(builder));
  ASSERT_TRUE(app);
  // A name with a space and a non-ASCII letter.
  fs::path folder = root_ / "Game Folder \u00e9";
  fs::create_directories(folder);
  struct Case {
    int response;
    std::string answer;
  };
  const Case cases[] = {{GTK_RESPONSE_ACCEPT, nlohmann::json(folder.string()).dump()},
                        {GTK_RESPONSE_CANCEL, "null"}};
  for (const auto& c : cases) {
    // The promise is kept on window so that a later script can await it once the dialog is
    // answered.
    script(*app, "window.picked = shell.pickFolder('Select the game folder'); return 1");
    GtkFileChooser* chooser = nullptr;
    // Polled through wait_until, so the loop keeps serving the page's call until the chooser
    // appears.
    ASSERT_TRUE(app->wait_until([&] { return (chooser = test::open_file_chooser()) != nullptr; }, patience));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Select the game folder");
    gtk_file_chooser_set_filename(chooser, folder.c_str());
    // The chooser takes the name in from its own loop; wait until it reports it.
    ASSERT_TRUE(app->wait_until(
        [&] {
          char* chosen = gtk_file_chooser_get_filename(chooser);
          bool taken = chosen && folder == chosen;
          g_free(chosen);
          return taken;
        },
        patience));
    // Accept gives the chosen path as a JSON string; cancel gives null.
    gtk_dialog_response(GTK_DIALOG(chooser), c.response);
    EXPECT_EQ(script(*app, "return await window.picked"), c.answer) << c.response;
  }
}

TEST_F(GtkShellTest, StoreRoundTripsThroughItsFile) {
  shell::AppBuilder builder;
  builder.plugin(std::make_unique<shell::StorePlugin>());
  auto app = start_fixture(std::move(builder));
  ASSERT_TRUE(app);
  // A key never set reads as null.
  EXPECT_EQ(script(*app, R"(
      const store = await shell.loadStore('settings.json');
      const before = await store.get('gameDir');
      await store.set('gameDir', 'D:\\Games\\World of Warcraft');
      await store.set('refresh', 144);
      await store.set('autoUpdate', false);
      await store.save();
      return before;)"),
            "null");
  // The file holds exactly the three keys, with their types kept: a string, a number and a
  // boolean.
  nlohmann::json file = nlohmann::json::parse(read_text(root_ / "data" / "settings.json"));
  EXPECT_EQ(
      file,
      nlohmann::json({{"gameDir", "D:\\Games\\World of Warcraft"}, {"refresh", 144}, {"autoUpdate", false}}));

  // A new start reads what the last one saved.
  app.reset();
  shell::AppBuilder again;
  again.plugin(std::make_unique<shell::StorePlugin>());
  app = start_fixture(std::move(again));
  ASSERT_TRUE(app);
  EXPECT_EQ(script(*app, R"(
      const store = await shell.loadStore('settings.json');
      return [await store.get('gameDir'), await store.get('refresh'), await store.get('autoUpdate'),
              await store.get('missing')];)"),
            R"(["D:\\Games\\World of Warcraft",144,false,null])");
}

// COPY DETAILS in the real window: the web view lets a page write the clipboard only while it
// handles the player's own press, so the page must write before it awaits anything.
TEST_F(GtkShellTest, CopyDetailsWritesTheSupportTextFromAPressOnly) {
  // Every backend command is unknown here, so the first folder check fails and opens the details.
  fs::path settings = root_ / "data" / "settings.json";
  fs::create_directories(settings.parent_path());
  std::ofstream(settings) << R"({"gameDir":"C:\\Games\\WoW"})";
  // Removes the settings file when the test ends, also after a failed assertion returns early, so
  // later tests do not start with it.
  struct Remove {
    fs::path file;
    ~Remove() { fs::remove(file); }
  } remove_settings{settings};
  shell::AppBuilder builder;
  // Only the store plugin is given, and no command handler.
  builder.plugin(std::make_unique<shell::StorePlugin>());
  auto app =
      start(std::move(builder),
            app::app_context(built_in_settings(), app::page_assets(), app::window_icon_png()), [](GtkApp& a) {
              // Ready once the details panel holds its support text.
              return a.run_script("return !!document.querySelector('#diagnostic-support')?.value", 1s)
                         .value_or("") == "true";
            });
  ASSERT_TRUE(app);
  auto label = [&] {
    return script(*app, "return document.querySelector('.diagnostic-actions .modal-cancel').textContent");
  };
  ASSERT_EQ(label(), "\"COPY DETAILS\"");

  // A click that no press caused (after a round trip to the shell) is refused: the page then asks
  // for a copy by hand.
  script(*app, R"(
      await window.__marloch.invoke('app.version');
      document.querySelector('.diagnostic-actions .modal-cancel').click();
      return 1)");
  // The label changes once the page has given up on writing the clipboard itself.
  EXPECT_TRUE(app->wait_until([&] { return label() != "\"COPY DETAILS\""; }, patience));
  EXPECT_EQ(label(), "\"Select the details below and press Ctrl+C.\"");

  // A real press through the X server's test extension.
  std::string centre = script(*app, R"(
      const r = document.querySelector('.diagnostic-actions .modal-cancel').getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)])");
  auto at = nlohmann::json::parse(centre);
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(shell::gtk::toplevel_of(app->handle(), "main"))), &x,
                        &y);
  // Page coordinates plus the window's origin give the screen point for the press.
  std::string click =
      fmt::format("xdotool mousemove {} {} click 1", x + at[0].get<int>(), y + at[1].get<int>());
  ASSERT_EQ(std::system(click.c_str()), 0) << click;
  EXPECT_TRUE(app->wait_until([&] { return label() == "\"COPIED\""; }, patience)) << label();

  std::string support =
      nlohmann::json::parse(script(*app, "return document.querySelector('#diagnostic-support').value"));
  // The support text opens with the name and version, then a time line.
  EXPECT_THAT(support, ::testing::StartsWith("Marloch Launcher 1.0.94\nTime: "));
  // gtk_clipboard_wait_for_text runs a loop until the clipboard's owner answers; a null result is
  // shown as "(nothing)", which never equals the support text.
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_EQ(copied ? std::string(copied) : "(nothing)", support);
  g_free(copied);
}

}  // namespace
}  // namespace marloch
