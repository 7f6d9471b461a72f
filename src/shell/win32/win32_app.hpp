// The Win32 + WebView2 backend of the shell. The launcher's wiring reaches it through
// shell/backend.hpp; tests and the stand-in launcher use this header.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/win32/com.hpp"

namespace marloch::shell::win32 {

// The page's origin: a name under the reserved .localhost domain, which never reaches the network:
// the shell answers every request for it from the embedded page.
inline constexpr std::wstring_view page_origin = L"https://app.localhost";

// Starts creating the web view's environment for this user data folder (the SDK's
// CreateCoreWebView2EnvironmentWithOptions, no browser folder, no options), or says why it cannot.
using EnvironmentFactory = std::function<std::expected<void, std::string>(
    const std::wstring& user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// What the backend takes from the system.
struct System {
  EnvironmentFactory create_environment;
  // Tells the player why the launcher cannot start: a windowed program has no console.
  std::function<void(const std::string& title, const std::string& text)> show_error;
};

// WebView2Loader.dll beside the program, and MessageBoxW.
System real_system();
// What run_app uses: the real system, unless a test program replaced a part before it runs.
System& current_system();

class Win32App {
 public:
  Win32App(AppBuilder builder, AppContext context, std::filesystem::path app_data_dir, System system);
  ~Win32App();
  Win32App(const Win32App&) = delete;
  Win32App& operator=(const Win32App&) = delete;

  // Initialises the plugins in registration order, then creates the window "main" and starts
  // creating its web view. An exit code means a plugin ended the application before any window.
  // Every failure to start, here or in run(), is also shown to the player (System::show_error).
  InitResult start();
  // Runs the message loop on this thread until the application exits: its exit code, or why the
  // web view could not be made.
  std::expected<int, std::string> run();

  AppHandle& handle();

  // For tests: serve the message loop until `done` holds or `timeout` passes.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  HWND main_window() const;

  struct Impl;  // the backend's own

 private:
  std::unique_ptr<Impl> impl_;
};

// The box's text for a failure to start.
std::string startup_failure_text(std::string_view product_name, std::string_view error, bool runtime);

}  // namespace marloch::shell::win32
