// File and folder operations for the layers above. Every failure keeps the system's error for
// file_error.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/file_error.hpp"

namespace marloch::platform {

// The path in the form the system's calls take, checked once here for every file operation: the
// system reads a path only up to its first NUL, so a path holding one would name another file. It
// names none (EINVAL "Invalid argument"; on Windows error 123, a name the system cannot take).
std::expected<const std::filesystem::path::value_type*, OsError> system_path(
    const std::filesystem::path& path);
// The same check for a path not yet joined into one: whether it holds no NUL.
bool is_whole_system_path(std::string_view path);

// A regular file opened for writing. Anything else at the path (a folder, a named pipe, a device)
// is refused without waiting.
class WritableFile {
 public:
  enum class Open {
    keep,        // the content stays; a missing file is created
    truncate,    // the content is dropped; a missing file is created
    create_new,  // the file must not exist yet (so a name is never taken twice)
  };
  static std::expected<WritableFile, OsError> open(const std::filesystem::path& path, Open how);

  WritableFile(WritableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  // Closes without a report; call close() where a late write failure matters.
  ~WritableFile();

  std::expected<void, OsError> set_length(std::uint64_t length);
  std::expected<void, OsError> seek(std::uint64_t position);
  // Writes every byte at the current position, repeating writes the system interrupted; a write
  // that makes no progress is a failure.
  std::expected<void, OsError> write_all(std::string_view bytes);
  // Waits until the written bytes are on the disk.
  std::expected<void, OsError> sync();
  // Closing can report a write that failed late (a full disk on some file systems).
  std::expected<void, OsError> close();

 private:
  // The descriptor (Linux) or the handle (Windows); -1 when closed.
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// A file opened for reading at any offset. A folder is refused; a named pipe opens without waiting
// for a writer, with the length its metadata gives.
class ReadableFile {
 public:
  static std::expected<ReadableFile, OsError> open(const std::filesystem::path& path);

  ReadableFile(ReadableFile&& other) noexcept
      : handle_(std::exchange(other.handle_, -1)), length_(other.length_) {}
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // The length when it was opened.
  std::uint64_t length() const { return length_; }
  // Fills the buffer from `offset`; the end of the file before it is full is a failure.
  std::expected<void, OsError> read_exact_at(std::uint64_t offset, std::span<unsigned char> buffer);

 private:
  ReadableFile(std::intptr_t handle, std::uint64_t length) : handle_(handle), length_(length) {}
  std::intptr_t handle_ = -1;
  std::uint64_t length_ = 0;
};

// Why writing a new temporary file failed.
struct TemporaryWriteError {
  enum class Step {
    no_free_name,  // every name tried was taken
    create,        // `file` could not be created
    write,         // writing, flushing or closing `file` failed; it is removed again
  };
  Step step;
  std::filesystem::path file;
  OsError error;
};

// Writes `content` into a new file "{folder}/{prefix}{pid}-{n}.tmp", flushed to the disk and
// closed, and answers its path, so that it can then be renamed over the file it stands for and a
// crash never leaves half a file behind. n counts up for the whole process; after 100 taken names
// in a row it gives up.
std::expected<std::filesystem::path, TemporaryWriteError> write_new_temporary(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view content);
// The n that the next temporary name will try.
std::uint64_t temporary_names_tried();

// The whole content of a regular file; nothing when it does not exist. A folder, a named pipe or a
// device is refused without waiting, and so is a file longer than `max_length` (EFBIG).
std::expected<std::optional<std::string>, OsError> read_file_if_exists(const std::filesystem::path& path,
                                                                       std::uint64_t max_length);

// The names in a folder in the system's order, without "." and "..".
class FolderListing {
 public:
  static std::expected<FolderListing, OsError> open(const std::filesystem::path& folder);
  // The next name; nothing after the last.
  std::expected<std::optional<std::filesystem::path>, OsError> next();

 private:
  // The system's handle of the open folder.
  struct Close {
    void operator()(void* dir) const;
  };
  explicit FolderListing(void* dir) : dir_(dir) {}
  std::unique_ptr<void, Close> dir_;
};

enum class FileKind { regular, folder, other };
// What is at the path (links followed); nothing when the path is missing or cannot be inspected.
std::optional<FileKind> file_kind(const std::filesystem::path& path);

// What a look at a file without opening it tells (links followed).
struct FileStatus {
  FileKind kind;
  std::uint64_t length;
  std::int64_t modified_seconds;  // the last write, in seconds since 1970 (negative before)
};
std::expected<FileStatus, OsError> file_status(const std::filesystem::path& path);

// The status of many files under one folder. Each folder on the way is opened once and kept open,
// and its files are looked up in it as a walk of the tree would, so the system does not resolve the
// whole path again for every file.
class FileStatusUnder {
 public:
  explicit FileStatusUnder(std::filesystem::path root) : root_(std::move(root)) {}
  FileStatusUnder(const FileStatusUnder&) = delete;
  FileStatusUnder& operator=(const FileStatusUnder&) = delete;
  ~FileStatusUnder();

  // The status of `relative` ("/" between names, none in front) under the root, as file_status
  // would answer it for the joined path.
  std::expected<FileStatus, OsError> status(std::string_view relative);

 private:
  // The open folder at `relative` (empty: the root).
  std::expected<int, OsError> folder(std::string_view relative);

  std::filesystem::path root_;
  std::unordered_map<std::string, int> folders_;  // relative path -> open descriptor
};

// The length of a file (links followed).
std::expected<std::uint64_t, OsError> file_length(const std::filesystem::path& path);
// The same, with nothing for a file that does not exist.
std::expected<std::optional<std::uint64_t>, OsError> file_length_if_exists(const std::filesystem::path& path);
// The length of a regular file (links followed); nothing when the path is missing, unreadable
// or not a regular file.
std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path);
// Creates a folder with every missing ancestor; an existing folder is fine.
std::expected<void, OsError> create_folders(const std::filesystem::path& path);
// Creates the last folder of `path` (and its missing ancestors) for this user alone, or accepts an
// existing one only when check_private_folder does. A folder under a shared temporary folder must
// not be one that another user prepared.
std::expected<void, OsError> create_private_folder(const std::filesystem::path& path);
// Whether `path` is a real folder (no link), owned by this user and writable by nobody else; if not,
// a permission failure "{path} is not a folder of this user alone".
std::expected<void, OsError> check_private_folder(const std::filesystem::path& path);
// Deletes one file; a file that does not exist counts as deleted.
std::expected<void, OsError> remove_file(const std::filesystem::path& path);
// Moves `from` to `to`, replacing what is there.
std::expected<void, OsError> rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to);
// Moves `from` to `to` unless `to` exists; never replaces anything (a taken name fails with the
// code is_already_exists_code knows).
std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

}  // namespace marloch::platform
