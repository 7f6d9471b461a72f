// A child for the command-line tests: writes to the file named by its first argument the command
// line it received (GetCommandLineW) and the arguments after that file as the C runtime split
// them, each in UTF-8 and ended by a NUL. Built with -municode, so wmain gets the wide arguments.
#include <windows.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;  // with its NUL
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::string out = utf8(GetCommandLineW());
  for (int i = 2; i < argc; ++i) out += utf8(argv[i]);
  HANDLE file =
      CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &written, nullptr) && written == out.size();
  CloseHandle(file);
  return ok ? 0 : 4;
}
