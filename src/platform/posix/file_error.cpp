#include "platform/file_error.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/posix/flush.hpp"
#include "platform/replacement.hpp"
#include "platform/text.hpp"

namespace marloch::platform {
OsError OsError::last() {
  return from_errno(errno);
}

std::string OsError::description() const {
  if (!code_) return text_;
  char buffer[256];
  // The GNU strerror_r answers either its own static text or the buffer.
  const char* message = strerror_r(*code_, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, *code_);
}

bool is_locked_code(int code) {
  return code == EBUSY || code == ETXTBSY || code == EWOULDBLOCK;
}

bool is_disk_full_code(int code) {
  return code == ENOSPC || code == EDQUOT;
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

bool is_too_large_code(int code) {
  return code == EFBIG;
}

bool is_timed_out_code(int code) {
  return code == ETIMEDOUT;
}

bool is_replace_denied_code(int code) {
  return is_permission_code(code);
}

namespace {

// A file is read-only when nobody may write it; making it writable means giving its owner write
// permission back.
class PosixReplacement final : public GameFileReplacement {
 public:
  std::expected<std::optional<bool>, OsError> inspect(const std::filesystem::path& target) override {
    auto name = system_path(target);
    if (!name) return std::unexpected(name.error());
    struct stat followed {};
    if (stat(*name, &followed) != 0) {
      OsError error = OsError::last();
      if (is_not_found_code(*error.code())) return std::nullopt;
      return std::unexpected(error);
    }
    // Only a plain file is made writable: a link is replaced itself, so the file it points to must
    // not be touched.
    struct stat own {};
    if (lstat(*name, &own) != 0 || !S_ISREG(own.st_mode)) return false;
    original_mode_ = own.st_mode & 07777;
    return (own.st_mode & 0222) == 0;
  }

  std::expected<void, OsError> clear_read_only(const std::filesystem::path& target) override {
    if (chmod(target.c_str(), original_mode_ | S_IWUSR) != 0) return std::unexpected(OsError::last());
    return {};
  }

  std::expected<void, OsError> move(const std::filesystem::path& source,
                                    const std::filesystem::path& target) override {
    // Only a regular file is installed: a link would make the game file one. Its bytes are on the
    // disk already (its writer flushed it once); rename_replacing flushes the move.
    if (auto regular = posix::check_regular_file(source); !regular) return std::unexpected(regular.error());
    return rename_replacing(source, target);
  }

  std::expected<void, OsError> restore_read_only(const std::filesystem::path& target) override {
    if (chmod(target.c_str(), original_mode_) != 0) return std::unexpected(OsError::last());
    return {};
  }

 private:
  mode_t original_mode_ = 0;
};

}  // namespace

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& target) {
  PosixReplacement system;
  return replace_file(system, source, target);
}

}  // namespace marloch::platform
