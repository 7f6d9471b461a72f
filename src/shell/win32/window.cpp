// The window "main": frameless with the system's shadow, its size in the monitor's pixels, its icons,
// and the message-only window through which other threads hand work to the UI thread.
#include <windows.h>

#include <dwmapi.h>
#include <shellscalingapi.h>

#include "platform/win32/wide.hpp"
#include "shell/win32/app_impl.hpp"

namespace marloch::shell::win32 {
namespace {

constexpr const wchar_t* window_class = L"MarlochLauncherWindow";
constexpr const wchar_t* dispatcher_class = L"MarlochLauncherDispatcher";

UINT monitor_dpi(HMONITOR monitor) {
  UINT x = USER_DEFAULT_SCREEN_DPI, y = USER_DEFAULT_SCREEN_DPI;
  if (GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) != S_OK) return USER_DEFAULT_SCREEN_DPI;
  return x;
}

LRESULT CALLBACK main_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* app = reinterpret_cast<Win32App::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!app) return DefWindowProcW(window, message, wparam, lparam);
  return app->window_message(window, message, wparam, lparam);
}

LRESULT CALLBACK dispatcher_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* app = reinterpret_cast<Win32App::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (app && message == run_tasks_message) {
    app->run_tasks();
    return 0;
  }
  if (app && message == deliver_events_message) {
    app->deliver_events();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The window icon from its PNG (the system reads PNG icon images since Windows Vista).
HICON icon_from_png(std::span<const unsigned char> png, int size) {
  if (png.empty()) return nullptr;
  return CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE,
                                  0x00030000, size, size, LR_DEFAULTCOLOR);
}

}  // namespace

std::optional<MonitorSize> monitor_size(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return MonitorSize{static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
                     static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)};
}

WindowResult MainWindow::show() {
  return app_.on_ui_wait([this] {
    ShowWindow(hwnd_, SW_SHOW);
    return WindowResult();
  });
}

WindowResult MainWindow::unminimize() {
  return app_.on_ui_wait([this] {
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return WindowResult();
  });
}

WindowResult MainWindow::set_focus() {
  return app_.on_ui_wait([this]() -> WindowResult {
    if (!SetForegroundWindow(hwnd_)) return std::unexpected("the system kept the window in the background");
    SetFocus(hwnd_);
    return {};
  });
}

MonitorQuery MainWindow::current_monitor() {
  return app_.on_ui_wait(
      [this]() -> MonitorQuery { return monitor_size(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST)); });
}

void Win32App::Impl::create_windows() {
  const WindowConfig& config = context.main_window;
  HINSTANCE instance = GetModuleHandleW(nullptr);

  WNDCLASSEXW dispatch{};
  dispatch.cbSize = sizeof dispatch;
  dispatch.lpfnWndProc = dispatcher_procedure;
  dispatch.hInstance = instance;
  dispatch.lpszClassName = dispatcher_class;
  RegisterClassExW(&dispatch);
  dispatcher =
      CreateWindowExW(0, dispatcher_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  {
    std::lock_guard lock(tasks_mutex);
    if (dispatcher && !tasks.empty()) PostMessageW(dispatcher, run_tasks_message, 0, 0);
  }

  HMONITOR monitor = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const UINT dpi = monitor_dpi(monitor);
  if (config.background) {
    std::uint32_t rgb = *config.background;
    // The class's brush paints every frame before the web view's first.
    background = CreateSolidBrush(RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff));
  }
  // The program's icon resource holds every size; the window icon's picture comes first for the large one.
  auto program_icon = [&](int metric) {
    int size = GetSystemMetricsForDpi(metric, dpi);
    return static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
  };
  big_icon = icon_from_png(context.window_icon_png, GetSystemMetricsForDpi(SM_CXICON, dpi));
  if (!big_icon) big_icon = program_icon(SM_CXICON);
  small_icon = program_icon(SM_CXSMICON);
  WNDCLASSEXW main_class{};
  main_class.cbSize = sizeof main_class;
  main_class.style = CS_HREDRAW | CS_VREDRAW;
  main_class.lpfnWndProc = main_procedure;
  main_class.hInstance = instance;
  main_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  main_class.hbrBackground = background ? background : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  main_class.hIcon = big_icon;
  main_class.hIconSm = small_icon;
  main_class.lpszClassName = window_class;
  RegisterClassExW(&main_class);

  // A caption and a system menu without a frame keep what the system gives a window (its shadow, its
  // taskbar button and menu, minimizing); the frameless window has no maximize box unless resizable.
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  if (config.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  const int width = MulDiv(config.width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  const int height = MulDiv(config.height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
  RECT bounds{0, 0, width, height};
  if (config.decorated) AdjustWindowRectExForDpi(&bounds, style, FALSE, WS_EX_APPWINDOW, dpi);
  const int outer_width = bounds.right - bounds.left;
  const int outer_height = bounds.bottom - bounds.top;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (config.centered && GetMonitorInfoW(monitor, &info)) {
    x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - outer_width) / 2;
    y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - outer_height) / 2;
  }
  hwnd = CreateWindowExW(WS_EX_APPWINDOW, window_class, platform::win32::wide(config.title).c_str(), style, x,
                         y, outer_width, outer_height, nullptr, nullptr, instance, this);
  if (!hwnd) return;
  if (!config.decorated) {
    // The whole window is the page; a frame one pixel into it brings back the system's shadow.
    MARGINS shadow{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(hwnd, &shadow);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  if (big_icon) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  if (small_icon) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  main = std::make_unique<MainWindow>(*this, hwnd);
  if (config.visible) {
    ShowWindow(hwnd, config.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (config.focused) SetForegroundWindow(hwnd);
    UpdateWindow(hwnd);
  }
}

void Win32App::Impl::fit_web_view() {
  if (!controller || !hwnd) return;
  RECT client;
  GetClientRect(hwnd, &client);
  controller->put_Bounds(client);
}

LRESULT Win32App::Impl::window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const WindowConfig& config = context.main_window;
  switch (message) {
    case WM_NCCALCSIZE:
      // No frame: the client area is the whole window.
      if (wparam && !config.decorated) return 0;
      break;
    case WM_NCACTIVATE:
      // Nothing of a frame to repaint as the window (de)activates.
      if (!config.decorated) return DefWindowProcW(window, message, wparam, -1);
      break;
    case WM_SYSCOMMAND: {
      // A window that is not resizable keeps its size: from the keyboard's system menu too.
      UINT command = static_cast<UINT>(wparam & 0xFFF0);
      if (!config.resizable && (command == SC_MAXIMIZE || command == SC_SIZE)) return 0;
      break;
    }
    case WM_NCLBUTTONDBLCLK:
      // A double-click on a drag region (the caption of a drag) leaves the size as it is.
      if (!config.resizable && wparam == HTCAPTION) return 0;
      break;
    case WM_SIZE:
      if (controller) {
        // A minimized window draws nothing.
        controller->put_IsVisible(wparam != SIZE_MINIMIZED);
        fit_web_view();
      }
      return 0;
    case WM_MOVE:
      if (controller) controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the same logical size there.
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_DESTROY:
      main.reset();
      if (controller) controller->Close();
      controller.Reset();
      view.Reset();
      hwnd = nullptr;
      exited = true;
      PostQuitMessage(exit_code);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace marloch::shell::win32
