// The backend's application: shared by the files of the backend, each with one concern (window.cpp,
// main_thread.cpp, page_scheme.cpp, script_bridge.cpp, operations.cpp, test_hooks.cpp); what works
// around WebKitGTK lies in workarounds/, one file each. Includes WebKit.
//
// Security: a script message does not say which frame sent it, and the message handler is reachable
// from every frame. So no frame may ever show anything but our own origin (decide-policy refuses
// every other navigation, main frame and sub-frames alike, and every new window), and a message is
// answered only while the web view shows our origin.
#pragma once
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>

#include "shell/bridge.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/workarounds/input_order.hpp"
#include "shell/gtk/workarounds/window_drag.hpp"
#include "shell/router.hpp"

namespace marloch::shell::gtk {

inline constexpr std::string_view scheme = "app";
inline constexpr std::string_view origin_prefix = "app://localhost/";

inline bool is_own_origin(std::string_view uri) {
  return uri.starts_with(origin_prefix);
}

class MainWindow final : public Window {
 public:
  explicit MainWindow(GtkWindow* window) : window_(window) {}

  WindowResult show() override {
    return on_main_wait([this] {
      gtk_widget_show(GTK_WIDGET(window_));
      return WindowResult();
    });
  }
  WindowResult unminimize() override {
    return on_main_wait([this] {
      gtk_window_deiconify(window_);
      return WindowResult();
    });
  }
  WindowResult set_focus() override {
    return on_main_wait([this] {
      gtk_window_present(window_);
      return WindowResult();
    });
  }
  MonitorQuery current_monitor() override {
    return on_main_wait([this]() -> MonitorQuery {
      GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
      if (!gdk_window) return std::optional<MonitorSize>();
      GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
      return physical_size(monitor);
    });
  }

  static std::optional<MonitorSize> physical_size(GdkMonitor* monitor);

  GtkWindow* gtk() const { return window_; }

 private:
  GtkWindow* window_;
};

struct GtkApp::Impl final : AppHandle {
  Impl(AppContext ctx, std::filesystem::path data_dir)
      : context(std::move(ctx)), data_dir(std::move(data_dir)) {}
  ~Impl() override;

  // AppHandle
  void emit(std::string_view event, std::string payload_json) override;
  Window* window(std::string_view label) override {
    return main && label == context.main_window.label ? main.get() : nullptr;
  }
  MonitorQuery primary_monitor() override {
    return on_main_wait([]() -> MonitorQuery {
      GdkDisplay* display = gdk_display_get_default();
      if (!display) return std::optional<MonitorSize>();
      return MainWindow::physical_size(gdk_display_get_primary_monitor(display));
    });
  }
  std::filesystem::path app_data_dir() const override { return data_dir; }
  void request_exit(int code) override {
    on_main([this, code] {
      exit_code = code;
      quit();
    });
  }
  // Ends the event loop, or keeps it from starting when it does not run yet.
  void quit() {
    exited = true;
    g_main_loop_quit(loop);
  }

  void create_window();
  void deliver_events();
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void serve_scheme(WebKitURISchemeRequest* request);
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  AppContext context;
  std::filesystem::path data_dir;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::unique_ptr<Router> router;
  CommandHandler handler;

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool exited = false;
  int exit_code = 0;
  GtkWidget* toplevel = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<MainWindow> main;
  bool loaded = false;
  double css_scale = 1.0;  // window pixels per CSS pixel of the page
  workarounds::InputOrder input_order;
  workarounds::WindowDrag window_drag;

  EventQueue events;
  guint delivery_source = 0;  // the pending delivery, if any (under the queue's lock)
  Listeners listeners;
};

// The shell's window operations, which need the toolkit.
std::unique_ptr<Plugin> window_operations(GtkApp::Impl& app);
// The known folders by name; the application's own ones lie under the identifier.
std::optional<std::filesystem::path> known_folder(std::string_view name, const GtkApp::Impl& app);

}  // namespace marloch::shell::gtk
