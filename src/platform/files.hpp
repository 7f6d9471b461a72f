// File and folder operations for the layers above. Every failure keeps the system's error for
// file_error.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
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
// The answer points into the path, so a temporary one would leave it dangling.
std::expected<const std::filesystem::path::value_type*, OsError> system_path(
    const std::filesystem::path&& path) = delete;
// The same check for a path not yet joined into one: whether it holds no NUL.
bool is_whole_system_path(std::string_view path);

// Whether an open follows a link at the path itself. Refused, the file a link names is never
// touched: the open fails.
enum class Links { follow, refuse };

// A regular file opened for writing. Anything else at the path (a folder, a named pipe, a device)
// is refused without waiting, and so is a link, even one that names nothing yet: whoever can write
// the folder must not be able to steer the write into a file elsewhere.
class WritableFile {
 public:
  enum class Open {
    keep,        // the content stays; a missing file is created
    truncate,    // the content is dropped; a missing file is created
    create_new,  // the file must not exist yet (so a name is never taken twice)
  };
  static std::expected<WritableFile, OsError> open(const std::filesystem::path& path, Open how);

  WritableFile(WritableFile&& other) noexcept
      : handle_(std::exchange(other.handle_, -1)), unhanded_(std::exchange(other.unhanded_, 0)) {}
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  // Closes without a report; call close() where a late write failure matters.
  ~WritableFile();

  std::expected<void, OsError> set_length(std::uint64_t length);
  std::expected<void, OsError> seek(std::uint64_t position);
  // Writes every byte at the current position, repeating writes the system interrupted; a write
  // that makes no progress is a failure. Large amounts are handed on to the disk as they come,
  // without waiting, so that a final sync() has little left to wait for.
  std::expected<void, OsError> write_all(std::string_view bytes);
  // Waits until the written bytes are on the disk.
  std::expected<void, OsError> sync();
  // Closing can report a write that failed late (a full disk on some file systems).
  std::expected<void, OsError> close();
  // Gives the file the permissions of the regular file at `other` (itself, not one a link names),
  // writable by its owner; leaves them when there is none. On Windows a file has what its folder
  // gives it, so nothing changes.
  std::expected<void, OsError> take_permissions_of(const std::filesystem::path& other);

 private:
  // The descriptor (Linux) or the handle (Windows); -1 when closed.
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
  std::uint64_t unhanded_ = 0;  // bytes written since the disk was last told about them
};

// Why write_file_replacing failed, for the caller to word.
struct FileWriteError {
  enum class Step {
    create_folder,     // the target's folder `file` could not be made
    no_free_name,      // every temporary name tried was taken; `file` is the last one
    create_temporary,  // the temporary `file` could not be created
    write_temporary,   // writing, flushing or closing the temporary `file` failed; it is removed again
    replace,           // the temporary `file` could not be moved over the target; it stays
  };
  Step step;
  std::filesystem::path file;
  OsError error;                           // for `replace`, the error of `replaced`
  std::optional<ReplaceFailure> replaced;  // for `replace` only
};

// Puts `content` in place of `target` through a new file "{prefix}{pid}-{n}.tmp" beside it, flushed
// to the disk and then moved over the target by replace_file, so that a crash never leaves half a
// file behind. A missing folder is made. The new file keeps the permissions of the file it replaces,
// writable by its owner (the move ends a read-only state anyway); a new target gets the user's
// default. n counts up for the whole process; after 100 taken names in a row it gives up.
std::expected<void, FileWriteError> write_file_replacing(const std::filesystem::path& target,
                                                         std::string_view temporary_prefix,
                                                         std::string_view content);

// The whole content of a regular file; nothing when it does not exist. A folder, a named pipe or a
// device is refused without waiting, and so is a file longer than `max_length` (EFBIG).
std::expected<std::optional<std::string>, OsError> read_file_if_exists(const std::filesystem::path& path,
                                                                       std::uint64_t max_length,
                                                                       Links links = Links::follow);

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

// `link` only where links are not followed (entry_status).
enum class FileKind { regular, folder, link, other };
// What is at the path (links followed); nothing when the path is missing or cannot be inspected.
std::optional<FileKind> file_kind(const std::filesystem::path& path);

// What a look at a file without opening it tells (links followed).
struct FileStatus {
  FileKind kind;
  std::uint64_t length;
  std::int64_t modified_seconds;  // the last write, in seconds since 1970 (negative before)
  bool operator==(const FileStatus&) const = default;
};
std::expected<FileStatus, OsError> file_status(const std::filesystem::path& path);
// What is at the path itself: a link is not followed but told as one; nothing when nothing is there.
std::expected<std::optional<FileStatus>, OsError> entry_status(const std::filesystem::path& path);

// A file opened for reading, sharing every access with other openers. Opening never waits (a named
// pipe without a writer opens at once) and takes anything the path names: status() tells what it is.
class ReadableFile {
 public:
  static std::expected<ReadableFile, OsError> open(const std::filesystem::path& path, Links links);

  ReadableFile(ReadableFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  // The open file as it is now, whatever has become of its path since it was opened.
  std::expected<FileStatus, OsError> status() const;
  // Exactly `count` bytes from `offset`: a short read is continued, an interrupted one repeated, and
  // the end of the file before `count` bytes is a failure.
  std::expected<void, OsError> read_at(std::uint64_t offset, char* buffer, std::size_t count);

 private:
  // The descriptor (Linux) or the handle (Windows); -1 when closed.
  explicit ReadableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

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

// The length of a regular file (links followed); nothing when the path is missing, unreadable
// or not a regular file.
std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path);
// Whether the deepest folder (or file) of `root`/`relative_folder` that exists, every link on the
// way followed, lies inside `root` (itself resolved), so that folders made below it and files
// written there stay inside too.
std::expected<bool, OsError> stays_inside(const std::filesystem::path& root,
                                          const std::filesystem::path& relative_folder);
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
// Moves `from` to `to`, replacing what is there; with MoveFlush::now the move has reached the disk
// when it answers.
std::expected<void, OsError> rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to,
                                              MoveFlush flush = MoveFlush::now);
// Waits until the entries of a folder (the files moved into it) are on the disk. On Windows a move
// is written through as it is made, so there is nothing left to wait for.
std::expected<void, OsError> flush_folder(const std::filesystem::path& folder);
// Moves `from` to `to` unless `to` exists; never replaces anything (a taken name fails with the
// code is_already_exists_code knows).
std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                               const std::filesystem::path& to);

}  // namespace marloch::platform
