// Where the running program lies, which process it is, and how programs are named on this system.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/file_error.hpp"

namespace marloch::platform {

// What a program's file name ends with: ".exe" on Windows, nothing here.
inline constexpr std::string_view executable_suffix = "";

// The full path of the running program's own file.
std::expected<std::filesystem::path, OsError> own_executable_path();

// The running program's process number.
std::uint64_t own_process_id();

}  // namespace marloch::platform
