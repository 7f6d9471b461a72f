// The URL opener and the folder dialog on Windows.
#include <windows.h>

#include <shobjidl.h>

#include <fmt/format.h>

#include "platform/win32/error_text.hpp"
#include "platform/win32/wide.hpp"
#include "shell/opener.hpp"
#include "shell/win32/app_impl.hpp"
#include "shell/win32/plugins.hpp"

namespace marloch::shell::win32 {
namespace {

using platform::win32::narrow;
using platform::win32::wide;

// Hands the target to the shell's default handler. ShellExecuteW reports success as a value above
// 32, and anything else becomes an error that names `what`.
Answer shell_open(const std::string& target, std::string_view what) {
  auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (started > 32) return std::string("null");
  auto code = static_cast<std::int32_t>(GetLastError());
  return std::unexpected(
      fmt::format("cannot open {}: {}", what,
                  platform::win32::error_description(code, platform::win32::system_message(code))));
}

class FolderDialog final : public Plugin {
 public:
  std::string_view area() const override { return "dialog"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }

  // Only `open` belongs to this plugin. A missing or non-text title is answered at once; the
  // dialog's own answer comes later from the UI thread's loop.
  bool call(AppHandle& app, std::string_view op, const nlohmann::json& args, Responder& respond) override {
    if (op != "open") return false;
    auto title = args.find("title");
    if (title == args.end() || !title->is_string()) {
      respond(std::unexpected("dialog.open needs a text `title`"));
      return true;
    }
    // The cast throws std::bad_cast unless the handle is this backend's Win32App::Impl. `respond`
    // is captured by copy, so the late answer does not depend on the reference passed in.
    auto& impl = dynamic_cast<Win32App::Impl&>(app);
    // The dialog's own loop runs after the page's message is done with, not inside its handler.
    impl.later(
        [&impl, title = title->get<std::string>(), respond] { respond(pick_folder(impl.hwnd, title)); });
    return true;
  }

 private:
  // Each step runs only if every step before it succeeded, so r holds the first failure.
  static Answer pick_folder(HWND owner, const std::string& title) {
    ComPtr<IFileOpenDialog> dialog;
    HRESULT r = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog));
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(r)) r = dialog->GetOptions(&options);
    // Folders of the file system only: no virtual items such as "This PC".
    if (SUCCEEDED(r))
      r = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    if (SUCCEEDED(r)) r = dialog->SetTitle(wide(title).c_str());
    if (SUCCEEDED(r)) r = dialog->Show(owner);
    // Tested before the failure check below, so a cancelled dialog answers null instead of an
    // error.
    if (r == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string("null");
    ComPtr<IShellItem> item;
    LPWSTR path = nullptr;
    if (SUCCEEDED(r)) r = dialog->GetResult(&item);
    if (SUCCEEDED(r)) r = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(r))
      return std::unexpected(
          fmt::format("the folder dialog failed (HRESULT 0x{:08X})", static_cast<unsigned>(r)));
    // The path is answered as a JSON string, so its backslashes and quotes arrive escaped.
    return nlohmann::json(take_co_string(path)).dump();
  }
};

}  // namespace

// Gives the shared opener plugin this file's shell_open as its way of opening a target.
std::unique_ptr<Plugin> opener_plugin() {
  return shell::opener_plugin(shell_open);
}

std::unique_ptr<Plugin> dialog_plugin() {
  return std::make_unique<FolderDialog>();
}

}  // namespace marloch::shell::win32
