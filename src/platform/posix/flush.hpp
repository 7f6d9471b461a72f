// What makes a replaced file survive a power cut: only a regular file is moved into place, its
// bytes already on the disk, and the folder's entry is flushed after the move (flush_folder).
#pragma once
#include <expected>
#include <filesystem>

#include "platform/file_error.hpp"

namespace marloch::platform::posix {

// Whether the path itself names a regular file (a link there is refused, not followed).
std::expected<void, OsError> check_regular_file(const std::filesystem::path& path);

}  // namespace marloch::platform::posix
