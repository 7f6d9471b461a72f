// marloch-shell-bench launcher|bare: starts a window and prints, as one JSON line, the wall clock
// (CLOCK_REALTIME, ns) when its page finished its first load and the memory of the whole process
// tree (the web view's helper processes included) two seconds later.
//
//   launcher: the launcher's shell as run() builds it (context, plugins, command table, page)
//   bare:     the peer: a plain GTK window with a WebKit view on a one-line inline page
//
// marloch-shell-bench idle SECONDS [particles] [artwork] [blur]: the launcher as run() builds it,
// left idle on its page; after 5 s of start-up it switches off what is named (the particle layer,
// the page's animations, the backdrop blurs), then prints the CPU time of the whole process tree
// over SECONDS as a share of one core (and that of the X server whose pid MARLOCH_BENCH_SERVER_PID
// gives), by process and by thread, and the animation frames the page drew in that time.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "app/run.hpp"
#include "platform/known_folders.hpp"
#include "shell/gtk/gtk_app.hpp"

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

void settle(std::chrono::milliseconds how_long) {
  bool done = false;
  g_timeout_add(
      static_cast<guint>(how_long.count()),
      [](gpointer d) -> gboolean {
        *static_cast<bool*>(d) = true;
        return G_SOURCE_REMOVE;
      },
      &done);
  while (!done) g_main_context_iteration(nullptr, TRUE);
}

void report(const char* peer, long long loaded_ns) {
  settle(std::chrono::milliseconds(2000));
  auto tree = process_tree();
  std::printf("{\"peer\":\"%s\",\"loaded_ns\":%lld,\"processes\":%zu,\"rss_kb\":%lld,\"pss_kb\":%lld}\n",
              peer, loaded_ns, tree.size(), sum_kb(tree, "status", "VmRSS"),
              sum_kb(tree, "smaps_rollup", "Pss"));
}

int launcher() {
  Settings settings = built_in_settings();
  shell::gtk::GtkApp app(app::launcher_builder(settings),
                         app::app_context(settings, app::page_assets(), app::window_icon_png()),
                         platform::app_data_dir(settings.identifier));
  auto started = app.start();
  if (!started || *started) return 1;
  if (!app.wait_until([&] { return app.page_loaded(); }, std::chrono::seconds(60))) return 1;
  report("launcher", realtime_ns());
  return 0;
}

std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// utime + stime of every thread of the processes, in clock ticks, by thread id, with the name
// "process/thread".
struct ThreadTicks {
  std::string name;
  long long ticks = 0;
};
std::map<int, ThreadTicks> cpu_ticks(const std::set<int>& pids) {
  std::map<int, ThreadTicks> threads;
  for (int pid : pids) {
    fs::path process = fs::path("/proc") / std::to_string(pid);
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(process / "task", ec)) {
      std::string line = first_line(task.path() / "stat");
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      std::string field;
      long long ticks = 0;
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stoll(field);
      }
      threads[std::stoi(task.path().filename())] = {
          first_line(process / "comm") + "/" + first_line(task.path() / "comm"), ticks};
    }
  }
  return threads;
}

// What each switch turns off, as a script run in the page.
const std::map<std::string, std::string> switches = {
    // The particle loop asks for no further frame, and its canvas leaves the page.
    {"particles",
     "window.requestAnimationFrame = () => 0; document.querySelector('.particles-canvas')?.remove();"},
    {"artwork",
     "document.getAnimations().forEach((a) => a.cancel());"
     "document.head.insertAdjacentHTML('beforeend', '<style>*{animation:none!important}</style>');"},
    {"blur",
     "document.head.insertAdjacentHTML('beforeend',"
     "'<style>*{backdrop-filter:none!important;-webkit-backdrop-filter:none!important}</style>');"},
};

int idle(int seconds, const std::vector<std::string>& off) {
  Settings settings = built_in_settings();
  shell::gtk::GtkApp app(app::launcher_builder(settings),
                         app::app_context(settings, app::page_assets(), app::window_icon_png()),
                         platform::app_data_dir(settings.identifier));
  auto started = app.start();
  if (!started || *started) return 1;
  if (!app.wait_until([&] { return app.page_loaded(); }, std::chrono::seconds(60))) return 1;
  settle(std::chrono::seconds(5));
  std::string script;
  for (const auto& name : off) {
    if (!switches.contains(name)) return 2;
    script += switches.at(name);
  }
  // Counts the frames the page's own loop draws from here on.
  script +=
      "const raf = window.requestAnimationFrame; window.__frames = 0;"
      "window.requestAnimationFrame = (f) => raf((t) => { window.__frames++; f(t); }); return true;";
  if (!app.run_script(script, std::chrono::seconds(10))) return 1;

  // The X server does the software renderer's blits; its pid may be given to count it apart.
  const char* server = std::getenv("MARLOCH_BENCH_SERVER_PID");
  std::set<int> server_pid;
  if (server) server_pid.insert(std::atoi(server));
  auto tree = process_tree();
  auto before = cpu_ticks(tree);
  auto server_before = cpu_ticks(server_pid);
  long long t0 = realtime_ns();
  settle(std::chrono::seconds(seconds));
  long long t1 = realtime_ns();
  auto after = cpu_ticks(tree);
  auto server_after = cpu_ticks(server_pid);
  auto frames = app.run_script("return window.__frames", std::chrono::seconds(10));
  long long used = 0;
  std::map<std::string, long long> by_process, by_thread;
  for (const auto& [tid, thread] : after) {
    long long ticks = thread.ticks - before[tid].ticks;
    used += ticks;
    by_process[thread.name.substr(0, thread.name.find('/'))] += ticks;
    by_thread[thread.name] += ticks;
  }
  long long server_used = 0;
  for (const auto& [tid, thread] : server_after) server_used += thread.ticks - server_before[tid].ticks;
  double wall = (t1 - t0) / 1e9;
  auto share = [&](long long ticks) { return 100.0 * ticks / sysconf(_SC_CLK_TCK) / wall; };
  std::string names;
  for (const auto& name : off) names += (names.empty() ? "" : " ") + name;
  auto shares = [&](const std::map<std::string, long long>& ticks) {
    std::string out;
    for (const auto& [name, t] : ticks) {
      if (share(t) >= 0.5) out += fmt::format("{}\"{}\":{:.1f}", out.empty() ? "" : ",", name, share(t));
    }
    return out;
  };
  std::printf(
      "{\"off\":\"%s\",\"cpu_percent\":%.1f,\"server_cpu_percent\":%.1f,\"frames_per_s\":%.1f,"
      "\"by_process\":{%s},\"by_thread\":{%s}}\n",
      names.c_str(), share(used), share(server_used), frames ? std::stod(*frames) / wall : 0.0,
      shares(by_process).c_str(), shares(by_thread).c_str());
  return 0;
}

int bare() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, 1100, 650);
  gtk_container_add(GTK_CONTAINER(window), view);
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>peer</p>", "about:blank");
  gtk_widget_show_all(window);
  while (!loaded) g_main_context_iteration(nullptr, TRUE);
  report("bare", realtime_ns());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "launcher") return launcher();
  if (mode == "bare") return bare();
  if (argc >= 3 && std::string(argv[1]) == "idle") return idle(std::stoi(argv[2]), {argv + 3, argv + argc});
  std::fputs("usage: marloch-shell-bench launcher|bare | idle SECONDS [particles] [artwork] [blur]\n",
             stderr);
  return 2;
}
