#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Our standard handle `which` when a child can inherit it, else none. Before Windows 8 a console
// handle is a pseudo handle (its two low bits set) that a handle list refuses, which would fail the
// start; a console program reaches its console without it.
HANDLE inheritable_standard_handle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD flags = 0;
  const bool inheritable = handle && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) &&
                           (flags & HANDLE_FLAG_INHERIT);
  const bool console_pseudo_handle =
      (reinterpret_cast<std::uintptr_t>(handle) & 3) == 3 && GetFileType(handle) == FILE_TYPE_CHAR;
  return inheritable && !console_pseudo_handle ? handle : nullptr;
}

// The attribute list that names the only handles a child inherits.
class ProcThreadAttributes {
 public:
  ProcThreadAttributes() = default;
  ProcThreadAttributes(const ProcThreadAttributes&) = delete;
  ProcThreadAttributes& operator=(const ProcThreadAttributes&) = delete;
  ~ProcThreadAttributes() {
    if (initialised_) DeleteProcThreadAttributeList(list());
  }

  // `handles` must outlive the start.
  bool hand_down(const std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    initialised_ = InitializeProcThreadAttributeList(list(), 1, 0, &size);
    return initialised_ && UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                     const_cast<HANDLE*>(handles.data()),
                                                     handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  std::vector<std::byte> buffer_;
  bool initialised_ = false;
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

  // Only our standard handles go to the child, and only those that can be inherited: any other
  // handle another thread has open at this moment stays ours, however it was made (Winsock makes
  // every socket inheritable).
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.hStdInput = inheritable_standard_handle(STD_INPUT_HANDLE);
  startup.StartupInfo.hStdOutput = inheritable_standard_handle(STD_OUTPUT_HANDLE);
  startup.StartupInfo.hStdError = inheritable_standard_handle(STD_ERROR_HANDLE);
  std::vector<HANDLE> inherited;  // each once: one handle may serve as two
  for (HANDLE handle :
       {startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput, startup.StartupInfo.hStdError})
    if (handle && std::ranges::find(inherited, handle) == inherited.end()) inherited.push_back(handle);
  ProcThreadAttributes attributes;
  DWORD creation = CREATE_UNICODE_ENVIRONMENT;
  if (!inherited.empty()) {
    if (!attributes.hand_down(inherited)) return std::unexpected(OsError::last().description());
    startup.lpAttributeList = attributes.list();
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    creation |= EXTENDED_STARTUPINFO_PRESENT;
  }
  ProcessHandles process;
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(), creation,
                      nullptr, folder ? folder->c_str() : nullptr, &startup.StartupInfo, &process.info)) {
    return std::unexpected(OsError::last().description());
  }
  return {};
}

}  // namespace marloch::platform
