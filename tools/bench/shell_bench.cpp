// marloch-shell-bench launcher|bare|check|idle: a window of the launcher or of the peer, measured.
//
//   launcher  the launcher as run() builds it (plugins, command handler, context with the real page)
//   bare      the peer: a plain GTK window with a WebKit view on a one-line inline page, drawn in
//             the launcher's mode (without a GPU, no GL compositing)
//
// Both print one JSON line: the wall clock (CLOCK_REALTIME, ns) when the page finished its first
// load and when its content was painted (for the launcher: the title bar and the status line),
// that is when the window first drew the web view after the web process rendered the first frame
// with it, the page's own times on the way there (page_ms, wall clock in ms: that frame rendered,
// content first there, navigation start, document received, DOMContentLoaded done, load event
// done), and the memory of the whole process tree (the web view's helper processes included)
// three seconds later, once start-up has settled.
//
//   check GAME_DIR CONTENT_BASE RUNS  the launcher's window against that content server: runs
//       check_updates on GAME_DIR RUNS times from the page, with a listener on every
//       "check-progress" event, and prints the milliseconds from the call to its answer and last
//       event, one JSON line {"check_ms":[...]}
//
//   idle SECONDS [particles] [artwork] [blur] [slider-fill|speck-fill] [banner] [gl]
//        [minimized|hidden|covered]
//       the launcher as run() builds it, left idle on its page; after 5 s of start-up it switches
//       off what is named (the particle layer, the page's animations, the backdrop blurs), puts a
//       plain picture in the slider's place (slider-fill: one of the slider's size, speck-fill: one
//       of 10 x 10 px, either filled anew five times a second as the page draws its own, with the
//       page's loop stopped) or puts the window out of sight (unmapped from outside, as a window
//       manager minimizes it; hidden by the program; covered by another window), then prints the
//       CPU time of the whole process tree over SECONDS as a share of one core (and that of the X
//       server whose pid MARLOCH_BENCH_SERVER_PID gives), by process and by thread, the minor page
//       faults a second by process (painting into fresh memory costs them), the pictures the page
//       drew in that time and the page's visibilityState at the end. "banner" points the launcher
//       at a loopback server that offers a launcher update, so the page shows its update banner.
//       "gl" first reloads the page with GL compositing forced on (the page then draws as it does
//       with a GPU). MARLOCH_BENCH_SCRIPT, when set, is run in the page with the switches;
//       MARLOCH_BENCH_SHOT, when set, names a PNG file for a picture of the window at the end.
//
//   idle-bare SECONDS  the peer of idle: the bare window (as in bare) with a static page, measured
//       in the same way.
//
//   shot PNG [banner]  a picture of the launcher's window after its first slider picture, made
//       with a seeded random source and no later step, so two builds can be compared pixel by
//       pixel: the particles stand where the same draws put them and the drift at its start.
//
//   typing DELAY_MS [particles] [artwork] [blur]  the launcher's SETUP dialog: xdotool types 60
//       characters into the folder field, DELAY_MS apart, and clicks Save at once; prints how many
//       reached the toolkit, the field and settings.json, the key-to-paint delays, the median time
//       to each step on a key's way, and each thread's time on a core and waiting for one
//       (/proc schedstat) while the keys went through (with the X server's, as for idle).
//       MARLOCH_BENCH_SCRIPT, when set, is run in the page with the switches.
//
// The launcher's modes leave the bench's session first, as the launcher does.
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "app/run.hpp"
#include "platform/known_folders.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/workarounds/cpu_compositing.hpp"

extern char** environ;

namespace {

using namespace marloch;
namespace fs = std::filesystem;

long long realtime_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// This process and every process below it.
std::set<int> process_tree() {
  std::map<int, int> parent;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::set<int> tree{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent) {
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
    }
  }
  return tree;
}

// Sum of one "Name:   N kB" field over the processes.
long long sum_kb(const std::set<int>& pids, const char* file, const std::string& field) {
  long long total = 0;
  for (int pid : pids) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / file);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(field + ":")) total += std::stoll(line.substr(field.size() + 1));
    }
  }
  return total;
}

// Serves the main loop until `done` holds or `timeout` passes; whether it holds.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  guint timer = g_timeout_add(
      static_cast<guint>(timeout.count()),
      [](gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

void settle(std::chrono::milliseconds how_long) {
  iterate_until([] { return false; }, how_long);
}

// When the window drew the web view (CLOCK_REALTIME, ns), from the moment this is made on: only
// then does the window show anew what the web process rendered.
class ViewDraws {
 public:
  explicit ViewDraws(WebKitWebView* view)
      : view_(view),
        handler_(g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) {
                                          static_cast<ViewDraws*>(d)->ns.push_back(realtime_ns());
                                          return FALSE;
                                        }),
                                        this)) {}
  ~ViewDraws() { g_signal_handler_disconnect(view_, handler_); }
  ViewDraws(const ViewDraws&) = delete;
  ViewDraws& operator=(const ViewDraws&) = delete;

  // The first draw at or after `ms` (wall clock): the one that shows what the web process had
  // rendered by then.
  std::optional<long long> first_from(double ms) const {
    auto drawn = std::ranges::find_if(ns, [&](long long t) { return t / 1e6 >= ms; });
    return drawn == ns.end() ? std::nullopt : std::optional(*drawn);
  }

  std::vector<long long> ns;

 private:
  WebKitWebView* view_;
  gulong handler_;
};

// Watches the page for the first animation frame in which `ready` holds: window.__readyFrame
// becomes the wall clock in ms when the web process finished that frame's rendering update (a
// timer set in the frame runs after it) and when `ready` held. It must start before what `ready`
// looks for can be on screen.
std::string ready_frame_watch(const std::string& ready) {
  return "window.__readyFrame = new Promise((done) => {"
         "  const poll = () => {"
         "    if (!(" +
         ready +
         ")) return requestAnimationFrame(poll);"
         "    const readyAt = Date.now(); setTimeout(() => done([Date.now(), readyAt])); };"
         "  requestAnimationFrame(poll); });";
}

// Answers the watch's two times and where the time before went: the navigation's start, the end
// of the document's response, the end of its DOMContentLoaded and of its load event (0 while to
// come). A document that comes with the load, as the launcher's does, has no navigation entry; the
// older timing object holds those times then, on the wall clock.
const std::string ready_frame_answer =
    "const [rendered, readyAt] = await window.__readyFrame;"
    "const n = performance.getEntriesByType('navigation')[0];"
    "const at = n ? (k) => (n[k] ? performance.timeOrigin + n[k] : 0) : (k) => performance.timing[k];"
    "return [rendered, readyAt, performance.timeOrigin, at('responseEnd'), "
    "at('domContentLoadedEventEnd'), at('loadEventEnd')];";

std::optional<std::vector<double>> page_times(const std::string& answer) {
  auto times = nlohmann::json::parse(answer, nullptr, false);
  if (!times.is_array() || times.size() != 6) return std::nullopt;
  return times.get<std::vector<double>>();
}

// A start-up on the wall clock: the page loaded and painted (ns), and the page's own times (ms,
// as ready_frame_answer gives them).
struct StartUp {
  long long loaded_ns;
  long long painted_ns;
  std::vector<double> page;
};

// The start-up from ready_frame_answer's answer: painted when the window first drew the view after
// the ready frame was rendered, waiting up to 5 s for that draw; none without it.
std::optional<StartUp> start_up(long long loaded_ns, const std::string& answer, const ViewDraws& draws) {
  auto page = page_times(answer);
  if (!page) return std::nullopt;
  double rendered = page->at(0);
  if (!iterate_until([&] { return draws.first_from(rendered).has_value(); }, std::chrono::seconds(5))) {
    std::fputs("marloch-shell-bench: the window did not draw the ready frame\n", stderr);
    return std::nullopt;
  }
  return StartUp{loaded_ns, *draws.first_from(rendered), *page};
}

void report(const char* peer, const StartUp& s) {
  settle(std::chrono::milliseconds(3000));
  auto tree = process_tree();
  std::printf(
      "{\"peer\":\"%s\",\"loaded_ns\":%lld,\"processes\":%zu,\"rss_kb\":%lld,\"pss_kb\":%lld,\"painted_ns\":%"
      "lld,\"page_ms\":%s}\n",
      peer, s.loaded_ns, tree.size(), sum_kb(tree, "status", "VmRSS"), sum_kb(tree, "smaps_rollup", "Pss"),
      s.painted_ns, nlohmann::json(s.page).dump().c_str());
}

// Runs `script` at the start of every document of the view from its next one on.
void run_at_document_start(WebKitWebView* view, const std::string& script) {
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script);
  webkit_user_script_unref(user_script);
}

WebKitWebView* web_view_in(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_BIN(widget)) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child ? web_view_in(child) : nullptr;
}

// The watch for the launcher's title bar and status line, laid out and visible (the page lays its
// first picture out unseen), starts with its document, as the peer's does. Added once the load has
// begun, it may come too late for that document: it then starts after the load, which can only
// make the paint later than it was.
const std::string launcher_watch = ready_frame_watch(
    "document.querySelector('#titlebar')?.offsetHeight && "
    "getComputedStyle(document.querySelector('#titlebar')).visibility === 'visible' && "
    "document.querySelector('.b-status')?.textContent");
const std::string launcher_ready = "if (!window.__readyFrame) {" + launcher_watch + "}" + ready_frame_answer;

struct Launcher {
  explicit Launcher(const Settings& settings)
      : app(app::launcher_builder(settings),
            app::app_context(settings, app::page_assets(), app::window_icon_png()),
            platform::app_data_dir(settings.identifier)) {}

  // Started, with its page loaded; false when it got no further within a minute.
  bool open() { return started() && loaded(); }

  // Its start-up, the window's draws recorded from before the page loads; none if it was not
  // painted.
  std::optional<StartUp> start() {
    if (!started()) return std::nullopt;
    WebKitWebView* view = web_view_in(GTK_WIDGET(shell::gtk::toplevel_of(app.handle(), "main")));
    if (!view) return std::nullopt;
    ViewDraws draws(view);
    run_at_document_start(view, launcher_watch);
    if (!loaded()) return std::nullopt;
    long long loaded_ns = realtime_ns();
    auto answer = app.run_script(launcher_ready, std::chrono::seconds(60));
    return answer ? start_up(loaded_ns, *answer, draws) : std::nullopt;
  }

  shell::gtk::GtkApp app;

 private:
  bool started() {
    auto result = app.start();
    return result && !*result;
  }
  bool loaded() {
    return app.wait_until([&] { return app.page_loaded(); }, std::chrono::seconds(60));
  }
};

int launcher() {
  Launcher l(built_in_settings());
  auto times = l.start();
  if (!times) return 1;
  report("launcher", *times);
  return 0;
}

int check(const std::string& game_dir, const std::string& content_base, int runs) {
  Settings settings = built_in_settings();
  settings.content_base = content_base;
  Launcher l(settings);
  if (!l.start()) return 1;
  const std::string script = R"js(
      const [gameDir, runs] = ARGS;
      const times = [];
      for (let i = 0; i < runs; ++i) {
        let total = -1, seen = 0, last;
        const all = new Promise((r) => (last = r));
        const stop = await window.__marloch.listen('check-progress', (p) => {
          total = p.total;
          if (++seen === total + 1) last();
        });
        const start = performance.now();
        await window.__marloch.invoke('check_updates', { gameDir });
        await all;
        times.push(performance.now() - start);
        stop();
      }
      return times;)js";
  nlohmann::json args = {game_dir, runs};
  std::string body = "const ARGS = " + args.dump() + ";" + script;
  auto times = l.app.run_script(body, std::chrono::minutes(10));
  if (!times) {
    std::fprintf(stderr, "marloch-shell-bench: %s\n", times.error().c_str());
    return 1;
  }
  std::printf("{\"check_ms\":%s}\n", times->c_str());
  return 0;
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// Calls visit(thread id, "process/thread", the thread's /proc folder) for every thread of the
// processes.
template <class Visit>
void for_each_thread(const std::set<int>& pids, Visit visit) {
  for (int pid : pids) {
    fs::path process = fs::path("/proc") / std::to_string(pid);
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(process / "task", ec)) {
      visit(std::stoi(task.path().filename()),
            first_line(process / "comm") + "/" + first_line(task.path() / "comm"), task.path());
    }
  }
}

// utime + stime of every thread of the processes, in clock ticks, and its minor page faults, by
// thread id, with the name "process/thread".
struct ThreadTicks {
  std::string name;
  long long ticks = 0;
  long long faults = 0;
};
std::map<int, ThreadTicks> cpu_ticks(const std::set<int>& pids) {
  std::map<int, ThreadTicks> threads;
  for_each_thread(pids, [&](int id, std::string name, const fs::path& task) {
    std::string line = first_line(task / "stat");
    auto close = line.rfind(')');
    if (close == std::string::npos) return;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long long ticks = 0, faults = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 10) faults = std::stoll(field);
      if (i == 14 || i == 15) ticks += std::stoll(field);
    }
    threads[id] = {std::move(name), ticks, faults};
  });
  return threads;
}

// A thread's time on a core and waiting on a run queue (/proc/.../schedstat), by thread id, with
// the name "process/thread".
struct SchedTimes {
  std::string name;
  long long run_ns = 0;
  long long wait_ns = 0;
  long long slices = 0;
};
std::map<int, SchedTimes> sched_times(const std::set<int>& pids) {
  std::map<int, SchedTimes> threads;
  for_each_thread(pids, [&](int id, std::string name, const fs::path& task) {
    SchedTimes t{std::move(name)};
    std::istringstream(first_line(task / "schedstat")) >> t.run_ns >> t.wait_ns >> t.slices;
    threads[id] = t;
  });
  return threads;
}

// The particle loop asks for no further frame (nor, drawing from a timer where compositing is off,
// for a further step: it stands still as on a hidden page), and its canvas leaves the page.
const std::string particles_off =
    "window.requestAnimationFrame = () => 0;"
    "Object.defineProperty(document, 'visibilityState', { get: () => 'hidden' });"
    "document.dispatchEvent(new Event('visibilitychange'));"
    "document.querySelector('.particles-canvas')?.remove();";

// In place of the page's own pictures, a plain canvas of W x H px in the slider's corner, filled
// anew at the page's five pictures a second: what WebKit costs for a repaint of that size, whatever
// is drawn in it.
std::string plain_picture(int w, int h) {
  return particles_off +
         fmt::format(
             "const plain = document.createElement('canvas');"
             "plain.width = {0}; plain.height = {1};"
             "plain.style.cssText = 'position:absolute;left:0;top:0;width:{0}px;height:{1}px';"
             "document.querySelector('#slider').appendChild(plain);"
             "const fill = plain.getContext('2d'); window.__plain = 0;"
             "setInterval(() => {{ fill.fillStyle = `rgb(${{++window.__plain % 256}},20,40)`;"
             "  fill.fillRect(0, 0, {0}, {1}); }}, 200);",
             w, h);
}

// What each switch turns off or puts in, as a script run in the page.
const std::map<std::string, std::string> switches = {
    {"particles", particles_off},
    {"slider-fill", plain_picture(820, 520)},
    {"speck-fill", plain_picture(10, 10)},
    {"artwork",
     "document.getAnimations().forEach((a) => a.cancel());"
     "document.head.insertAdjacentHTML('beforeend', '<style>*{animation:none!important}</style>');"},
    // The blurs and, without compositing, the page's stand-in for them beneath its overlays.
    {"blur",
     "document.head.insertAdjacentHTML('beforeend',"
     "'<style>*{backdrop-filter:none!important;-webkit-backdrop-filter:none!important}"
     "#launcher>*{filter:none!important}</style>');"},
};

// Puts the launcher's window out of sight; false for a name that is not a window state.
bool put_out_of_sight(shell::gtk::GtkApp& app, const std::string& how) {
  GtkWindow* window = shell::gtk::toplevel_of(app.handle(), "main");
  if (!window) return false;
  if (how == "hidden") {
    gtk_widget_hide(GTK_WIDGET(window));
  } else if (how == "minimized") {
    // There is no window manager under Xvfb; an ICCCM one minimizes by unmapping the window, which
    // GDK takes as iconified.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    XUnmapWindow(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window));
  } else if (how == "covered") {
    GdkRectangle screen;
    gdk_monitor_get_geometry(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    GtkWidget* cover = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(cover), screen.x, screen.y);
    gtk_window_resize(GTK_WINDOW(cover), screen.width, screen.height);
    gtk_widget_show(cover);
  } else {
    return false;
  }
  // What the page lets go of once it is hidden (memory, caches) is not its cost at rest.
  settle(std::chrono::seconds(5));
  return true;
}

// Reloads the page with `script` run at the start of every document from now on; false when the
// load does not finish.
bool reload_with_script(shell::gtk::GtkApp& app, WebKitWebView* view, const char* script) {
  run_at_document_start(view, script);
  bool loaded = false;
  gulong id =
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                       }),
                       &loaded);
  webkit_web_view_reload(view);
  app.wait_until([&] { return loaded; }, std::chrono::seconds(60));
  g_signal_handler_disconnect(view, id);
  return loaded;
}

// Reloads the page with GL compositing on, as with a GPU: the policy forced to ALWAYS, and the
// page not told that compositing is off.
bool force_gl_compositing(shell::gtk::GtkApp& app) {
  GtkWindow* window = shell::gtk::toplevel_of(app.handle(), "main");
  WebKitWebView* view = window ? web_view_in(GTK_WIDGET(window)) : nullptr;
  if (!view) return false;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  if (!reload_with_script(app, view, "document.documentElement.removeAttribute('data-compositing');"))
    return false;
  settle(std::chrono::seconds(5));
  return true;
}

// The CPU time and the minor page faults of this process and every process below it over SECONDS,
// the main loop running, and the CPU time of the X server whose pid MARLOCH_BENCH_SERVER_PID gives
// (it does the software renderer's blits): JSON fields with shares of one core in total, by
// process and by thread, and faults a second by process. `wall` is the time measured, in s.
struct Usage {
  std::string json;
  double wall = 0;
};
Usage measure(int seconds) {
  const char* server = std::getenv("MARLOCH_BENCH_SERVER_PID");
  std::set<int> server_pid;
  if (server) server_pid.insert(std::atoi(server));
  auto tree = process_tree();
  auto before = cpu_ticks(tree);
  auto server_before = cpu_ticks(server_pid);
  long long t0 = realtime_ns();
  settle(std::chrono::seconds(seconds));
  double wall = (realtime_ns() - t0) / 1e9;
  auto after = cpu_ticks(tree);
  auto server_after = cpu_ticks(server_pid);
  long long used = 0;
  std::map<std::string, long long> by_process, by_thread, faults;
  for (const auto& [tid, thread] : after) {
    long long ticks = thread.ticks - before[tid].ticks;
    std::string process = thread.name.substr(0, thread.name.find('/'));
    used += ticks;
    by_process[process] += ticks;
    by_thread[thread.name] += ticks;
    faults[process] += thread.faults - before[tid].faults;
  }
  long long server_used = 0;
  for (const auto& [tid, thread] : server_after) server_used += thread.ticks - server_before[tid].ticks;
  auto share = [&](long long ticks) { return 100.0 * ticks / sysconf(_SC_CLK_TCK) / wall; };
  auto shares = [&](const std::map<std::string, long long>& ticks) {
    std::string out;
    for (const auto& [name, t] : ticks) {
      if (share(t) >= 0.5) out += fmt::format("{}\"{}\":{:.1f}", out.empty() ? "" : ",", name, share(t));
    }
    return out;
  };
  std::string per_s;
  for (const auto& [name, n] : faults) {
    if (n > 0) per_s += fmt::format("{}\"{}\":{:.0f}", per_s.empty() ? "" : ",", name, n / wall);
  }
  return {fmt::format("\"cpu_percent\":{:.1f},\"server_cpu_percent\":{:.1f},\"by_process\":{{{}}},"
                      "\"by_thread\":{{{}}},\"faults_per_s\":{{{}}}",
                      share(used), share(server_used), shares(by_process), shares(by_thread), per_s),
          wall};
}

// A loopback server on the main loop that offers a launcher update to whoever asks for the launcher
// version file (the page then shows its update banner) and has nothing else; its address.
std::optional<std::string> serve_update_offer() {
  GSocketService* service = g_socket_service_new();
  GSocketAddress* loopback = g_inet_socket_address_new_from_string("127.0.0.1", 0);
  GSocketAddress* bound = nullptr;
  bool listening = g_socket_listener_add_address(G_SOCKET_LISTENER(service), loopback, G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr);
  g_object_unref(loopback);
  if (!listening) return std::nullopt;
  int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  g_object_unref(bound);
  g_signal_connect(
      service, "incoming",
      G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer) -> gboolean {
        std::string request;
        char piece[4096];
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
        while (request.find("\r\n\r\n") == std::string::npos) {
          gssize got = g_input_stream_read(in, piece, sizeof piece, nullptr, nullptr);
          if (got <= 0) break;
          request.append(piece, static_cast<std::size_t>(got));
        }
        const std::string offer =
            R"({"version":"1.1.0","url":"https://127.0.0.1:9/setup.exe",)"
            R"("notes":"Faster patching, a new look for the news, and many small fixes.","forced":false})";
        bool asked = request.starts_with("GET /launcher-version.json ");
        std::string response =
            asked ? fmt::format(
                        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                        offer.size(), offer)
                  : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), response.data(),
                                  response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        return TRUE;
      }),
      nullptr);
  g_socket_service_start(service);
  return fmt::format("http://127.0.0.1:{}", port);
}

// The built-in settings, pointed at the update offer when the banner is asked for.
std::optional<Settings> settings_for(bool banner) {
  Settings settings = built_in_settings();
  if (banner) {
    auto offer = serve_update_offer();
    if (!offer) return std::nullopt;
    settings.content_base = *offer;
  }
  return settings;
}

bool save_window_picture(shell::gtk::GtkApp& app, const fs::path& png) {
  GtkWindow* window = shell::gtk::toplevel_of(app.handle(), "main");
  GdkWindow* gdk_window = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!gdk_window) return false;
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                                  gdk_window_get_height(gdk_window));
  if (!picture) return false;
  bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

int idle(int seconds, const std::vector<std::string>& off) {
  auto settings = settings_for(std::ranges::find(off, "banner") != off.end());
  if (!settings) return 1;
  Launcher launched(*settings);
  if (!launched.open()) return 1;
  shell::gtk::GtkApp& app = launched.app;
  settle(std::chrono::seconds(5));
  std::string script;
  if (const char* extra = std::getenv("MARLOCH_BENCH_SCRIPT")) script += extra;
  for (const auto& name : off) {
    if (name == "banner") {
      if (!app.run_script("for (let i = 0; i < 400 && !document.querySelector('.update-banner'); i++)"
                          "  await new Promise((r) => setTimeout(r, 25));"
                          "return document.querySelector('.update-banner') !== null",
                          std::chrono::seconds(30))
               .value_or("")
               .starts_with("true"))
        return 1;
    } else if (name == "gl") {
      if (!force_gl_compositing(app)) return 1;
    } else if (switches.contains(name)) {
      script += switches.at(name);
    } else if (!put_out_of_sight(app, name)) {
      return 2;
    }
  }
  // Counts the frames the page's own loop draws from here on (a plain picture counts its own).
  script +=
      "const raf = window.requestAnimationFrame; window.__frames = 0;"
      "window.requestAnimationFrame = (f) => raf((t) => { window.__frames++; f(t); });"
      // Without compositing the particle canvas draws from a timer: its pictures count, one per
      // 70 particle discs.
      "const arc = CanvasRenderingContext2D.prototype.arc; window.__discs = 0;"
      "CanvasRenderingContext2D.prototype.arc = function (...a) {"
      "  window.__discs++; return arc.apply(this, a); };"
      "return true;";
  if (!app.run_script(script, std::chrono::seconds(10))) return 1;

  Usage usage = measure(seconds);
  auto frames =
      app.run_script("return Math.max(window.__frames, Math.floor(window.__discs / 70), window.__plain ?? 0)",
                     std::chrono::seconds(10));
  auto visibility = app.run_script("return document.visibilityState", std::chrono::seconds(10));
  if (const char* shot = std::getenv("MARLOCH_BENCH_SHOT"); shot && *shot) save_window_picture(app, shot);
  std::string names;
  for (const auto& name : off) names += (names.empty() ? "" : " ") + name;
  std::printf("{\"off\":\"%s\",%s,\"frames_per_s\":%.1f,\"visibility\":%s}\n", names.c_str(),
              usage.json.c_str(), frames ? std::stod(*frames) / usage.wall : 0.0,
              visibility.value_or("null").c_str());
  return 0;
}

// The launcher's window after its first slider picture, every later step held back: the page's
// random source seeded before its scripts run, its timers of 100 ms or more never fired (the
// particle loop's steps among them), its endless CSS animations held at their start.
int shot(const fs::path& png, bool banner) {
  auto settings = settings_for(banner);
  if (!settings) return 1;
  Launcher launched(*settings);
  if (!launched.open()) return 1;
  shell::gtk::GtkApp& app = launched.app;
  GtkWindow* window = shell::gtk::toplevel_of(app.handle(), "main");
  WebKitWebView* view = window ? web_view_in(GTK_WIDGET(window)) : nullptr;
  if (!view) return 1;
  const char* still =
      "{ let seed = 1;"
      "  Math.random = () => { seed = (seed + 0x6d2b79f5) | 0; let t = Math.imul(seed ^ (seed >>> 15), 1 | "
      "seed);"
      "    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t; return ((t ^ (t >>> 14)) >>> 0) / 4294967296; };"
      "  const later = window.setTimeout;"
      "  window.setTimeout = (f, ms, ...a) => (ms >= 100 ? 0 : later(f, ms, ...a)); }";
  if (!reload_with_script(app, view, still)) return 1;
  std::string ready =
      banner ? "document.querySelector('.update-banner')" : "document.querySelector('.b-status')";
  auto held = app.run_script(
      "const frame = () => new Promise((r) => requestAnimationFrame(r));"
      "while (!(" +
          ready +
          ")) await frame();"
          "await document.fonts.ready; await frame(); await frame();"
          "const endless = (a) => a.effect?.getComputedTiming().iterations === Infinity;"
          "while (document.getAnimations().some((a) => !endless(a) && a.playState === 'running')) await "
          "frame();"
          "for (const a of document.getAnimations().filter(endless)) { a.pause(); a.currentTime = 0; }"
          "await frame(); await frame(); return true;",
      std::chrono::seconds(60));
  if (!held) return 1;
  settle(std::chrono::milliseconds(500));  // for the X server to show the last frame
  return save_window_picture(app, png) ? 0 : 1;
}

// The SETUP folder field typed into by xdotool (DELAY_MS between keys) and saved at once with a
// real click on Save while the page animates. The keys' times are the X server's (its clock is
// CLOCK_MONOTONIC in ms); a key is painted when the window next draws the web view after the web
// process finished the rendering update of the first animation frame that showed it.
int typing(int delay_ms, const std::vector<std::string>& off) {
  const std::string text = "/home/player/games/marloch-wow/client-3.3.5a/an-empty-folder";
  Settings settings = built_in_settings();
  fs::path data = platform::app_data_dir(settings.identifier);
  Launcher launched(settings);
  if (!launched.open()) return 1;
  shell::gtk::GtkApp& app = launched.app;
  GtkWindow* window = shell::gtk::toplevel_of(app.handle(), "main");
  if (!window) return 1;

  // The X server's time of every key press the toolkit hands on, and when it handed it on
  // (CLOCK_REALTIME, ns).
  struct Keys {
    std::vector<std::uint32_t> server_ms;
    std::vector<long long> received_ns;
  } keys;
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) {
                     auto* k = static_cast<Keys*>(data);
                     k->server_ms.push_back(event->time);
                     k->received_ns.push_back(realtime_ns());
                     return FALSE;
                   }),
                   &keys);
  WebKitWebView* view = web_view_in(GTK_WIDGET(window));
  if (!view) return 1;
  ViewDraws draws(view);

  // SETUP open, and where its folder field and its Save button are.
  auto open = app.run_script(R"js(
      const until = Date.now() + 60000;
      const find = (s) => document.querySelector(s);
      const appears = async (s) => {
        while (!find(s) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
        return find(s);
      };
      if (!(await appears('.b-setup'))) return null;
      find('.b-setup').click();
      if (!(await appears('.setting-input'))) return null;
      await new Promise((r) => setTimeout(r, 1000));
      const centre = (s) => {
        const b = find(s).getBoundingClientRect();
        return [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];
      };
      return [...centre('.setting-input'), ...centre('.modal-footer .modal-save')];)js",
                             std::chrono::seconds(90));
  auto where = nlohmann::json::parse(open.value_or("null"), nullptr, false);
  if (!where.is_array() || where.size() != 4) return 1;
  std::string off_script;
  for (const auto& name : off) {
    if (!switches.contains(name)) return 2;
    off_script += switches.at(name);
  }
  int x = 0, y = 0;
  gtk_window_get_position(window, &x, &y);
  auto xdotool = [&](const std::string& actions) {
    std::string command = fmt::format("xdotool {}", actions);
    return std::system(command.c_str());
  };
  // A real click puts the caret into the field; the field starts empty.
  app.run_script(
      "const f = document.querySelector('.setting-input'); f.value = ''; f.dispatchEvent(new Event('input'));"
      "return 1",
      std::chrono::seconds(10));
  xdotool(fmt::format("mousemove {} {} click 1", x + where[0].get<int>(), y + where[1].get<int>()));
  settle(std::chrono::milliseconds(500));
  auto focused = app.run_script("return document.activeElement?.className ?? ''", std::chrono::seconds(10));
  if (!focused || focused->find("setting-input") == std::string::npos) {
    std::fprintf(stderr, "marloch-shell-bench: the folder field did not take the focus\n");
    return 1;
  }
  // Every key down and change of the field, the animation frame that first shows it, and the end
  // of that frame's rendering update (a timer set in the frame runs after it).
  app.run_script(
      "const frame = window.requestAnimationFrame.bind(window);"
      "const now = () => performance.timeOrigin + performance.now();"
      "window.__keydowns = []; addEventListener('keydown', () => __keydowns.push(now()), true);"
      "window.__typed = []; const f = document.querySelector('.setting-input');"
      "addEventListener('input', (e) => { if (e.target !== f) return;"
      "  const entry = [f.value.length, now(), 0, 0]; __typed.push(entry);"
      "  frame(() => { entry[2] = now(); setTimeout(() => { entry[3] = now(); }); }); }, true);"
      "return 1",
      std::chrono::seconds(10));
  // What is switched off goes after the recorder has its own way to the next frame.
  if (const char* extra = std::getenv("MARLOCH_BENCH_SCRIPT")) off_script += extra;
  if (!off_script.empty()) app.run_script(off_script + "return 1", std::chrono::seconds(10));
  keys = {};
  draws.ns.clear();
  timespec mono, real;
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_REALTIME, &real);
  const double real_minus_mono_ms = (real.tv_sec - mono.tv_sec) * 1e3 + (real.tv_nsec - mono.tv_nsec) / 1e6;
  const char* server = std::getenv("MARLOCH_BENCH_SERVER_PID");
  std::set<int> watched = process_tree();
  if (server) watched.insert(std::atoi(server));
  auto sched_before = sched_times(watched);

  // The click on Save follows the last key at once, as a player's would.
  std::string command = fmt::format("xdotool type --delay {} '{}' && xdotool mousemove {} {} click 1",
                                    delay_ms, text, x + where[2].get<int>(), y + where[3].get<int>());
  // Not fork(): every page of this process, the window's, would then fault once when next written.
  pid_t pid = 0;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 1;
  int status = 0;
  app.wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
  // Save writes the store; wait for the folder to arrive there.
  fs::path store = data / "settings.json";
  std::string saved;
  app.wait_until(
      [&] {
        std::ifstream in(store);
        auto json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_object() && json.contains("gameDir") && json["gameDir"].is_string())
          saved = json["gameDir"].get<std::string>();
        return !saved.empty();
      },
      std::chrono::seconds(30));
  auto sched_after = sched_times(watched);
  settle(std::chrono::seconds(1));
  auto page = nlohmann::json::parse(
      app.run_script("return [__keydowns, __typed]", std::chrono::seconds(10)).value_or("[[],[]]"), nullptr,
      false);
  const auto& keydowns = page[0];
  const auto& typed = page[1];

  // Per character, from its key press at the X server: when the toolkit handed it on, the page's
  // key down and input event, the start of the animation frame that first showed it and the end
  // of that frame's rendering update in the web process, and the next drawing of the web view in
  // the window (the key-to-paint delay).
  const std::vector<std::string> stage_names = {"toolkit", "keydown",  "input",
                                                "frame",   "rendered", "painted"};
  std::vector<std::vector<double>> stages(stage_names.size());
  for (std::size_t i = 0; i < keys.server_ms.size() && i < text.size(); ++i) {
    double pressed = keys.server_ms[i] + real_minus_mono_ms;
    auto entry = std::ranges::find_if(typed, [&](const auto& e) {
      return e[0].template get<std::size_t>() >= i + 1 && e[3].template get<double>() > 0;
    });
    if (entry == typed.end() || i >= keydowns.size()) continue;
    double rendered = (*entry)[3].get<double>();
    auto drawn = draws.first_from(rendered);
    if (!drawn) continue;
    const double times[] = {keys.received_ns[i] / 1e6,
                            keydowns[i].get<double>(),
                            (*entry)[1].get<double>(),
                            (*entry)[2].get<double>(),
                            rendered,
                            *drawn / 1e6};
    for (std::size_t s = 0; s < stages.size(); ++s) stages[s].push_back(times[s] - pressed);
  }
  for (auto& stage : stages) std::ranges::sort(stage);
  auto at = [](const std::vector<double>& sorted, double q) {
    return sorted.empty() ? -1.0 : sorted[static_cast<std::size_t>(q * (sorted.size() - 1))];
  };
  const auto& painted = stages.back();
  std::string medians;
  for (std::size_t s = 0; s < stages.size(); ++s)
    medians += fmt::format("{}\"{}\":{:.1f}", s ? "," : "", stage_names[s], at(stages[s], 0.5));

  // Each thread's time on a core and waiting for one while the keys went through (ms), busiest first.
  std::vector<std::pair<std::string, SchedTimes>> spent;
  for (const auto& [tid, after] : sched_after) {
    SchedTimes before = sched_before.contains(tid) ? sched_before.at(tid) : SchedTimes{after.name};
    SchedTimes d{after.name, after.run_ns - before.run_ns, after.wait_ns - before.wait_ns,
                 after.slices - before.slices};
    if (d.run_ns + d.wait_ns >= 5'000'000) spent.emplace_back(fmt::format("{}/{}", after.name, tid), d);
  }
  std::ranges::sort(spent, [](const auto& l, const auto& r) { return l.second.run_ns > r.second.run_ns; });
  std::string threads;
  for (const auto& [name, d] : spent) {
    threads += fmt::format("{}\"{}\":{{\"run\":{:.0f},\"wait\":{:.0f},\"slices\":{}}}",
                           threads.empty() ? "" : ",", name, d.run_ns / 1e6, d.wait_ns / 1e6, d.slices);
  }
  std::printf(
      "{\"chars\":%zu,\"keys_seen_by_toolkit\":%zu,\"input_events\":%zu,\"saved_chars\":%zu,\"saved_all\":%s,"
      "\"key_to_paint_ms\":{\"median\":%.1f,\"p90\":%.1f,\"max\":%.1f,\"painted\":%zu},"
      "\"stage_ms_median\":{%s},\"threads_ms\":{%s},\"xdotool_status\":%d}\n",
      text.size(), keys.server_ms.size(), typed.size(), saved.size(), saved == text ? "true" : "false",
      at(painted, 0.5), at(painted, 0.9), at(painted, 1.0), painted.size(), medians.c_str(), threads.c_str(),
      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (saved != text) {
    auto field = app.run_script("return document.querySelector('.setting-input')?.value ?? null",
                                std::chrono::seconds(10));
    std::fprintf(stderr, "saved: \"%s\", the field holds %s\n", saved.c_str(), field.value_or("?").c_str());
  }
  return 0;
}

int bare() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  // Drawn as the launcher draws here.
  shell::gtk::workarounds::composite_on_cpu_without_gpu(WEBKIT_WEB_VIEW(view));
  gtk_widget_set_size_request(view, 1100, 650);
  gtk_container_add(GTK_CONTAINER(window), view);
  ViewDraws draws(WEBKIT_WEB_VIEW(view));
  // Its line is there as soon as the document is: the watch starts with the document.
  run_at_document_start(WEBKIT_WEB_VIEW(view),
                        ready_frame_watch("document.querySelector('p')?.offsetHeight"));
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>peer</p>", "about:blank");
  gtk_widget_show_all(window);
  while (!loaded) g_main_context_iteration(nullptr, TRUE);
  long long loaded_ns = realtime_ns();
  std::optional<std::string> answer;
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), ready_frame_answer.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer d) {
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
        char* json = value ? jsc_value_to_json(value, 0) : nullptr;
        *static_cast<std::optional<std::string>*>(d) = json ? json : "";
        g_free(json);
        if (value) g_object_unref(value);
      },
      &answer);
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  auto times = start_up(loaded_ns, *answer, draws);
  if (!times) return 1;
  report("bare", *times);
  return 0;
}

// The bare window with a static page, idle: the floor that GTK and WebKit cost by themselves.
int idle_bare(int seconds) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, 1100, 650);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><body style='background:#0e0e14'><p>peer</p>", "about:blank");
  gtk_widget_show_all(window);
  settle(std::chrono::seconds(5));
  std::printf("{\"off\":\"bare\",%s,\"frames_per_s\":0.0}\n", measure(seconds).json.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc >= 2 ? argv[1] : "";
  if (mode == "launcher" && argc == 2) return launcher();
  if (mode == "bare" && argc == 2) return bare();
  if (mode == "check" && argc == 5) return check(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "idle" && argc >= 3) return idle(std::stoi(argv[2]), {argv + 3, argv + argc});
  if (mode == "idle-bare" && argc == 3) return idle_bare(std::stoi(argv[2]));
  if (mode == "shot" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "banner")))
    return shot(argv[2], argc == 4);
  if (mode == "typing" && argc >= 3) return typing(std::stoi(argv[2]), {argv + 3, argv + argc});
  std::fputs(
      "usage: marloch-shell-bench launcher|bare | check GAME_DIR CONTENT_BASE RUNS"
      " | idle SECONDS [particles] [artwork] [blur] [slider-fill|speck-fill] [banner] [gl]"
      " [minimized|hidden|covered] | idle-bare SECONDS | shot PNG [banner] | typing DELAY_MS\n",
      stderr);
  return 2;
}
