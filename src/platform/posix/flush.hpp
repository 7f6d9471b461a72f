// Flushes that make a replaced file survive a power cut: its bytes before it is moved into place,
// and the folder's entry after.
#pragma once
#include <expected>
#include <filesystem>

#include "platform/file_error.hpp"

namespace marloch::platform::posix {

// Waits until the bytes of the regular file at `path` are on the disk. A link at the path, or
// anything but a regular file, is refused.
std::expected<void, OsError> flush_regular_file(const std::filesystem::path& path);
// Waits until the entries of the folder that holds `path` are on the disk.
std::expected<void, OsError> flush_folder_of(const std::filesystem::path& path);

}  // namespace marloch::platform::posix
