// What stays_inside asks of each system: a folder resolved as the system resolves it, and the
// system's own comparison of resolved names.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/files.hpp"

namespace marloch::platform {

using NativeName = std::filesystem::path::string_type;

// The folder with every link followed, as one absolute name; nothing when it is not there.
std::expected<std::optional<NativeName>, OsError> resolved_folder(const std::filesystem::path& folder);
// Whether the resolved folder `at` is `base` or lies below it.
bool lies_within(const NativeName& at, const NativeName& base);

}  // namespace marloch::platform
