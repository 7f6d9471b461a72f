// Looks at the launcher's window from inside wine, as Windows sees it: one JSON line with its
// rectangles, styles and state; "minimize" minimizes it first. "hold-pipe" instead connects to the
// running launcher's single-instance pipe and writes nothing, as a later start that hangs would:
// it says {"held":true} once connected and holds the pipe until it is killed.
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "platform/known_folders.hpp"
#include "settings/settings.hpp"
#include "shell/win32/plugins.hpp"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "hold-pipe") {
    const std::string identifier = marloch::built_in_settings().identifier;
    const std::wstring name = marloch::shell::win32::single_instance_pipe_name(
        marloch::platform::app_data_dir(identifier), identifier);
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    std::printf("{\"held\":%s}\n", pipe != INVALID_HANDLE_VALUE ? "true" : "false");
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HWND window = FindWindowW(L"MarlochLauncherWindow", nullptr);
  if (!window) {
    std::printf("{\"found\":false}\n");
    return 0;
  }
  if (argc > 1 && std::string_view(argv[1]) == "minimize") ShowWindow(window, SW_MINIMIZE);
  RECT outer, inner;
  GetWindowRect(window, &outer);
  GetClientRect(window, &inner);
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(monitor, &info);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  auto style = static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE));
  auto ex_style = static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  std::printf(
      "{\"found\":true,\"outer\":[%ld,%ld,%ld,%ld],\"inner\":[%ld,%ld],\"work\":[%ld,%ld,%ld,%ld],"
      "\"style\":%lu,\"ex_style\":%lu,\"iconic\":%s,\"visible\":%s,\"foreground\":%s,\"dpi\":%u,"
      "\"title_length\":%d,\"owner\":%s}\n",
      outer.left, outer.top, outer.right, outer.bottom, inner.right, inner.bottom, info.rcWork.left,
      info.rcWork.top, info.rcWork.right, info.rcWork.bottom, style, ex_style,
      IsIconic(window) ? "true" : "false", IsWindowVisible(window) ? "true" : "false",
      GetForegroundWindow() == window ? "true" : "false", GetDpiForWindow(window),
      GetWindowTextLengthW(window), GetWindow(window, GW_OWNER) ? "true" : "false");
  return 0;
}
