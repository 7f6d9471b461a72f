// The window "main": the toplevel and its web view, their signals and the monitor queries.
#include "shell/gtk/app_impl.hpp"

#include <cmath>

#include <fmt/format.h>

#include "shell/assets.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/workarounds/covered_window.hpp"
#include "shell/gtk/workarounds/cpu_compositing.hpp"
#include "shell/gtk/workarounds/first_draw.hpp"

namespace marloch::shell::gtk {

namespace {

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
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                      "user-content-manager", content, nullptr));
  input_order.attach(view, content);  // first: its handlers hold clicks back before any other sees them
  window_drag.attach(view);
  workarounds::composite_on_cpu_without_gpu(view);
  workarounds::draw_nothing_until_loaded(view);
  g_object_unref(content);
  g_object_unref(web_context);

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
  workarounds::hide_page_while_covered(toplevel, GTK_WIDGET(view));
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

  // The document comes with the load itself, at its own address: fetched through the scheme, it
  // would wait on this thread, twice (the answer, then WebKit's decision on it), while this thread
  // takes in the web view's first, empty picture. Anything but a page is left to the scheme's answer.
  std::string uri = fmt::format("{}{}", origin_prefix, config.entry);
  PageResponse entry = page_response(context.page, "/" + config.entry);
  if (entry.status == 200 && entry.content_type.starts_with("text/html")) {
    GBytes* document = g_bytes_new(entry.body.data(), entry.body.size());
    webkit_web_view_load_bytes(view, document, "text/html", "UTF-8", uri.c_str());
    g_bytes_unref(document);
  } else {
    webkit_web_view_load_uri(view, uri.c_str());
  }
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
