// A stand-in for a Windows program that a test starts (an installer, the launcher): it writes its
// working folder and then each of its arguments, one per line in UTF-8, to "<its own path>.record",
// which appears whole once it is done. A test that asks which of its handles reach a child names one
// in MARLOCH_PROBE_HANDLE: the record then ends with the file that this handle value opens here, or
// "-" when it opens none.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdint>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  wchar_t self[MAX_PATH];
  if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return 1;
  wchar_t folder[MAX_PATH];
  if (GetCurrentDirectoryW(MAX_PATH, folder) == 0) return 1;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return 1;
  std::string text = utf8(folder) + "\n";
  for (int i = 1; i < count; ++i) text += utf8(args[i]) + "\n";
  LocalFree(args);
  if (wchar_t probe[32]; GetEnvironmentVariableW(L"MARLOCH_PROBE_HANDLE", probe, 32) > 0) {
    const auto handle =
        reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(probe, nullptr, 10)));
    wchar_t opened[MAX_PATH];
    const DWORD size = GetFinalPathNameByHandleW(handle, opened, MAX_PATH, FILE_NAME_NORMALIZED);
    text += (size > 0 && size < MAX_PATH ? utf8(opened) : std::string("-")) + "\n";
  }

  const std::wstring record = std::wstring(self) + L".record";
  const std::wstring part = record + L".part";
  HANDLE file =
      CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != text.size()) return 1;
  return MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
