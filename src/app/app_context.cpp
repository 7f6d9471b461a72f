/*
 * Builds the shell's application context for the launcher from its settings, the embedded page and
 * the window icon. It has one window, "main", which opens at 1100 by 650, centred and undecorated,
 * and cannot be resized. Its page may call only the shell operations listed in
 * main_window_grants(). The product name serves both as that window's title and as the context's
 * product name.
 */
#include "app/app_context.hpp"

namespace marloch::app {
namespace {

// The shell operations granted to the page in "main". Operations of the shell that are not listed
// (showing, focusing, unminimizing, moving or resizing the window among them) are refused.
std::vector<std::string> main_window_grants() {
  // Most window entries only query the window's state: its flags, position, size and monitors. The
  // ones that act are minimize, close, start_dragging and toggle_maximize. A fresh list is built
  // on each call and moved into the window's configuration.
  return {
      // window
      "window.minimize",
      "window.close",
      "window.start_dragging",
      "window.toggle_maximize",
      "window.title",
      "window.theme",
      "window.scale_factor",
      "window.inner_position",
      "window.outer_position",
      "window.inner_size",
      "window.outer_size",
      "window.cursor_position",
      "window.current_monitor",
      "window.primary_monitor",
      "window.available_monitors",
      "window.monitor_from_point",
      "window.list",
      "window.is_fullscreen",
      "window.is_minimized",
      "window.is_maximized",
      "window.is_focused",
      "window.is_decorated",
      "window.is_resizable",
      "window.is_maximizable",
      "window.is_minimizable",
      "window.is_closable",
      "window.is_visible",
      "window.is_enabled",
      "window.is_always_on_top",
      // application
      "app.version",
      "app.identifier",
      "app.shell_version",
      "app.bundle_type",
      "app.supports_multiple_windows",
      "app.add_listener",
      "app.remove_listener",
      // events
      "event.listen",
      "event.unlisten",
      "event.emit",
      "event.emit_to",
      // dialog, opener, store
      "dialog.open",
      "opener.open_url",
      "opener.reveal_item_in_dir",
      "store.load",
      "store.get",
      "store.set",
      "store.save",
      // web view
      "webview.list",
      "webview.position",
      "webview.size",
      "webview.toggle_devtools",
      // the shell's default read-and-build sets
      "path.basename",
      "path.dirname",
      "path.extname",
      "path.is_absolute",
      "path.join",
      "path.normalize",
      "path.resolve",
      "path.resolve_directory",
      "image.new",
      "image.from_bytes",
      "image.from_path",
      "image.rgba",
      "image.size",
      "menu.new",
      "menu.append",
      "menu.prepend",
      "menu.insert",
      "menu.remove",
      "menu.remove_at",
      "menu.items",
      "menu.get",
      "menu.popup",
      "menu.set_as_app_menu",
      "menu.set_as_window_menu",
      "menu.text",
      "menu.set_text",
      "menu.is_enabled",
      "menu.set_enabled",
      "menu.set_accelerator",
      "menu.is_checked",
      "menu.set_checked",
      "menu.set_icon",
      "tray.get_by_id",
      "tray.remove_by_id",
      "tray.set_icon",
      "tray.set_menu",
      "tray.set_title",
      "tray.set_tooltip",
      "tray.set_visible",
      "resources.close",
  };
}

}  // namespace

// window_icon_png is a span, so the context keeps no copy of the icon's bytes. Those bytes must
// stay valid for as long as the context is used.
shell::AppContext app_context(const Settings& settings, shell::AssetTable page,
                              std::span<const unsigned char> window_icon_png) {
  // The window is undecorated, so the shell draws no frame or title bar for it. Dragging,
  // minimizing and closing reach the window only through the granted window.start_dragging,
  // window.minimize and window.close.
  shell::WindowConfig main{
      .label = "main",
      .entry = "index.html",
      .title = settings.product_name,
      .width = 1100,
      .height = 650,
      .centered = true,
      .resizable = false,
      .decorated = false,
      .visible = true,
      .focused = true,
      // The page's own dark background: no light frame shows before its first paint.
      .background = 0x0e0e1a,
      .granted = main_window_grants(),
  };
  // settings.product_name is copied twice, once as the window title and once as the context's
  // product name, so the two start out equal. The window configuration is moved in.
  return shell::AppContext{
      .product_name = settings.product_name,
      .version = settings.version,
      .identifier = settings.identifier,
      .main_window = std::move(main),
      .page = page,
      .window_icon_png = window_icon_png,
  };
}

}  // namespace marloch::app
