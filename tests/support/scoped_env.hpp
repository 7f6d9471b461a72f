// An environment variable set (or removed) for one test and put back as it was at the end. The text
// is UTF-8; on Windows it goes into the wide environment, the one the platform layer reads.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include "platform/win32/wide.hpp"
#endif

namespace marloch::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(get(name)) {
    set(name, value);
  }
  ~ScopedEnv() { set(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  static std::optional<std::string> get(const char* name) {
    const std::wstring wide_name = platform::win32::wide(name);
    std::wstring value(GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0), L'\0');
    if (value.empty()) return std::nullopt;
    value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size())));
    return platform::win32::narrow(value);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(platform::win32::wide(name).c_str(),
                            value ? platform::win32::wide(*value).c_str() : nullptr);
  }
#else
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
#endif

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace marloch::test
