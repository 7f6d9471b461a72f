#include "platform/known_folders.hpp"

#include <windows.h>

#include <shlobj.h>

#include <optional>

#include "platform/utf8_path.hpp"
#include "platform/win32/wide.hpp"

namespace marloch::platform {
namespace {

// The temporary folder taken as text: what it cannot represent becomes U+FFFD.
std::filesystem::path temporary_folder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (length == 0 || length > std::size(buffer)) return std::filesystem::path(L"C:\\Windows\\Temp");
  return path_from_utf8(win32::narrow(std::wstring_view(buffer, length)));
}

// The variable's value when it is set and valid Unicode (no unpaired surrogate).
std::optional<std::wstring> unicode_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);
  }
  for (std::size_t i = 0; i < value.size(); ++i) {
    const wchar_t c = value[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
        value[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view identifier) {
  PWSTR folder = nullptr;
  std::filesystem::path base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) {
    base = std::filesystem::path(folder);
  } else {
    base = temporary_folder();
  }
  CoTaskMemFree(folder);
  return base / path_from_utf8(identifier);
}

std::filesystem::path local_app_data_dir() {
  // An empty value names no folder: taken as it is, it would be the current one.
  if (auto local = unicode_variable(L"LOCALAPPDATA"); local && !local->empty())
    return std::filesystem::path(*local);
  return temporary_folder();
}

}  // namespace marloch::platform
