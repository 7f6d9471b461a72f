// The real system: the WebView2 loader beside the program, and the message box.
#include <fmt/format.h>

#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"
#include "platform/win32/error_text.hpp"
#include "platform/win32/wide.hpp"
#include "shell/win32/app_impl.hpp"

namespace marloch::shell::win32 {
namespace {

using CreateWithOptions =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Starts the asynchronous creation of the environment. The runtime reports the outcome through
// `done`; only a failure of the call itself is returned here.
std::expected<void, std::string> create_environment(
    const std::wstring& user_data_folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // The loader that ships beside the program, never one found on the search path.
  static const std::expected<CreateWithOptions, std::string> create =
      []() -> std::expected<CreateWithOptions, std::string> {
    auto program = platform::own_executable_path();
    if (!program) return std::unexpected("the program's own folder is unknown");
    std::filesystem::path dll = program->parent_path() / L"WebView2Loader.dll";
    // These flags limit the search to the DLL's own folder and System32, so neither the current
    // folder nor PATH supplies the loader or its dependencies.
    HMODULE loader =
        LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader) {
      auto code = static_cast<std::int32_t>(GetLastError());
      return std::unexpected(
          fmt::format("the WebView2 loader {} cannot be loaded: {}", platform::path_text(dll),
                      platform::win32::error_description(code, platform::win32::system_message(code))));
    }
    // Goes through void* to turn the untyped FARPROC into the entry point's exact signature.
    auto entry = reinterpret_cast<CreateWithOptions>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!entry) return std::unexpected("the WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions");
    return entry;
  }();
  // The lookup, success or failure, runs once at the first call, and every later call reuses its
  // result without retrying.
  if (!create) return std::unexpected(create.error());
  // With a null browser folder and null options, the runtime uses the installed WebView2 and its
  // defaults; only the user data folder is chosen.
  HRESULT r = (*create)(nullptr, user_data_folder.c_str(), nullptr, done);
  if (FAILED(r)) return std::unexpected(runtime_failure(r));
  return {};
}

// With no owner the box stands alone, and MB_SETFOREGROUND brings it in front of other programs,
// which matters when start-up fails before any window shows.
void message_box(const std::string& title, const std::string& text) {
  MessageBoxW(nullptr, platform::win32::wide(text).c_str(), platform::win32::wide(title).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace

// Bundles the two real functions into the System that the application calls to make its
// environment and to report errors.
System real_system() {
  return System{create_environment, message_box};
}

}  // namespace marloch::shell::win32
