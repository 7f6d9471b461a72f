// File-system failures as the player sees them: a class in square brackets, the step, the file and
// the system's own message. The native error code of every failed operation is kept so that the
// class can be chosen from it.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8_path.hpp"

namespace marloch::platform {

// What an error without a native code is about; errors with a code are classed by the code.
enum class ErrorKind { permission_denied, invalid_data, other };

class OsError {
 public:
  // A failed system call: the errno it left.
  static OsError from_errno(int code);
  // The errno of the system call that has just failed.
  static OsError last();
  // A failure found by our own checks (no system call failed), worded by us.
  static OsError without_code(ErrorKind kind, std::string description);

  std::optional<int> code() const { return code_; }
  ErrorKind kind() const { return kind_; }
  // The system's message followed by " (os error N)", or our own wording for errors without a code.
  std::string description() const;

 private:
  OsError(std::optional<int> code, ErrorKind kind, std::string text)
      : code_(code), kind_(kind), text_(std::move(text)) {}
  std::optional<int> code_;
  ErrorKind kind_;
  std::string text_;
};

// The errno values that mean another process holds the file (sharing or lock violation).
bool is_locked_code(int code);
// The errno values that mean the disk or the user's quota is full.
bool is_disk_full_code(int code);
// The errno values that mean "access denied" (also those that refuse a move).
bool is_permission_code(int code);
// The errno values that mean the file or a folder on its way is missing.
bool is_not_found_code(int code);
// The errno value that means a file that must be new exists already.
bool is_already_exists_code(int code);
// The errno value that means a file is longer than its reader accepts.
bool is_too_large_code(int code);
// The socket error that means the connection timed out (what curl reports as the system's error).
bool is_timed_out_code(int code);

// "[CLASS] step\nFile: path\nWindows error: description" (four lines, no final line break).
std::string file_error(std::string_view step, const std::filesystem::path& path, const OsError& error);

// Why moving a finished file onto a game file failed, for the caller to word.
struct ReplaceFailure {
  enum class Step {
    inspect,          // the target's metadata could not be read; nothing was changed
    clear_read_only,  // the read-only target could not be made writable; nothing else was changed
    move,             // the move failed; the source stays where it is
  };
  Step step;
  OsError error;
  bool read_only = false;               // the target was read-only and made writable for the move
  std::optional<OsError> not_restored;  // ... and could not be made read-only again
};

// Moves a finished file onto a game file, replacing it. A read-only target is made writable for the
// move; on failure the source stays where it is. Only a regular file is installed (a link at the
// source is refused). Its writer has flushed it to the disk (once, as it finished it); the move is
// flushed after it, so that a power cut leaves the old file or the new one, never an empty one.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& target);
// The player's text of a failed replacement, naming the target and where the source was left.
std::string replace_game_file_text(const std::filesystem::path& source, const std::filesystem::path& target,
                                   const ReplaceFailure& failure);
// replace_file, worded by replace_game_file_text.
std::expected<void, std::string> replace_game_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& target);

}  // namespace marloch::platform
