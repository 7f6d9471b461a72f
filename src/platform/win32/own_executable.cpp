#include "platform/own_executable.hpp"

#include <windows.h>

#include <string>

#include "platform/win32/wide.hpp"
#include "platform/windows_command_line.hpp"

namespace marloch::platform {

std::expected<std::filesystem::path, OsError> own_executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(OsError::last());
    // A cut-off name fills the whole buffer.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::uint64_t own_process_id() {
  return GetCurrentProcessId();
}

std::vector<std::string> own_arguments(int, char**) {
  // The C runtime's argv went through the ANSI code page; the wide command line holds every character.
  std::vector<std::string> arguments = split_windows_command_line(win32::narrow(GetCommandLineW()));
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

}  // namespace marloch::platform
