#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/win32/wide.hpp"
#include "platform/windows_command_line.hpp"

namespace marloch::platform {
namespace {

bool holds_nul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

// Closes the handles CreateProcessW gives back: nobody waits for the program.
struct ProcessHandles {
  PROCESS_INFORMATION info{};
  ~ProcessHandles() {
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
  }
};

}  // namespace

std::expected<void, std::string> start_process(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const std::optional<std::filesystem::path>& working_dir) {
  auto name = system_path(program);
  if (!name) return std::unexpected(name.error().description());
  // The command line ends at a NUL: an argument holding one would be cut short.
  if (std::ranges::any_of(arguments, holds_nul))
    return std::unexpected(OsError::from_errno(ERROR_INVALID_PARAMETER).description());
  std::optional<std::wstring> folder;
  if (working_dir) {
    auto dir = system_path(*working_dir);
    if (!dir) return std::unexpected(dir.error().description());
    folder = *dir;
  }
  // The program is found from our folder, not from the working folder the child starts in, and
  // exactly at its path: no search, no ".exe" appended.
  std::error_code ec;
  const std::filesystem::path executable = std::filesystem::absolute(program, ec);
  if (ec) return std::unexpected(OsError::from_errno(ERROR_INVALID_NAME).description());
  std::wstring command_line = win32::wide(windows_command_line(path_text(program), arguments));

  // Our standard handles go to the child as they are; no other handle of ours is inheritable.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  ProcessHandles process;
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, folder ? folder->c_str() : nullptr, &startup,
                      &process.info)) {
    return std::unexpected(OsError::last().description());
  }
  return {};
}

}  // namespace marloch::platform
