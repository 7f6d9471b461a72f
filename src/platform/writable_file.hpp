// A file written piece by piece (downloads and their resume records), and the two metadata
// operations the download engines need. Every failure keeps the system's error for file_error.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file_error.hpp"

namespace marloch::platform {

class WritableFile {
 public:
  enum class Open { keep, truncate };
  // Opens for reading and writing, creating the file when it is missing.
  static std::expected<WritableFile, OsError> open(const std::filesystem::path& path, Open how);

  WritableFile(WritableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile() { close(); }

  std::expected<void, OsError> set_length(std::uint64_t length);
  std::expected<void, OsError> seek(std::uint64_t position);
  // Writes every byte at the current position, repeating writes the system interrupted; a write
  // that makes no progress is a failure.
  std::expected<void, OsError> write_all(std::string_view bytes);
  void close();

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  int fd_ = -1;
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
// Deletes one file; a file that does not exist counts as deleted.
std::expected<void, OsError> remove_file(const std::filesystem::path& path);

}  // namespace marloch::platform
