/*
 * Wraps one read-write descriptor for a file, and adds path queries for length, folder creation
 * and removal. open creates the file with mode 0644, emptying it only for Open::truncate.
 * set_length, seek and write_all then act on that same descriptor, so a write lands at the last
 * seek position. Moving into a file closes its own descriptor first.
 */
#include "platform/writable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace marloch::platform {

std::expected<WritableFile, OsError> WritableFile::open(const std::filesystem::path& path, Open how) {
  int flags = O_RDWR | O_CREAT | O_CLOEXEC | (how == Open::truncate ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return std::unexpected(OsError::last());
  return WritableFile(fd);
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::expected<void, OsError> WritableFile::set_length(std::uint64_t length) {
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::seek(std::uint64_t position) {
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(OsError::last());
    // A zero-byte write would otherwise make this loop repeat forever.
    if (n == 0) return std::unexpected(OsError::without_code(ErrorKind::other, "the write made no progress"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void WritableFile::close() {
  // Taking the descriptor before closing makes a second close do nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<std::uint64_t, OsError> file_length(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(OsError::last());
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::optional<std::uint64_t>, OsError> file_length_if_exists(
    const std::filesystem::path& path) {
  auto length = file_length(path);
  if (length) return *length;
  // Only a not-found error counts as absent: a missing path answers an empty optional, while a
  // permission or other error is passed on.
  if (length.error().code() && is_not_found_code(*length.error().code())) return std::nullopt;
  return std::unexpected(length.error());
}

std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path) {
  struct stat st {};
  // A folder or other non-regular file answers nothing, as does a missing path.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<void, OsError> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(OsError::from_errno(ec.value()));
  return {};
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
  // A file already gone counts as removed.
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(OsError::last());
}

}  // namespace marloch::platform
