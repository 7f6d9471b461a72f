// What start_process and VerifiedProgram share on POSIX systems: how a program is started.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marloch::platform::posix {

// Whether the open file begins with "MZ", the mark of a Windows program.
bool begins_like_windows_program(int fd);

// Starts `executable` with `argv` (its first element the name the program sees) without waiting,
// in `working_dir` when one is given, with our environment and standard streams. A Windows program
// runs through `wine` when `wine` is on PATH: `executable`, as wine's first argument, must then be a
// path that the child can open. `inherited_fd`, when given, stays open in the child under its own
// number (the child may name it /proc/self/fd/N); every other descriptor above the standard streams
// is closed in the child before the program starts.
std::expected<void, std::string> spawn_detached(std::filesystem::path executable,
                                                std::vector<std::string> argv, bool windows_program,
                                                const std::optional<std::filesystem::path>& working_dir,
                                                std::optional<int> inherited_fd);

}  // namespace marloch::platform::posix
