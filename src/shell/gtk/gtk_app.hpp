// The GTK 3 + WebKitGTK 4.1 backend of the shell. This header carries no toolkit types, so the
// launcher's wiring and the tests include it without GTK.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace marloch::shell::gtk {

class GtkApp {
 public:
  // `app_data_dir` is where stores and caches live (the identifier's folder under the user's
  // configuration folder in production).
  GtkApp(AppBuilder builder, AppContext context, std::filesystem::path app_data_dir);
  ~GtkApp();
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Initialises the plugins in registration order, opens the display, then creates the window
  // "main" and starts loading its page. An exit code means a plugin ended the application before
  // the display was opened.
  InitResult start();
  // Runs the event loop on this thread until the application exits; returns the exit code.
  int run();

  AppHandle& handle();

  // For tests and benchmarks: serve the event loop until `done` holds or `timeout` passes.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // True once the window's page has finished its first load.
  bool page_loaded() const;
  std::string page_uri() const;
  // Runs `body` as the body of an async JavaScript function in the page; the JSON of its result,
  // or the text of what it threw.
  std::expected<std::string, std::string> run_script(std::string_view body,
                                                     std::chrono::milliseconds timeout);
  // Writes the web view's visible content as PNG.
  bool save_snapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout);

  struct Impl;  // the backend's own

 private:
  std::unique_ptr<Impl> impl_;
};

// Builds the application, runs it, and returns its exit code or the error that stopped it.
std::expected<int, std::string> run_app(AppBuilder builder, AppContext context,
                                        std::filesystem::path app_data_dir);

}  // namespace marloch::shell::gtk
