// The backend's application, shared by its files, each with one concern (win32_app.cpp: start-up,
// the loop and work for the UI thread; window.cpp; web_view.cpp; operations.cpp).
//
// Security: the page's messages are answered only when their sender is our origin, and no frame may
// show anything else: every navigation elsewhere is cancelled, every new window refused.
#pragma once
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/router.hpp"
#include "shell/win32/win32_app.hpp"

namespace marloch::shell::win32 {

inline constexpr UINT run_tasks_message = WM_APP + 1;
inline constexpr UINT deliver_events_message = WM_APP + 2;

// The physical size of a monitor.
std::optional<MonitorSize> monitor_size(HMONITOR monitor);

class MainWindow final : public Window {
 public:
  MainWindow(Win32App::Impl& app, HWND hwnd) : app_(app), hwnd_(hwnd) {}
  WindowResult show() override;
  WindowResult unminimize() override;
  WindowResult set_focus() override;
  MonitorQuery current_monitor() override;
  HWND hwnd() const { return hwnd_; }

 private:
  Win32App::Impl& app_;
  HWND hwnd_;
};

struct Win32App::Impl final : AppHandle {
  Impl(AppContext ctx, std::filesystem::path data_dir, System sys)
      : context(std::move(ctx)), data_dir(std::move(data_dir)), system(std::move(sys)) {}
  ~Impl() override;

  // AppHandle
  void emit(std::string_view event, std::string payload_json) override;
  Window* window(std::string_view label) override {
    return main && label == context.main_window.label ? main.get() : nullptr;
  }
  MonitorQuery primary_monitor() override {
    return on_ui_wait([]() -> MonitorQuery {
      return monitor_size(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    });
  }
  std::filesystem::path app_data_dir() const override { return data_dir; }
  void request_exit(int code) override {
    on_ui([this, code] {
      exit_code = code;
      quit();
    });
  }

  // Runs `fn` on the UI thread: at once when called there, else from the message loop, in the
  // order of the calls.
  void on_ui(std::function<void()> fn);
  template <class F>
  auto on_ui_wait(F fn) -> decltype(fn()) {
    if (std::this_thread::get_id() == ui_thread) return fn();
    std::promise<decltype(fn())> result;
    auto future = result.get_future();
    on_ui([&] { result.set_value(fn()); });
    return future.get();
  }
  // Runs `fn` on the UI thread from the message loop, after the current message: never inside it.
  void later(std::function<void()> fn);
  void run_tasks();
  // Ends the message loop, or keeps it from starting.
  void quit();
  // The web view cannot be made: the application ends with this error.
  void fail(std::string error, bool runtime);
  // Shows the player why the application cannot start; returns the error.
  std::string report(std::string error, bool runtime);

  // window.cpp
  void create_windows();
  LRESULT window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void fit_web_view();

  // web_view.cpp
  std::expected<void, std::string> create_web_view();
  void on_environment(ICoreWebView2Environment* created);
  void on_controller(ICoreWebView2Controller* created);
  HRESULT configure_view();
  HRESULT serve_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  void deliver_events();
  void post_to_page(const nlohmann::json& message);

  AppContext context;
  std::filesystem::path data_dir;
  System system;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::unique_ptr<Router> router;
  CommandHandler handler;
  Listeners listeners;
  EventQueue events;

  std::thread::id ui_thread;
  bool com_initialized = false;
  std::mutex tasks_mutex;
  std::deque<std::function<void()>> tasks;
  HWND dispatcher = nullptr;  // a message-only window: work and events for the UI thread
  HWND hwnd = nullptr;        // the window "main"
  std::unique_ptr<MainWindow> main;
  HBRUSH background = nullptr;
  HICON big_icon = nullptr;
  HICON small_icon = nullptr;

  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;

  bool exited = false;
  int exit_code = 0;
  std::optional<std::string> failure;
};

// The shell's own window operations ("window").
std::unique_ptr<Plugin> window_operations(Win32App::Impl& app);
// The known folders by name; the application's own ones lie under the identifier.
std::optional<std::filesystem::path> known_folder(std::string_view name, const Win32App::Impl& app);

}  // namespace marloch::shell::win32

namespace marloch::shell::win32 {

// Our origin and every path under it.
bool is_own_origin(std::wstring_view uri);
// Why the runtime could not make the environment.
std::string runtime_failure(HRESULT result);
// What a request for `uri` gets: a file of the page, or 404 outside our origin and the table.
PageResponse page_response_for(AssetTable table, std::wstring_view uri);
const std::string& webview2_bridge_script();

}  // namespace marloch::shell::win32
