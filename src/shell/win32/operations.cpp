// The shell's own window operations on Windows. Positions and sizes are in the monitor's physical
// pixels, as {"x", "y"} and {"width", "height"}.
#include <windows.h>

#include <shellscalingapi.h>
#include <shlobj.h>

#include <fmt/format.h>

#include "platform/known_folders.hpp"
#include "platform/utf8_path.hpp"
#include "platform/win32/wide.hpp"
#include "shell/win32/app_impl.hpp"

namespace marloch::shell::win32 {
namespace {

using nlohmann::json;

json point(long x, long y) {
  return {{"x", x}, {"y", y}};
}
json extent(long width, long height) {
  return {{"width", width}, {"height", height}};
}

// Describes one monitor. A null handle or a failed lookup gives JSON null, which the page reads as
// no monitor. The scale is the effective DPI over 96, so 144 DPI gives 1.5.
json monitor_json(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return nullptr;
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI, dpi_y = USER_DEFAULT_SCREEN_DPI;
  // The result is not checked: if the call leaves the values as they are, the 96 defaults give a
  // scale of 1.
  GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  const RECT& r = info.rcMonitor;
  // Size is right minus left, so a monitor 1920 wide placed left of the primary one spans -1920 to
  // 0.
  return {{"name", platform::win32::narrow(info.szDevice)},
          {"position", point(r.left, r.top)},
          {"size", extent(r.right - r.left, r.bottom - r.top)},
          {"scale_factor", dpi_x / double(USER_DEFAULT_SCREEN_DPI)}};
}

// The lambda captures nothing, so it converts to the plain callback the API needs. It appends each
// monitor to the vector passed as LPARAM, and TRUE keeps the enumeration going.
std::vector<HMONITOR> all_monitors() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

// The apps' theme of the player's settings (dark unless it says light).
bool dark_theme() {
  // light starts at 1, so when no value is read the answer is light; only a stored 0 gives dark.
  DWORD light = 1, size = sizeof light;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light == 0;
}

class WindowOperations final : public Plugin {
 public:
  explicit WindowOperations(Win32App::Impl& app) : app_(app) {}
  std::string_view area() const override { return "window"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle&, std::string_view op, const json& args, Responder& respond) override {
    // Until the main window exists, no operation is handled here.
    if (!app_.hwnd) return false;
    // start_dragging answers by itself; the comma expression then returns true.
    if (op == "start_dragging") return start_dragging(respond), true;
    auto answer = operation(op, args);
    // An op that operation() does not know goes unanswered here and is left to the caller.
    if (!answer) return false;
    respond(std::move(*answer));
    return true;
  }

 private:
  static Answer value(const json& v) { return script_json(v); }

  // The drag runs in the system's own loop until the button goes up, so it starts after the page's
  // message; and only while the primary button is still down: a request that comes late must not
  // start a drag that no release would end.
  void start_dragging(Responder& respond) {
    // With swapped buttons the primary button is the right one, so that key is the one tested.
    int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    // The high bit of GetAsyncKeyState is set while the key is down at this moment.
    if (!(GetAsyncKeyState(primary) & 0x8000)) {
      return respond(std::unexpected("the mouse button is no longer pressed where the drag began"));
    }
    // The page is answered before the drag begins, because the system's move loop runs until the
    // button is released.
    respond(value(nullptr));
    POINT cursor{};
    GetCursorPos(&cursor);
    // Releasing the capture and posting a caption click hands the drag to the system, as if the
    // title bar had been pressed at the cursor.
    ReleaseCapture();
    PostMessageW(app_.hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
  }

  // Reads the window's rectangles up front for the geometry queries. Queries return their value at
  // once, actions answer null at the end, and an unknown op gives nullopt.
  std::optional<Answer> operation(std::string_view op, const json& args) {
    HWND w = app_.hwnd;
    const WindowConfig& config = app_.context.main_window;
    auto style = [&](LONG_PTR flag) { return (GetWindowLongPtrW(w, GWL_STYLE) & flag) != 0; };
    RECT window{}, client{};
    GetWindowRect(w, &window);
    GetClientRect(w, &client);
    POINT origin{0, 0};
    // The client area's top-left corner in screen coordinates, which is the inner position.
    ClientToScreen(w, &origin);

    if (op == "minimize") {
      ShowWindow(w, SW_MINIMIZE);
    } else if (op == "close") {
      // Posted rather than sent, so the close runs after this call returns and goes through the
      // window's own WM_CLOSE handling.
      PostMessageW(w, WM_CLOSE, 0, 0);
    } else if (op == "toggle_maximize") {
      // Only a resizable window is maximised; this one keeps its size.
      if (config.resizable) ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
    } else if (op == "show") {
      (void)app_.main->show();
    } else if (op == "unminimize") {
      (void)app_.main->unminimize();
    } else if (op == "set_focus") {
      (void)app_.main->set_focus();
    } else if (op == "title") {
      // The configured title, not the window's current text.
      return value(config.title);
    } else if (op == "theme") {
      return value(dark_theme() ? "dark" : "light");
    } else if (op == "scale_factor") {
      // The window's DPI over 96, so 120 DPI gives 1.25.
      return value(GetDpiForWindow(w) / double(USER_DEFAULT_SCREEN_DPI));
    } else if (op == "inner_position") {
      return value(point(origin.x, origin.y));
    } else if (op == "outer_position") {
      return value(point(window.left, window.top));
    } else if (op == "inner_size") {
      // The client rectangle starts at 0,0, so its right and bottom are the width and the height.
      return value(extent(client.right, client.bottom));
    } else if (op == "outer_size") {
      return value(extent(window.right - window.left, window.bottom - window.top));
    } else if (op == "cursor_position") {
      POINT cursor{};
      GetCursorPos(&cursor);
      return value(point(cursor.x, cursor.y));
    } else if (op == "current_monitor") {
      return value(monitor_json(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)));
    } else if (op == "primary_monitor") {
      return value(monitor_json(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)));
    } else if (op == "available_monitors") {
      json monitors = json::array();
      for (HMONITOR monitor : all_monitors()) monitors.push_back(monitor_json(monitor));
      return value(monitors);
    } else if (op == "monitor_from_point") {
      auto x = args.find("x"), y = args.find("y");
      if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number())
        return std::unexpected("window.monitor_from_point needs numbers `x` and `y`");
      // Fractions are cut toward zero, so an x of 10.7 becomes 10.
      POINT at{static_cast<LONG>(x->get<double>()), static_cast<LONG>(y->get<double>())};
      // MONITOR_DEFAULTTONULL makes a point that lies on no monitor answer null.
      return value(monitor_json(MonitorFromPoint(at, MONITOR_DEFAULTTONULL)));
    } else if (op == "list") {
      // Only the main window exists, so the list holds its label alone.
      return value(json::array({config.label}));
    } else if (op == "is_fullscreen") {
      // Answered false without asking the window.
      return value(false);
    } else if (op == "is_minimized") {
      return value(static_cast<bool>(IsIconic(w)));
    } else if (op == "is_maximized") {
      return value(static_cast<bool>(IsZoomed(w)));
    } else if (op == "is_focused") {
      // Focused means being the foreground window right now.
      return value(GetForegroundWindow() == w);
    } else if (op == "is_decorated") {
      // Taken from the configuration, while resizable is read from the live WS_THICKFRAME style.
      return value(config.decorated);
    } else if (op == "is_resizable") {
      return value(style(WS_THICKFRAME));
    } else if (op == "is_maximizable" || op == "is_minimizable") {
      // The window's attributes: one that is not resizable keeps its size all the same.
      return value(true);
    } else if (op == "is_closable") {
      return value(true);
    } else if (op == "is_visible") {
      return value(static_cast<bool>(IsWindowVisible(w)));
    } else if (op == "is_enabled") {
      return value(static_cast<bool>(IsWindowEnabled(w)));
    } else if (op == "is_always_on_top") {
      // Topmost is an extended style, so it is read from GWL_EXSTYLE rather than through the style
      // helper.
      return value((GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    } else {
      return std::nullopt;
    }
    // Every action that falls through to here answers null once it is done.
    return value(nullptr);
  }

  Win32App::Impl& app_;
};

}  // namespace

std::unique_ptr<Plugin> window_operations(Win32App::Impl& app) {
  return std::make_unique<WindowOperations>(app);
}

// Maps the page's folder names to paths: shell known folders, the temp folder, or this
// application's own folders. An unknown name gives nullopt.
std::optional<std::filesystem::path> known_folder(std::string_view name, const Win32App::Impl& app) {
  auto shell_folder = [](REFKNOWNFOLDERID id) -> std::optional<std::filesystem::path> {
    PWSTR folder = nullptr;
    std::optional<std::filesystem::path> path;
    // A failed lookup leaves the optional empty. The buffer is freed either way, and CoTaskMemFree
    // accepts null.
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &folder))) path = std::filesystem::path(folder);
    CoTaskMemFree(folder);
    return path;
  };
  // The identifier is the subfolder of local app data used for appLocalData and appCache.
  const std::filesystem::path id = platform::path_from_utf8(app.context.identifier);
  if (name == "home") return shell_folder(FOLDERID_Profile);
  // config and data share the roaming folder, just as localData and cache share the local one.
  if (name == "config" || name == "data") return shell_folder(FOLDERID_RoamingAppData);
  if (name == "localData" || name == "cache") return platform::local_app_data_dir();
  if (name == "temp") {
    std::error_code unknown;
    // The error_code overload reports failure rather than throwing.
    auto temp = std::filesystem::temp_directory_path(unknown);
    return unknown ? std::nullopt : std::optional(temp);
  }
  // appData and appConfig are the data folder the application was started with, not a path built
  // from the identifier here.
  if (name == "appData" || name == "appConfig") return app.data_dir;
  if (name == "appLocalData" || name == "appCache") return platform::local_app_data_dir() / id;
  if (name == "desktop") return shell_folder(FOLDERID_Desktop);
  if (name == "document") return shell_folder(FOLDERID_Documents);
  if (name == "download") return shell_folder(FOLDERID_Downloads);
  if (name == "audio") return shell_folder(FOLDERID_Music);
  if (name == "picture") return shell_folder(FOLDERID_Pictures);
  if (name == "public") return shell_folder(FOLDERID_Public);
  if (name == "template") return shell_folder(FOLDERID_Templates);
  if (name == "video") return shell_folder(FOLDERID_Videos);
  return std::nullopt;  // "runtime" has no Windows folder
}

}  // namespace marloch::shell::win32
