// The launcher's window in the test's own process: the real wiring (plugins, command handler,
// context with the real embedded page) with the settings a test gives, acted on through the
// shell's script hook, the folder chooser's own widget and real pointer input.
#pragma once
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "app/run.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "support/folder_chooser.hpp"

extern char** environ;

namespace marloch::test {

using namespace std::chrono_literals;

class LauncherWindow {
 public:
  static constexpr std::chrono::milliseconds patience = 60s;

  // Starts the window and waits for its page to load.
  LauncherWindow(const Settings& settings, const std::filesystem::path& app_data)
      : app_(app::launcher_builder(settings),
             app::app_context(settings, app::page_assets(), app::window_icon_png()), app_data) {
    auto started = app_.start();
    if (!started || *started) throw std::runtime_error("the launcher did not start");
    if (!app_.wait_until([&] { return app_.page_loaded(); }, patience))
      throw std::runtime_error("the launcher's page did not load");
  }

  shell::gtk::GtkApp& app() { return app_; }

  // Runs an async script body in the page: the JSON of its result, or "threw: " and what it threw.
  std::string script(const std::string& body, std::chrono::milliseconds limit = patience) {
    auto r = app_.run_script(
        "try { return await (async () => { " + body + " })(); } catch (e) { return 'threw: ' + e; }", limit);
    return r ? *r : "script failed: " + r.error();
  }

  // Serves the window until the page's JavaScript expression holds; false if it never does.
  bool wait_for(const std::string& expression) {
    return script("const until = Date.now() + " + std::to_string(patience.count()) +
                      ";"
                      "while (!(" +
                      expression +
                      ")) {"
                      "  if (Date.now() > until) return false;"
                      "  await new Promise((r) => setTimeout(r, 20));"
                      "}"
                      "return true;",
                  patience + 10s) == "true";
  }

  // The text that the page put into the first element that matches (before the stylesheet sets
  // it in capitals or not), or "(none)" when there is none.
  std::string text(const std::string& selector) {
    auto value =
        nlohmann::json::parse(script("return document.querySelector(" + nlohmann::json(selector).dump() +
                                     ")?.textContent.trim() ?? null"),
                              nullptr, false);
    return value.is_string() ? value.get<std::string>() : "(none)";
  }

  // A script click on the first element that matches; false if there is none.
  bool click(const std::string& selector) {
    return script("const e = document.querySelector(" + nlohmann::json(selector).dump() +
                  "); if (!e) return false; e.click(); return true;") == "true";
  }

  // The centre of the first element that matches, in the page's coordinates.
  std::pair<int, int> centre_of(const std::string& selector) {
    auto r =
        nlohmann::json::parse(script("const b = document.querySelector(" + nlohmann::json(selector).dump() +
                                     ").getBoundingClientRect(); return [Math.round(b.x + b.width / 2), "
                                     "Math.round(b.y + b.height / 2)];"));
    return {r.at(0).get<int>(), r.at(1).get<int>()};
  }

  // Serves the window until `done` holds (asked at least every 20 ms); false if it never does.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool held = app_.wait_until(done, limit);
    g_source_remove(tick);
    return held;
  }

  // Chooses `folder` in the folder dialog that the page has opened, and accepts it.
  bool choose_folder(const std::filesystem::path& folder) {
    GtkFileChooser* chooser = nullptr;
    if (!app_.wait_until([&] { return (chooser = open_file_chooser()) != nullptr; }, patience)) return false;
    gtk_file_chooser_set_filename(chooser, folder.c_str());
    // The chooser takes the name in from its own loop; wait until it reports it.
    bool taken = app_.wait_until(
        [&] {
          char* chosen = gtk_file_chooser_get_filename(chooser);
          bool same = chosen && folder == chosen;
          g_free(chosen);
          return same;
        },
        patience);
    if (taken) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return taken;
  }

  // Real pointer input: runs xdotool with these actions on `display` while the window goes on
  // serving its events (a drag only moves the window while its button is still down).
  bool pointer(const std::string& display, const std::vector<std::string>& actions) {
    std::vector<std::string> args = {"env", "DISPLAY=" + display, "xdotool"};
    args.insert(args.end(), actions.begin(), actions.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "env", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    bool ended = wait_until([&, reaped = false]() mutable {
      reaped = reaped || waitpid(pid, &status, WNOHANG) == pid;
      return reaped;
    });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  shell::gtk::GtkApp app_;
};

}  // namespace marloch::test
