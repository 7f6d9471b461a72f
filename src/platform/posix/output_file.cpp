/*
 * Opens a file for writing from scratch and writes it through one descriptor. The file is created
 * with mode 0644 if absent and emptied if present. write_all may be called any number of times,
 * then close reports any closing error. The destructor closes only a descriptor that close has not
 * already taken.
 */
#include "platform/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace marloch::platform {

std::expected<OutputFile, OsError> OutputFile::create(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(OsError::last());
  return OutputFile(fd);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, OsError> OutputFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(OsError::last());
    }
    // A write that returns zero would otherwise make this loop repeat forever.
    if (n == 0)
      return std::unexpected(OsError::without_code(ErrorKind::other, "failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, OsError> OutputFile::close() {
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(OsError::last());
  return {};
}

}  // namespace marloch::platform
