// marloch-shell-bench launcher|bare: starts a window and prints, as one JSON line, the wall clock
// (CLOCK_REALTIME, ns) when its page finished its first load and the memory of the whole process
// tree (the web view's helper processes included) two seconds later.
//
//   launcher: the launcher's shell as run() builds it (context, plugins, command table, page)
//   bare:     the peer: a plain GTK window with a WebKit view on a one-line inline page
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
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
  std::fputs("usage: marloch-shell-bench launcher|bare\n", stderr);
  return 2;
}
