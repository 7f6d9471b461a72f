// The system's code and words for an error a test provokes. The words, as an error text ends in
// them, are written out for Linux, so that the text is checked whole; on Windows they are the
// system's own message for the code, since wine words its messages otherwise than Windows (the code
// is checked all the same).
#pragma once
#include <string>
#include <string_view>

#include "platform/file_error.hpp"

namespace marloch::test {

// Windows' codes for them, named as Windows names them (ERROR_...).
namespace windows_error {
constexpr int file_not_found = 2;
constexpr int path_not_found = 3;
constexpr int access_denied = 5;
constexpr int disk_full = 112;
constexpr int invalid_name = 123;
constexpr int file_too_large = 223;
constexpr int directory = 267;  // "The directory name is invalid": a file where a folder should be
}  // namespace windows_error

// The code of the system under the test: Linux's errno value or Windows' error code.
constexpr int system_code([[maybe_unused]] int linux_code, [[maybe_unused]] int windows_code) {
#ifdef _WIN32
  return windows_code;
#else
  return linux_code;
#endif
}

inline std::string system_error_text([[maybe_unused]] std::string_view linux_text,
                                     [[maybe_unused]] int windows_code) {
#ifdef _WIN32
  return platform::OsError::from_errno(windows_code).description();
#else
  return std::string(linux_text);
#endif
}

}  // namespace marloch::test
