// The window, the web view, the embedded page's scheme, page calls and events.
//
// Security: a script message does not say which frame sent it, and the message handler is reachable
// from every frame. So no frame may ever show anything but our own origin (decide-policy refuses
// every other navigation, main frame and sub-frames alike, and every new window), and a message is
// answered only while the web view shows our origin.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "shell/gtk/bridge.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/router.hpp"

namespace marloch::shell::gtk {
namespace {

constexpr std::string_view scheme = "app";
constexpr std::string_view origin_prefix = "app://localhost/";

std::thread::id main_thread_id;

bool is_own_origin(std::string_view uri) {
  return uri.starts_with(origin_prefix);
}

// JSON for generated script: ASCII only, so U+2028 and U+2029 cannot end a line of it.
std::string script_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void on_main(std::function<void()> fn) {
  if (std::this_thread::get_id() == main_thread_id) return fn();
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `fn` on the main thread and waits for its value.
template <class F>
auto on_main_wait(F fn) -> decltype(fn()) {
  if (std::this_thread::get_id() == main_thread_id) return fn();
  std::promise<decltype(fn())> result;
  auto future = result.get_future();
  on_main([&] { result.set_value(fn()); });
  return future.get();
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

  static std::optional<MonitorSize> physical_size(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle r;
    gdk_monitor_get_geometry(monitor, &r);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorSize{static_cast<std::uint32_t>(r.width * scale),
                       static_cast<std::uint32_t>(r.height * scale)};
  }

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
  bool drag_from_current_press(const nlohmann::json& args);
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
  GdkEvent* last_press = nullptr;  // the press that a drag of the window starts from

  std::mutex events_mutex;
  std::deque<std::pair<std::string, std::string>> events;
  guint delivery_source = 0;                      // the pending delivery, if any
  std::map<std::int64_t, std::string> listeners;  // by id: the event each listens to
  std::int64_t next_listener = 1;
};

// The shell's own operations: areas "window", "app" and "event".
class CoreOperations final : public Plugin {
 public:
  CoreOperations(GtkApp::Impl& app, std::string area) : app_(app), area_(std::move(area)) {}
  std::string_view area() const override { return area_; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle&, std::string_view op, const nlohmann::json& args, Responder& respond) override {
    auto done = [&](Answer a) {
      respond(std::move(a));
      return true;
    };
    const std::string null = "null";
    if (area_ == "app" && op == "version") return done(script_json(app_.context.version));
    if (area_ == "event" && op == "listen") {
      auto event = args.find("event");
      if (event == args.end() || !event->is_string())
        return done(std::unexpected("event.listen needs a text `event`"));
      std::int64_t id = app_.next_listener++;
      app_.listeners.emplace(id, event->get<std::string>());
      return done(std::to_string(id));
    }
    if (area_ == "event" && op == "unlisten") {
      auto id = args.find("id");
      if (id != args.end() && id->is_number_integer()) app_.listeners.erase(id->get<std::int64_t>());
      return done(null);
    }
    if (area_ != "window" || !app_.main) return false;
    GtkWindow* w = app_.main->gtk();
    if (op == "minimize") {
      gtk_window_iconify(w);
    } else if (op == "close") {
      gtk_window_close(w);
    } else if (op == "start_dragging") {
      if (!app_.drag_from_current_press(args)) {
        return done(std::unexpected("the mouse button is no longer pressed where the drag began"));
      }
    } else if (op == "show") {
      (void)app_.main->show();
    } else if (op == "unminimize") {
      (void)app_.main->unminimize();
    } else if (op == "set_focus") {
      (void)app_.main->set_focus();
    } else {
      return false;
    }
    return done(null);
  }

 private:
  GtkApp::Impl& app_;
  std::string area_;
};

GtkApp::Impl::~Impl() {
  {
    std::lock_guard lock(events_mutex);
    if (delivery_source) g_source_remove(delivery_source);
  }
  if (last_press) gdk_event_free(last_press);
  if (toplevel) gtk_widget_destroy(toplevel);
  g_main_loop_unref(loop);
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
  bool same_press =
      std::abs(b.x - number("x")) <= 1 && std::abs(b.y - number("y")) <= 1 && b.button >= 1 && b.button <= 5;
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

void GtkApp::Impl::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(events_mutex);
  events.emplace_back(event, std::move(payload_json));
  if (delivery_source) return;
  delivery_source = g_idle_add(
      [](gpointer self) -> gboolean {
        static_cast<Impl*>(self)->deliver_events();
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkApp::Impl::deliver_events() {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(events_mutex);
    batch.swap(events);
    delivery_source = 0;
  }
  if (!view) return;
  // The whole batch in one script: a patch check sends an event per manifest entry, and one
  // evaluation per event would cost more than the check itself.
  nlohmann::json deliveries = nlohmann::json::array();
  for (auto& [event, payload_text] : batch) {
    bool listened = std::ranges::any_of(listeners, [&](const auto& l) { return l.second == event; });
    if (!listened) continue;
    nlohmann::json payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (payload.is_discarded()) continue;  // a send that cannot be made is dropped
    deliveries.push_back({event, std::move(payload)});
  }
  if (deliveries.empty()) return;
  std::string script = fmt::format(
      "window.__marloch && {}.forEach(([event, payload]) => window.__marloch.deliver(event, payload));",
      script_json(deliveries));
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkApp::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
  };
  auto pending = std::make_shared<Pending>(Pending{webkit_script_message_reply_ref(reply),
                                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
  // Answers on the main thread, whatever thread the command answers from.
  Responder respond = [pending](Answer answer) {
    on_main([pending, answer = std::move(answer)] {
      nlohmann::json out = nlohmann::json::object();
      if (answer) {
        out["ok"] = nlohmann::json::parse(*answer, nullptr, false);
        if (out["ok"].is_discarded()) out = {{"err", "the result is not valid JSON"}};
      } else {
        out["err"] = answer.error();
      }
      std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      JSCValue* reply_value = jsc_value_new_string(pending->js, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, reply_value);
      g_object_unref(reply_value);
      webkit_script_message_reply_unref(pending->reply);
      g_object_unref(pending->js);
    });
  };

  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !is_own_origin(uri)) return respond(std::unexpected("the page is not the launcher's own"));
  if (!jsc_value_is_string(value)) return respond(std::unexpected(Router::malformed("not a text")));
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  router->serve(message, std::move(respond));
}

void GtkApp::Impl::serve_scheme(WebKitURISchemeRequest* request) {
  auto finish = [request](int status, std::string_view content_type, std::string body) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // The page's own fetch() sees the type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !path || !is_own_origin(uri)) return finish(404, "text/plain; charset=utf-8", "Not Found");
  auto asset = find_asset(context.page, path);
  if (!asset) return finish(500, "text/plain; charset=utf-8", asset.error());
  if (!*asset) return finish(404, "text/plain; charset=utf-8", "Not Found");
  finish(200, (*asset)->content_type, std::move((*asset)->body));
}

gboolean GtkApp::Impl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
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
      webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                      "user-content-manager", content, nullptr));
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
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_resizable(window, config.resizable);
  // A window that cannot be resized takes the size its content asks for.
  if (config.resizable) {
    gtk_window_set_default_size(window, config.width, config.height);
  } else {
    gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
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

GtkApp::GtkApp(AppBuilder builder, AppContext context, std::filesystem::path app_data_dir)
    : impl_(std::make_unique<Impl>(std::move(context), std::move(app_data_dir))) {
  impl_->plugins = builder.take_plugins();
  impl_->handler = builder.take_handler();
}

GtkApp::~GtkApp() = default;

InitResult GtkApp::start() {
  main_thread_id = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  for (auto& plugin : impl_->plugins) {
    auto r = plugin->init(*impl_, impl_->context);
    if (!r) return std::unexpected(fmt::format("plugin {} failed to start: {}", plugin->area(), r.error()));
    if (*r) return r;
  }
  for (const char* area : {"window", "app", "event"}) {
    impl_->plugins.push_back(std::make_unique<CoreOperations>(*impl_, area));
  }
  impl_->router =
      std::make_unique<Router>(*impl_, impl_->plugins, impl_->handler, impl_->context.main_window);

  if (!impl_->context.window_icon_png.empty()) {
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader.get(), impl_->context.window_icon_png.data(),
                                impl_->context.window_icon_png.size(), &error) &&
        gdk_pixbuf_loader_close(loader.get(), &error)) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    } else {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      gdk_pixbuf_loader_close(loader.get(), nullptr);
      return std::unexpected("the window icon cannot be read: " + why);
    }
  }
  impl_->create_window();
  return std::nullopt;
}

int GtkApp::run() {
  if (!impl_->exited) g_main_loop_run(impl_->loop);
  return impl_->exit_code;
}

AppHandle& GtkApp::handle() {
  return *impl_;
}

bool GtkApp::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  bool timed_out = false;
  guint timer = g_timeout_add(
      static_cast<guint>(timeout.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

bool GtkApp::page_loaded() const {
  return impl_->loaded;
}

std::string GtkApp::page_uri() const {
  const char* uri = impl_->view ? webkit_web_view_get_uri(impl_->view) : nullptr;
  return uri ? uri : "";
}

std::expected<std::string, std::string> GtkApp::run_script(std::string_view body,
                                                           std::chrono::milliseconds timeout) {
  struct Outcome {
    bool done = false;
    std::expected<std::string, std::string> value = std::unexpected("the script did not finish");
  };
  auto outcome = std::make_shared<Outcome>();
  if (!impl_->view) return std::unexpected("there is no page");
  webkit_web_view_call_async_javascript_function(
      impl_->view, std::string(body).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<std::shared_ptr<Outcome>*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) {
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          (*out)->value = json ? std::string(json) : std::string("null");
          g_free(json);
          g_object_unref(value);
        } else {
          (*out)->value = std::unexpected(error ? error->message : "unknown error");
          g_clear_error(&error);
        }
        (*out)->done = true;
        delete out;
      },
      new std::shared_ptr<Outcome>(outcome));
  wait_until([&] { return outcome->done; }, timeout);
  return outcome->value;
}

bool GtkApp::save_snapshot(const std::filesystem::path& png, std::chrono::milliseconds timeout) {
  struct Outcome {
    bool done = false;
    bool saved = false;
    std::string file;
  };
  if (!impl_->view) return false;
  auto outcome = std::make_shared<Outcome>();
  outcome->file = png.string();
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<std::shared_ptr<Outcome>*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (surface) {
          (*out)->saved = cairo_surface_write_to_png(surface, (*out)->file.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
        }
        (*out)->done = true;
        delete out;
      },
      new std::shared_ptr<Outcome>(outcome));
  wait_until([&] { return outcome->done; }, timeout);
  return outcome->saved;
}

std::expected<int, std::string> run_app(AppBuilder builder, AppContext context,
                                        std::filesystem::path app_data_dir) {
  // Never destroyed: command tasks may still be running on their threads when the loop ends, and
  // they reach the application until the process is gone.
  auto* app = new GtkApp(std::move(builder), std::move(context), std::move(app_data_dir));
  auto started = app->start();
  if (!started) return std::unexpected(started.error());
  if (*started) return **started;
  return app->run();
}

}  // namespace marloch::shell::gtk
