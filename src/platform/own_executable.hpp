// Where the running program lies, which process it is, and how programs are named on this system.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_error.hpp"

namespace marloch::platform {

// What a program's file name ends with.
#if defined(_WIN32)
inline constexpr std::string_view executable_suffix = ".exe";
#else
inline constexpr std::string_view executable_suffix = "";
#endif

// The full path of the running program's own file.
std::expected<std::filesystem::path, OsError> own_executable_path();

// The running program's process number.
std::uint64_t own_process_id();

// The program's arguments as UTF-8, without the program itself: main's argv on Linux; on Windows
// the wide command line split by the standard rules (argv went through the ANSI code page there).
std::vector<std::string> own_arguments(int argc, char** argv);

}  // namespace marloch::platform
