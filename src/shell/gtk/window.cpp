// The window "main": the toplevel and its web view, their signals, the monitor queries and the drag
// of the window from a press on the page.
#include "shell/gtk/app_impl.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "shell/gtk/bridge.hpp"

namespace marloch::shell::gtk {

namespace {

// A GPU that renders for programs shows as a render node (renderD128, ...) under /dev/dri; without
// one, Mesa draws GL in software.
bool has_gpu_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// WebKit's own switch that turns compositing off whatever the policy says.
bool compositing_disabled_by_environment() {
  const char* value = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return value && *value && std::string_view(value) != "0";
}

// Marks the document before any of the page's scripts run, so the page can draw what compositing
// would have drawn (backdrop blurs) another way.
constexpr const char* compositing_off_script =
    "document.documentElement.setAttribute('data-compositing', 'off');";

GdkRGBA rgba(std::uint32_t rgb) {
  return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

}  // namespace

std::optional<MonitorSize> MainWindow::physical_size(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  return MonitorSize{static_cast<std::uint32_t>(r.width * scale),
                     static_cast<std::uint32_t>(r.height * scale)};
}

// Only from the press the page saw, and only while its button is still down: a request that comes
// late must neither pick up a later press nor start a drag that no release would end.
bool GtkApp::Impl::drag_from_current_press(const nlohmann::json& args) {
  auto number = [&](const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_number() ? it->get<double>() : -1e9;
  };
  GdkEvent* press = std::exchange(last_press, nullptr);
  if (!press) return false;
  GdkEventButton& b = press->button;
  // The page measures in CSS pixels, the press in the window's pixels.
  bool same_press = std::abs(b.x / css_scale - number("x")) <= 1 &&
                    std::abs(b.y / css_scale - number("y")) <= 1 && b.button >= 1 && b.button <= 5;
  GdkModifierType state{};
  if (same_press) {
    GdkDisplay* display = gtk_widget_get_display(toplevel);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &state);
  }
  bool held = same_press && (state & (GDK_BUTTON1_MASK << (b.button - 1)));
  if (held) {
    gtk_window_begin_move_drag(GTK_WINDOW(toplevel), static_cast<int>(b.button), static_cast<int>(b.x_root),
                               static_cast<int>(b.y_root), b.time);
  }
  gdk_event_free(press);
  return held;
}

void GtkApp::Impl::create_window() {
  const WindowConfig& config = context.main_window;
  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(web_context, TRUE);
  webkit_web_context_register_uri_scheme(
      web_context, std::string(scheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve_scheme(request); },
      this, nullptr);
  // A secure context, like an https page: the page may use the clipboard.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        std::string(scheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, bridge_handler_name,
                                                                         nullptr);
  g_signal_connect(content,
                   fmt::format("script-message-with-reply-received::{}", bridge_handler_name).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
  WebKitUserScript* script =
      webkit_user_script_new(gtk_bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Without a GPU the page is composited on the CPU: GL compositing would run on Mesa's software
  // renderer, which doubled the web process's memory (190 MB against 80 MB), the time to the first
  // painted frame and the CPU of the page's animations, and drew the same picture. With a GPU,
  // WebKit's own choice stands.
  const bool no_gpu = !has_gpu_render_node();
  if (no_gpu || compositing_disabled_by_environment()) {
    WebKitUserScript* mark =
        webkit_user_script_new(compositing_off_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, mark);
    webkit_user_script_unref(mark);
  }

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                      "user-content-manager", content, nullptr));
  keep_input_order(content);  // first: its handlers hold clicks back before any other sees them
  g_object_unref(content);
  g_object_unref(web_context);
  if (no_gpu) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer self) { return static_cast<Impl*>(self)->decide_policy(decision, type); }),
      this);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     // A new document has no listeners yet.
                     if (event == WEBKIT_LOAD_STARTED) self->listeners.clear();
                     if (event == WEBKIT_LOAD_FINISHED) self->loaded = true;
                   }),
                   this);
  // The window keeps its one size and place: the page's own fullscreen requests are refused.
  webkit_settings_set_enable_fullscreen(webkit_web_view_get_settings(view), FALSE);
  g_signal_connect(view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     if (self->last_press) gdk_event_free(self->last_press);
                     self->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     if (self->last_press) gdk_event_free(self->last_press);
                     self->last_press = nullptr;
                     return FALSE;
                   }),
                   this);

  toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(toplevel);
  if (config.background) {
    // Both paint before the page's first frame: the window under the view until the web process has
    // drawn, the view under a page whose own background is not yet styled.
    GdkRGBA colour = rgba(*config.background);
    webkit_web_view_set_background_color(view, &colour);
    GRef<GtkCssProvider> css(gtk_css_provider_new());
    std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", *config.background);
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(toplevel), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // WebKit stops drawing by itself only when the window is minimized or hidden. A window that
  // another one covers completely (X11 reports it; a compositing manager never does) unmaps its
  // view instead, which WebKit takes as hidden: the page sees visibilityState "hidden" and draws
  // nothing until any part of the window shows again. The view keeps its allocation and its last
  // frame, so that frame is what shows first.
  gtk_widget_add_events(toplevel, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(toplevel, "visibility-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventVisibility* event, gpointer data) -> gboolean {
                     auto* self = static_cast<Impl*>(data);
                     bool covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
                     if (self->view && covered == gtk_widget_get_child_visible(GTK_WIDGET(self->view))) {
                       gtk_widget_set_child_visible(GTK_WIDGET(self->view), !covered);
                     }
                     return FALSE;
                   }),
                   this);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_resizable(window, config.resizable);
  // The web view zooms the page by the screen's resolution against 96 dpi (a fractional desktop
  // scale sets it), so the window grows by that factor and the page keeps its size in CSS pixels.
  double resolution = gdk_screen_get_resolution(gtk_widget_get_screen(toplevel));
  css_scale = resolution > 0 ? resolution / 96.0 : 1.0;
  const int width = static_cast<int>(std::lround(config.width * css_scale));
  const int height = static_cast<int>(std::lround(config.height * css_scale));
  // A window that cannot be resized takes the size its content asks for.
  if (config.resizable) {
    gtk_window_set_default_size(window, width, height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
  }
  if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(toplevel, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     self->toplevel = nullptr;
                     self->view = nullptr;
                     self->main.reset();
                     self->quit();
                   }),
                   this);
  main = std::make_unique<MainWindow>(window);

  std::string uri = fmt::format("{}{}", origin_prefix, config.entry);
  webkit_web_view_load_uri(view, uri.c_str());
  if (config.visible) {
    gtk_widget_show_all(toplevel);
    if (config.focused) gtk_window_present(window);
  }
}

GtkWindow* toplevel_of(AppHandle& app, std::string_view label) {
  auto* impl = dynamic_cast<GtkApp::Impl*>(&app);
  if (!impl || !impl->main || label != impl->context.main_window.label) return nullptr;
  return impl->main->gtk();
}

}  // namespace marloch::shell::gtk
