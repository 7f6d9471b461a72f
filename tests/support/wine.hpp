// Which system a test program runs on, and whether a Windows one runs under wine, for the few checks
// where wine answers otherwise than Windows: such a check runs on Windows and is left out under
// wine, where the decision it depends on is tested with the system's values fed through the seam.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif

namespace marloch::test {

constexpr bool is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

inline bool under_wine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace marloch::test
