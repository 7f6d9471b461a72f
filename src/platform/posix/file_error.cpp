#include "platform/file_error.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/posix/flush.hpp"
#include "platform/text.hpp"

namespace marloch::platform {
namespace {

std::string_view error_class(const OsError& error) {
  if (auto code = error.code()) {
    if (*code == EBUSY || *code == ETXTBSY || *code == EWOULDBLOCK) return "FILE_LOCKED";
    if (*code == ENOSPC || *code == EDQUOT) return "DISK_FULL";
    if (is_permission_code(*code)) return "PERMISSION";
    return "FILE_IO";
  }
  return error.kind() == ErrorKind::permission_denied ? "PERMISSION" : "FILE_IO";
}

}  // namespace

OsError OsError::from_errno(int code) {
  return OsError(code, ErrorKind::other, {});
}

OsError OsError::last() {
  return from_errno(errno);
}

OsError OsError::without_code(ErrorKind kind, std::string description) {
  return OsError(std::nullopt, kind, std::move(description));
}

std::string OsError::description() const {
  if (!code_) return text_;
  char buffer[256];
  // The GNU strerror_r answers either its own static text or the buffer.
  const char* message = strerror_r(*code_, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, *code_);
}

bool is_permission_code(int code) {
  return code == EACCES || code == EPERM || code == EROFS;
}

bool is_not_found_code(int code) {
  return code == ENOENT || code == ENOTDIR;
}

bool is_already_exists_code(int code) {
  return code == EEXIST;
}

std::string path_text(const std::filesystem::path& path) {
  return replace_invalid_utf8(path.native());
}

std::string file_error(std::string_view step, const std::filesystem::path& path, const OsError& error) {
  return fmt::format("[{}] {}\nFile: {}\nWindows error: {}", error_class(error), step, path_text(path),
                     error.description());
}

std::expected<void, std::string> replace_game_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& target) {
  // A file is read-only when nobody may write it; making it writable means giving its owner write
  // permission back.
  bool read_only = false;
  mode_t original_mode = 0;
  auto target_name = system_path(target);
  struct stat followed {};
  if (!target_name || stat(*target_name, &followed) != 0) {
    OsError error = target_name ? OsError::last() : target_name.error();
    if (!is_not_found_code(*error.code())) {
      return std::unexpected(file_error("Inspect game file before replacement", target, error));
    }
  } else {
    // Only a plain file is made writable: a link is replaced itself, so the file it points to must
    // not be touched.
    struct stat own {};
    bool plain_file = lstat(*target_name, &own) == 0 && S_ISREG(own.st_mode);
    if (plain_file && (own.st_mode & 0222) == 0) {
      if (chmod(*target_name, (own.st_mode & 07777) | S_IWUSR) != 0) {
        return std::unexpected(file_error("Clear read-only attribute on game file", target, OsError::last()));
      }
      read_only = true;
      original_mode = own.st_mode & 07777;
    }
  }

  // Only a regular file is installed: a link would make the game file one. Its bytes are on the
  // disk already (its writer flushed it once), so that the move can never put an empty file there.
  auto regular = posix::check_regular_file(source);
  auto source_name = system_path(source);
  if (regular && source_name && std::rename(*source_name, *target_name) == 0) {
    // The new file is in place either way; unflushed, only the system decides when the move is kept.
    (void)posix::flush_folder_of(target);
    return {};
  }

  OsError error = !regular ? regular.error() : source_name ? OsError::last() : source_name.error();
  std::string text = error.code() && is_permission_code(*error.code())
                         ? fmt::format("[REPLACE_DENIED] Replace game file\nFile: {}\nWindows error: {}",
                                       path_text(target), error.description())
                         : file_error("Replace game file", target, error);
  text += fmt::format("\nDownloaded file retained: {}\nDestination was read-only: {}", path_text(source),
                      read_only);
  if (read_only && chmod(*target_name, original_mode) != 0) {
    text +=
        fmt::format("\nCould not restore original read-only attribute: {}", OsError::last().description());
  }
  return std::unexpected(text);
}

}  // namespace marloch::platform
