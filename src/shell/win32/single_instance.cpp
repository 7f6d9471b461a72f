// One launcher per application data folder, so that no two ever share the settings, the stat cache or
// the game folder. The first start holds a named mutex for the life of its process and serves a named
// pipe; both names come from the data folder. A later start finds the mutex taken, lets the first
// take the foreground (only the process the player just started may give it away), writes its command
// line and working folder as one JSON text to the pipe and ends.
#include <windows.h>

#include <shellapi.h>

#include <cwctype>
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

std::string system_error(DWORD code) {
  auto c = static_cast<std::int32_t>(code);
  return platform::win32::error_description(c, platform::win32::system_message(c));
}

// The names' common part: the identifier and a hash of the data folder (case does not tell Windows
// folders apart).
std::wstring instance_key(const std::filesystem::path& data_dir, const std::string& identifier) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folder's UTF-16 units
  for (wchar_t c : data_dir.lexically_normal().native()) hash = (hash ^ std::towlower(c)) * 1099511628211ull;
  return wide(identifier) + wide(fmt::format("-{:016x}", hash));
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
    std::wstring key = instance_key(dir, context.identifier);
    std::wstring mutex_name = L"Local\\" + key;
    pipe_name_ = L"\\\\.\\pipe\\" + key;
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
    // The first instance may be starting still: its pipe comes a moment after its mutex.
    for (int attempt = 0; attempt < 100; ++attempt) {
      HANDLE pipe = CreateFileW(pipe_name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_PIPE_BUSY) {
          WaitNamedPipeW(pipe_name_.c_str(), 100);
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
      HANDLE pipe =
          CreateNamedPipeW(pipe_name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                           64 * 1024, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) return;
      std::string text;
      if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        char buffer[4096];
        DWORD read = 0;
        while (text.size() < max_message && ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) &&
               read > 0) {
          text.append(buffer, read);
        }
      }
      DisconnectNamedPipe(pipe);
      CloseHandle(pipe);
      app.on_ui([this, &app, start = read_second_start(text)] { callback_(app, start.args, start.cwd); });
    }
  }

  SecondInstanceCallback callback_;
  std::wstring pipe_name_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstance>(std::move(on_second_instance));
}

}  // namespace marloch::shell::win32
