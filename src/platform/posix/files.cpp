#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/own_executable.hpp"
#include "platform/posix/flush.hpp"
#include "platform/resolved_folder.hpp"

namespace marloch::platform {
namespace {

// The length of the open file when it is a regular one. A folder keeps the system's own error; a
// named pipe, a device or a socket is refused, since reading one may never end.
std::expected<std::uint64_t, OsError> check_regular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(OsError::last());
  if (S_ISDIR(st.st_mode)) return std::unexpected(OsError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(
        OsError::without_code(ErrorKind::other, "not a regular file (a named pipe, a device or a socket)"));
  }
  return static_cast<std::uint64_t>(st.st_size);
}

FileStatus status_of(const struct stat& st) {
  const FileKind kind = S_ISREG(st.st_mode)   ? FileKind::regular
                        : S_ISDIR(st.st_mode) ? FileKind::folder
                        : S_ISLNK(st.st_mode) ? FileKind::link
                                              : FileKind::other;
  return {kind, static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

int link_flag(Links links) {
  return links == Links::refuse ? O_NOFOLLOW : 0;
}

}  // namespace

namespace posix {

std::expected<void, OsError> check_regular_file(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  int fd = ::open(*name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(OsError::last());
  auto regular = check_regular(fd);
  ::close(fd);
  if (!regular) return std::unexpected(regular.error());
  return {};
}

std::expected<void, OsError> flush_folder_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  auto name = system_path(folder);
  if (!name) return std::unexpected(name.error());
  int fd = ::open(*name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError::last());
  std::expected<void, OsError> flushed;
  if (::fsync(fd) != 0) flushed = std::unexpected(OsError::last());
  ::close(fd);
  return flushed;
}

}  // namespace posix

std::expected<const std::filesystem::path::value_type*, OsError> system_path(
    const std::filesystem::path& path) {
  if (!is_whole_system_path(path.native())) return std::unexpected(OsError::from_errno(EINVAL));
  return path.c_str();
}

bool is_whole_system_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

std::expected<WritableFile, OsError> WritableFile::open(const std::filesystem::path& path, Open how) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  if (how == Open::truncate) flags |= O_TRUNC;
  if (how == Open::create_new) flags |= O_EXCL;
  // Without blocking, so that a named pipe without a reader fails instead of waiting for one.
  int fd = ::open(*name, flags | O_NONBLOCK, 0666);
  if (fd < 0) return std::unexpected(OsError::last());
  WritableFile file(fd);
  if (auto regular = check_regular(fd); !regular) return std::unexpected(regular.error());
  return file;
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
    unhanded_ = std::exchange(other.unhanded_, 0);
  }
  return *this;
}

WritableFile::~WritableFile() {
  (void)close();
}

std::expected<void, OsError> WritableFile::set_length(std::uint64_t length) {
  if (::ftruncate(handle_, static_cast<off_t>(length)) != 0) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::seek(std::uint64_t position) {
  if (::lseek(handle_, static_cast<off_t>(position), SEEK_SET) < 0) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(handle_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(OsError::last());
    if (n == 0)
      return std::unexpected(OsError::without_code(ErrorKind::other, "failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    unhanded_ += static_cast<std::uint64_t>(n);
  }
  // The system starts writing a file out only once much of the memory is dirty: a large download
  // would then wait for all of its bytes at the final sync. Handed over as they come (without
  // waiting), they are mostly on the disk by then. Only a hint: a failure here changes nothing.
  constexpr std::uint64_t hand_over_every = 8 << 20;
  if (unhanded_ >= hand_over_every) {
    (void)::sync_file_range(handle_, 0, 0, SYNC_FILE_RANGE_WRITE);
    unhanded_ = 0;
  }
  return {};
}

std::expected<void, OsError> WritableFile::sync() {
  if (::fsync(handle_) != 0) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::close() {
  if (handle_ < 0) return {};
  // Linux releases the descriptor even when close is interrupted, so that is no failure.
  if (::close(std::exchange(handle_, -1)) != 0 && errno != EINTR) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::take_permissions_of(const std::filesystem::path& other) {
  auto name = system_path(other);
  if (!name) return std::unexpected(name.error());
  struct stat st {};
  if (::lstat(*name, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (::fchmod(handle_, (st.st_mode & 0777) | S_IWUSR) != 0) return std::unexpected(OsError::last());
  return {};
}

std::expected<ReadableFile, OsError> ReadableFile::open(const std::filesystem::path& path, Links links) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  // Without blocking, so that a named pipe opens at once and its reads answer instead of waiting.
  int fd = ::open(*name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | link_flag(links));
  if (fd < 0) return std::unexpected(OsError::last());
  return ReadableFile(fd);
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (handle_ >= 0) ::close(handle_);
}

std::expected<FileStatus, OsError> ReadableFile::status() const {
  struct stat st {};
  if (::fstat(handle_, &st) != 0) return std::unexpected(OsError::last());
  return status_of(st);
}

std::expected<void, OsError> ReadableFile::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(handle_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(OsError::last());
    if (n == 0)
      return std::unexpected(OsError::without_code(ErrorKind::other, "failed to fill whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::optional<std::string>, OsError> read_file_if_exists(const std::filesystem::path& path,
                                                                       std::uint64_t max_length,
                                                                       Links links) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  // Without blocking, so that a named pipe at the path is refused below instead of waiting for a writer.
  int fd = ::open(*name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | link_flag(links));
  if (fd < 0) {
    OsError error = OsError::last();
    if (is_not_found_code(*error.code())) return std::nullopt;
    return std::unexpected(error);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  auto length = check_regular(fd);
  if (!length) return std::unexpected(length.error());
  if (*length > max_length) return std::unexpected(OsError::from_errno(EFBIG));
  std::string text;
  text.reserve(static_cast<std::size_t>(*length));
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(OsError::last());
    if (n == 0) return text;
    // The file may grow while it is read.
    if (text.size() + static_cast<std::size_t>(n) > max_length)
      return std::unexpected(OsError::from_errno(EFBIG));
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

void FolderListing::Close::operator()(void* dir) const {
  closedir(static_cast<DIR*>(dir));
}

std::expected<FolderListing, OsError> FolderListing::open(const std::filesystem::path& folder) {
  auto name = system_path(folder);
  if (!name) return std::unexpected(name.error());
  DIR* dir = opendir(*name);
  if (!dir) return std::unexpected(OsError::last());
  return FolderListing(dir);
}

std::expected<std::optional<std::filesystem::path>, OsError> FolderListing::next() {
  while (true) {
    errno = 0;
    const dirent* entry = readdir(static_cast<DIR*>(dir_.get()));
    if (!entry) {
      if (errno != 0) return std::unexpected(OsError::last());
      return std::nullopt;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") return std::filesystem::path(name);
  }
}

std::optional<FileKind> file_kind(const std::filesystem::path& path) {
  auto name = system_path(path);
  struct stat st {};
  if (!name || ::stat(*name, &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::folder;
  return FileKind::other;
}

std::expected<FileStatus, OsError> file_status(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  struct stat st {};
  if (::stat(*name, &st) != 0) return std::unexpected(OsError::last());
  return status_of(st);
}

std::expected<std::optional<FileStatus>, OsError> entry_status(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  struct stat st {};
  if (::lstat(*name, &st) == 0) return status_of(st);
  OsError error = OsError::last();
  if (is_not_found_code(*error.code())) return std::nullopt;
  return std::unexpected(error);
}

FileStatusUnder::~FileStatusUnder() {
  for (const auto& [relative, fd] : folders_) ::close(fd);
}

std::expected<FileStatus, OsError> FileStatusUnder::status(std::string_view relative) {
  if (!is_whole_system_path(relative)) return std::unexpected(OsError::from_errno(EINVAL));
  const std::size_t slash = relative.rfind('/');
  auto fd = folder(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
  // A folder that cannot be held open (missing, or no descriptor left) is left to the joined path,
  // which then answers exactly.
  if (!fd) return file_status(root_ / relative);
  std::string_view last = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // A path that ends in "/" names its folder, which "." looks up.
  const std::string name(last.empty() ? std::string_view(".") : last);
  struct stat st {};
  if (::fstatat(*fd, name.c_str(), &st, 0) != 0) return std::unexpected(OsError::last());
  return status_of(st);
}

std::expected<int, OsError> FileStatusUnder::folder(std::string_view relative) {
  if (auto known = folders_.find(std::string(relative)); known != folders_.end()) return known->second;
  // Beyond this many open folders the oldest are not worth picking out: all are closed. Few, so
  // that several lookups at once stay far below the process's limit of descriptors.
  constexpr std::size_t max_open_folders = 64;
  if (folders_.size() == max_open_folders) {
    for (const auto& [path, fd] : folders_) ::close(fd);
    folders_.clear();
  }
  auto root = system_path(root_);
  if (!root) return std::unexpected(root.error());
  // An empty root stays the current folder, as the joined path would name it.
  std::string path = root_.empty() ? "." : *root;
  if (!relative.empty()) (path += '/') += relative;
  // O_PATH: a folder that may only be searched, not listed, serves as well as it does for stat.
  // O_DIRECTORY: anything else at the path (a named pipe too) fails at once.
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(OsError::last());
  folders_.emplace(relative, fd);
  return fd;
}

std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path) {
  auto name = system_path(path);
  struct stat st {};
  if (!name || ::stat(*name, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::optional<NativeName>, OsError> resolved_folder(const std::filesystem::path& folder) {
  // Named, because system_path answers a pointer into the path it is given.
  const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
  auto name = system_path(named);
  if (!name) return std::unexpected(name.error());
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(*name, nullptr), &std::free);
  if (real) return NativeName(real.get());
  OsError error = OsError::last();
  if (is_not_found_code(*error.code())) return std::nullopt;
  return std::unexpected(error);
}

bool lies_within(const NativeName& at, const NativeName& base) {
  return at == base || (at.starts_with(base) && (base.ends_with('/') || at[base.size()] == '/'));
}

std::expected<void, OsError> create_folders(const std::filesystem::path& path) {
  if (auto name = system_path(path); !name) return std::unexpected(name.error());
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return std::unexpected(OsError::from_errno(ec.value()));
  return {};
}

std::expected<void, OsError> create_private_folder(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    if (auto made = create_folders(path.parent_path()); !made) return made;
  }
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  if (::mkdir(*name, 0700) != 0 && errno != EEXIST) return std::unexpected(OsError::last());
  return check_private_folder(path);
}

std::expected<void, OsError> check_private_folder(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  struct stat st;
  if (::lstat(*name, &st) != 0) return std::unexpected(OsError::last());
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(OsError::without_code(
        ErrorKind::permission_denied, fmt::format("{} is not a folder of this user alone", path_text(path))));
  }
  return {};
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  if (::unlink(*name) == 0 || errno == ENOENT) return {};
  return std::unexpected(OsError::last());
}

std::expected<void, OsError> rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  auto from_name = system_path(from);
  if (!from_name) return std::unexpected(from_name.error());
  auto to_name = system_path(to);
  if (!to_name) return std::unexpected(to_name.error());
  if (std::rename(*from_name, *to_name) != 0) return std::unexpected(OsError::last());
  // The file is in place; a folder that cannot be flushed only leaves the move to the system's
  // own timing, which is no reason to report a failure for it.
  (void)posix::flush_folder_of(to);
  return {};
}

std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                               const std::filesystem::path& to) {
  auto from_name = system_path(from);
  if (!from_name) return std::unexpected(from_name.error());
  auto to_name = system_path(to);
  if (!to_name) return std::unexpected(to_name.error());
  if (renameat2(AT_FDCWD, *from_name, AT_FDCWD, *to_name, RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(OsError::last());
  // A file system without the flag: a hard link cannot replace either; then drop the old name.
  if (link(*from_name, *to_name) != 0) return std::unexpected(OsError::last());
  if (unlink(*from_name) != 0) {
    OsError error = OsError::last();
    unlink(*to_name);
    return std::unexpected(error);
  }
  return {};
}

}  // namespace marloch::platform
