// Starting another program without waiting for it.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marloch::platform {

// Starts the program with the given arguments (not counting the program itself), in the working
// folder when one is given, else in ours, with our environment and standard streams. Answers once
// the process exists; nobody waits for it. A Windows program (a file that begins with "MZ") is started
// through `wine` when `wine` is on PATH. On failure, answers the system's error text, for example
// "No such file or directory (os error 2)".
std::expected<void, std::string> start_process(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const std::optional<std::filesystem::path>& working_dir);

}  // namespace marloch::platform
