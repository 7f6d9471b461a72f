// A file written from the start in pieces, keeping the system's error of every failed step.
#pragma once
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/file_error.hpp"

namespace marloch::platform {

class OutputFile {
 public:
  // Creates the file, or empties it when it exists.
  static std::expected<OutputFile, OsError> create(const std::filesystem::path& path);

  OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

  // Writes every byte; an interrupted write is repeated.
  std::expected<void, OsError> write_all(std::string_view bytes);
  // Closing can report a write that failed late (a full disk on some file systems).
  std::expected<void, OsError> close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace marloch::platform
