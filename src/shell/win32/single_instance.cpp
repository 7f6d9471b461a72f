// One launcher per application data folder, so that no two ever share the settings, the stat cache or
// the game folder. The first start holds a named mutex for the life of its process and serves a named
// pipe; both names come from the data folder. A later start finds the mutex taken, lets the first
// take the foreground (only the process the player just started may give it away), writes its command
// line and working folder as one JSON text to the pipe and ends. The pipe serves one start at a time,
// each for at most 10 s, so that a client that connects and never writes holds no later start back.
#include <windows.h>

#include <shellapi.h>

#include <cwctype>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/win32/error_text.hpp"
#include "platform/win32/wide.hpp"
#include "shell/second_start.hpp"
#include "shell/win32/app_impl.hpp"
#include "shell/win32/plugins.hpp"

namespace marloch::shell::win32 {
namespace {

using platform::win32::narrow;
using platform::win32::wide;

constexpr DWORD max_message = 1 << 20;
constexpr ULONGLONG connection_ms = 10'000;

std::string system_error(DWORD code) {
  auto c = static_cast<std::int32_t>(code);
  return platform::win32::error_description(c, platform::win32::system_message(c));
}

// The names' common part: the identifier and a hash of the data folder (case does not tell Windows
// folders apart).
std::wstring instance_key(const std::filesystem::path& data_dir, std::string_view identifier) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folder's UTF-16 units
  const std::filesystem::path folder = data_dir.lexically_normal();  // outlives the loop over its text
  for (wchar_t c : folder.native()) hash = (hash ^ std::towlower(c)) * 1099511628211ull;
  return wide(identifier) + wide(fmt::format("-{:016x}", hash));
}

// Ends an overlapped operation on the pipe within `wait` ms: 0, or why it did not complete
// (ERROR_TIMEOUT when the time ran out; the operation is cancelled then).
DWORD finish(HANDLE pipe, OVERLAPPED& io, DWORD wait, DWORD& transferred) {
  if (WaitForSingleObject(io.hEvent, wait) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &io);
    GetOverlappedResult(pipe, &io, &transferred, TRUE);
    return ERROR_TIMEOUT;
  }
  return GetOverlappedResult(pipe, &io, &transferred, FALSE) ? 0 : GetLastError();
}

// The next later start's message, read until its writer closes the pipe. Nothing when the message is
// longer than max_message or not whole within connection_ms of the connection.
std::optional<std::string> next_message(HANDLE pipe) {
  OVERLAPPED io{};
  io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!io.hEvent) return std::nullopt;
  std::unique_ptr<void, decltype(&CloseHandle)> event(io.hEvent, CloseHandle);
  DWORD transferred = 0;
  if (!ConnectNamedPipe(pipe, &io)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      if (finish(pipe, io, INFINITE, transferred) != 0) return std::nullopt;
    } else if (error != ERROR_PIPE_CONNECTED) {
      return std::nullopt;
    }
  }
  const ULONGLONG deadline = GetTickCount64() + connection_ms;
  std::string text;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    DWORD error = ReadFile(pipe, buffer, sizeof buffer, &read, &io) ? 0 : GetLastError();
    if (error == ERROR_IO_PENDING) {
      const ULONGLONG now = GetTickCount64();
      error = finish(pipe, io, now < deadline ? static_cast<DWORD>(deadline - now) : 0, read);
    }
    if (error == ERROR_BROKEN_PIPE || (error == 0 && read == 0)) return text;  // the writer is done
    if (error != 0) return std::nullopt;
    text.append(buffer, read);
    if (text.size() > max_message) return std::nullopt;
  }
}

std::vector<std::string> own_command_line() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; args && i < count; ++i) out.push_back(narrow(args[i]));
  LocalFree(args);
  return out;
}

std::string current_folder() {
  std::wstring folder(MAX_PATH, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  if (length > folder.size()) {
    folder.resize(length);
    length = GetCurrentDirectoryW(length, folder.data());
  }
  folder.resize(length);
  return narrow(folder);
}

class SingleInstance final : public Plugin {
 public:
  explicit SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  // The mutex stays held until the process ends; the pipe's thread ends with it.

  std::string_view area() const override { return "single_instance"; }
  bool call(AppHandle&, std::string_view, const nlohmann::json&, Responder&) override { return false; }

  InitResult init(AppHandle& app, const AppContext& context) override {
    std::filesystem::path dir = app.app_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("cannot create the data folder: {}", ec.message()));
    std::wstring mutex_name = L"Local\\" + instance_key(dir, context.identifier);
    pipe_name_ = single_instance_pipe_name(dir, context.identifier);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (!mutex) return std::unexpected("cannot create the instance lock: " + system_error(GetLastError()));
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(mutex);
      hand_over();
      return 0;
    }
    auto* impl = dynamic_cast<Win32App::Impl*>(&app);
    if (!impl) return std::unexpected("the single-instance plugin needs the Win32 application");
    std::thread([this, impl] { serve(*impl); }).detach();
    return std::nullopt;
  }

 private:
  void hand_over() const {
    nlohmann::json message = {{"args", own_command_line()}, {"cwd", current_folder()}};
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The first instance may be starting still (its pipe comes a moment after its mutex), or reading
    // another start, which it does for connection_ms at most.
    const ULONGLONG deadline = GetTickCount64() + 2 * connection_ms;
    while (GetTickCount64() < deadline) {
      HANDLE pipe = CreateFileW(pipe_name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_PIPE_BUSY) {
          WaitNamedPipeW(pipe_name_.c_str(), 1000);
        } else {
          Sleep(50);
        }
        continue;
      }
      ULONG first = 0;
      if (GetNamedPipeServerProcessId(pipe, &first)) AllowSetForegroundWindow(first);
      DWORD written = 0;
      WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      CloseHandle(pipe);
      return;
    }
  }

  // One later start at a time. The first pipe instance must be ours: a name another process took
  // first ends the service (the mutex still keeps a second launcher from running).
  void serve(Win32App::Impl& app) const {
    for (;;) {
      HANDLE pipe = CreateNamedPipeW(
          pipe_name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0,
          nullptr);
      if (pipe == INVALID_HANDLE_VALUE) return;
      std::optional<std::string> text = next_message(pipe);
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      if (!text) continue;
      app.on_ui([this, &app, start = read_second_start(*text)] { callback_(app, start.args, start.cwd); });
    }
  }

  SecondInstanceCallback callback_;
  std::wstring pipe_name_;
};

}  // namespace

std::wstring single_instance_pipe_name(const std::filesystem::path& data_dir, std::string_view identifier) {
  return L"\\\\.\\pipe\\" + instance_key(data_dir, identifier);
}

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstance>(std::move(on_second_instance));
}

}  // namespace marloch::shell::win32
