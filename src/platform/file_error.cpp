// The file error texts: the same on every system; which codes mean what is the system's.
#include "platform/file_error.hpp"

#include <fmt/format.h>

namespace marloch::platform {
namespace {

// Codes are tried in the order locked, disk full, permission, so a code that two tests accept
// takes the first class. An error without a code is PERMISSION only when its kind is
// permission_denied.
std::string_view error_class(const OsError& error) {
  if (auto code = error.code()) {
    if (is_locked_code(*code)) return "FILE_LOCKED";
    if (is_disk_full_code(*code)) return "DISK_FULL";
    if (is_permission_code(*code)) return "PERMISSION";
    return "FILE_IO";
  }
  return error.kind() == ErrorKind::permission_denied ? "PERMISSION" : "FILE_IO";
}

}  // namespace

OsError OsError::from_errno(int code) {
  // The kind stays other and the text empty, because an error with a code is classed by its code.
  return OsError(code, ErrorKind::other, {});
}

OsError OsError::without_code(ErrorKind kind, std::string description) {
  return OsError(std::nullopt, kind, std::move(description));
}

std::string file_error(std::string_view step, const std::filesystem::path& path, const OsError& error) {
  return fmt::format("[{}] {}\nFile: {}\nWindows error: {}", error_class(error), step, path_text(path),
                     error.description());
}

}  // namespace marloch::platform
