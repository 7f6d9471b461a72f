#pragma once
#include <filesystem>

namespace marloch::platform {

// Moves `from` to `to` unless `to` exists; never replaces anything. Answers 0 on success, else the
// errno of the failure (EEXIST when `to` is taken).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace marloch::platform
