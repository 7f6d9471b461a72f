// The shell's own operations that need GTK: the area "window", and the known folders of "path". Positions and
// sizes are in the screen's physical pixels, as {"x", "y"} and {"width", "height"}.
#include "shell/gtk/app_impl.hpp"

#include <optional>

#include <fmt/format.h>

namespace marloch::shell::gtk {
namespace {

using nlohmann::json;

// Builds the {"x", "y"} object that every position answer in this file uses; callers pass values
// already in physical pixels.
json point(int x, int y) {
  return {{"x", x}, {"y", y}};
}
json extent(int width, int height) {
  return {{"width", width}, {"height", height}};
}

// A null monitor answers JSON null. GDK's geometry is in logical pixels, so it is multiplied by
// the monitor's integer scale factor. For example, a 1920x1080 geometry at scale 2 reports the
// size 3840x2160. The name is the monitor's model, or null when GDK has none.
json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", point(r.x * scale, r.y * scale)},
          {"size", extent(r.width * scale, r.height * scale)},
          {"scale_factor", scale}};
}

// Gives the value only when the key is present and holds a JSON number. A missing key and a
// non-number such as the string "12" both give nullopt, so callers treat them the same.
std::optional<double> number(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

class WindowOperations final : public Plugin {
 public:
  explicit WindowOperations(GtkApp::Impl& app) : app_(app) {}
  std::string_view area() const override { return "window"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  // Returns false without responding when there is no main window or the op is unknown. Otherwise
  // it responds exactly once and returns true.
  bool call(AppHandle&, std::string_view op, const json& args, Responder& respond) override {
    std::optional<Answer> answer;
    if (app_.main) answer = window_operation(op, args);
    if (!answer) return false;
    respond(std::move(*answer));
    return true;
  }

 private:
  static Answer value(const json& v) { return script_json(v); }

  // Returns nullopt only for an unknown op. Queries return their value or an error text. Actions
  // that produce nothing fall through to the null answer at the end.
  std::optional<Answer> window_operation(std::string_view op, const json& args) {
    GtkWindow* w = app_.main->gtk();
    GtkWidget* widget = GTK_WIDGET(w);
    // This is null while the widget has no GdkWindow. Every branch that reads it checks first, and
    // state() then reports false.
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // The widget's integer scale factor turns GDK's logical coordinates into physical pixels in
    // each answer below.
    const int scale = gtk_widget_get_scale_factor(widget);
    auto state = [&](GdkWindowState flag) { return gdk && (gdk_window_get_state(gdk) & flag) != 0; };
    GdkDisplay* display = gtk_widget_get_display(widget);

    if (op == "minimize") {
      gtk_window_iconify(w);
    } else if (op == "close") {
      gtk_window_close(w);
    } else if (op == "start_dragging") {
      // A missing or non-numeric x or y gets the same error as a drag that begin_from_press
      // refuses.
      auto x = number(args, "x"), y = number(args, "y");
      if (!x || !y || !app_.window_drag.begin_from_press(w, *x, *y, app_.css_scale))
        return std::unexpected("the mouse button is no longer pressed where the drag began");
    } else if (op == "toggle_maximize") {
      // Only a resizable window is maximised; this one keeps its size.
      if (gtk_window_get_resizable(w)) {
        // Without a GdkWindow the state reads as not maximised, so the window is maximised.
        state(GDK_WINDOW_STATE_MAXIMIZED) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
      }
    } else if (op == "show") {
      (void)app_.main->show();
    } else if (op == "unminimize") {
      (void)app_.main->unminimize();
    } else if (op == "set_focus") {
      (void)app_.main->set_focus();
    } else if (op == "title") {
      const char* title = gtk_window_get_title(w);
      // A window with no title answers the empty string rather than null.
      return value(title ? title : "");
    } else if (op == "theme") {
      gboolean dark = FALSE;
      // Only GTK's prefer-dark-theme setting decides the answer: false, or an unreadable setting,
      // gives "light".
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return value(dark ? "dark" : "light");
    } else if (op == "scale_factor") {
      // Combines the integer widget scale with the fractional css_scale. For example, scale 1 with
      // css_scale 1.25 answers 1.25.
      return value(scale * app_.css_scale);
    } else if (op == "inner_position" || op == "outer_position" || op == "inner_size" || op == "outer_size") {
      // All four geometry queries answer null until the window has a GdkWindow.
      if (!gdk) return value(nullptr);
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk, &frame);
      int x = 0, y = 0;
      // The origin is the client area's top-left in root coordinates, while the frame extents
      // include the decorations. For example, origin (100, 50) at scale 2 answers inner_position
      // {200, 100}.
      gdk_window_get_origin(gdk, &x, &y);
      if (op == "inner_position") return value(point(x * scale, y * scale));
      if (op == "outer_position") return value(point(frame.x * scale, frame.y * scale));
      if (op == "inner_size")
        return value(extent(gdk_window_get_width(gdk) * scale, gdk_window_get_height(gdk) * scale));
      // The only op left here is outer_size: the frame's size, decorations included.
      return value(extent(frame.width * scale, frame.height * scale));
    } else if (op == "cursor_position") {
      int x = 0, y = 0;
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      // The pointer is read against the root window, so these are screen coordinates. They are
      // scaled by this window's factor, not by the factor of the monitor under the pointer.
      gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, nullptr);
      return value(point(x * scale, y * scale));
    } else if (op == "current_monitor") {
      // Until the window is realised there is no window to place, and the answer is null.
      return value(monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr));
    } else if (op == "primary_monitor") {
      return value(monitor_json(gdk_display_get_primary_monitor(display)));
    } else if (op == "available_monitors" || op == "monitor_from_point") {
      auto x = number(args, "x"), y = number(args, "y");
      // available_monitors ignores x and y, while monitor_from_point needs both as numbers.
      if (op == "monitor_from_point" && (!x || !y))
        return std::unexpected("window.monitor_from_point needs numbers `x` and `y`");
      json monitors = json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        json m = monitor_json(monitor);
        if (op == "available_monitors") {
          monitors.push_back(std::move(m));
          continue;
        }
        // The monitor's bounds are read back from monitor_json in physical pixels, the same units
        // as the point. The test is half-open: with a first monitor spanning x 0 to 1920, the
        // point x = 1920 belongs to the next monitor.
        int left = m["position"]["x"], top = m["position"]["y"];
        int width = m["size"]["width"], height = m["size"]["height"];
        if (*x >= left && *x < left + width && *y >= top && *y < top + height) return value(m);
      }
      // When no monitor contains the point, monitor_from_point answers null.
      return value(op == "available_monitors" ? monitors : json(nullptr));
    } else if (op == "list") {
      // There is only the main window, so the list holds its one label.
      return value(json::array({app_.context.main_window.label}));
    } else if (op == "is_fullscreen") {
      return value(state(GDK_WINDOW_STATE_FULLSCREEN));
    } else if (op == "is_minimized") {
      return value(state(GDK_WINDOW_STATE_ICONIFIED));
    } else if (op == "is_maximized") {
      return value(state(GDK_WINDOW_STATE_MAXIMIZED));
    } else if (op == "is_focused") {
      return value(static_cast<bool>(gtk_window_is_active(w)));
    } else if (op == "is_decorated") {
      return value(static_cast<bool>(gtk_window_get_decorated(w)));
    } else if (op == "is_resizable") {
      return value(static_cast<bool>(gtk_window_get_resizable(w)));
    } else if (op == "is_maximizable" || op == "is_minimizable") {
      // The window's attributes: one that is not resizable keeps its size all the same.
      return value(true);
    } else if (op == "is_closable") {
      return value(static_cast<bool>(gtk_window_get_deletable(w)));
    } else if (op == "is_visible") {
      return value(static_cast<bool>(gtk_widget_get_visible(widget)));
    } else if (op == "is_enabled") {
      return value(static_cast<bool>(gtk_widget_get_sensitive(widget)));
    } else if (op == "is_always_on_top") {
      return value(state(GDK_WINDOW_STATE_ABOVE));
    } else {
      // An unknown op gives nullopt, so call() returns false and sends no answer.
      return std::nullopt;
    }
    // Actions answer null once they have been carried out.
    return value(nullptr);
  }

  GtkApp::Impl& app_;
};

}  // namespace

// The plugin holds a reference to app, so app must outlive the returned plugin.
std::unique_ptr<Plugin> window_operations(GtkApp::Impl& app) {
  return std::make_unique<WindowOperations>(app);
}

// The known folders by name; the application's own ones lie under the identifier.
std::optional<std::filesystem::path> known_folder(std::string_view name, const GtkApp::Impl& app) {
  // The identifier names the application's own subfolders of GLib's data and cache folders.
  const std::string& id = app.context.identifier;
  auto special = [](GUserDirectory d) -> std::optional<std::filesystem::path> {
    const char* dir = g_get_user_special_dir(d);
    // GLib returns null for a special folder the user has not configured, and the answer is then
    // nullopt.
    return dir ? std::optional<std::filesystem::path>(dir) : std::nullopt;
  };
  if (name == "home") return g_get_home_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "data" || name == "localData") return g_get_user_data_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  // appData and appConfig share one folder, app.data_dir. appLocalData and appCache are kept apart
  // from it.
  if (name == "appData" || name == "appConfig") return app.data_dir;
  if (name == "appLocalData") return std::filesystem::path(g_get_user_data_dir()) / id;
  if (name == "appCache") return std::filesystem::path(g_get_user_cache_dir()) / id;
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  // Any other name, including an empty one, gives nullopt.
  return std::nullopt;
}

}  // namespace marloch::shell::gtk
