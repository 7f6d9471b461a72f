// Judging a game file against its manifest entry without reading gigabytes: the file fingerprint
// covers at most the first and last 64 KiB and the length, and the stat cache remembers each
// fingerprint with the file's length and last-write time, so an unchanged file is never opened.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command/context.hpp"
#include "download/records.hpp"
#include "platform/files.hpp"

namespace marloch::download {

// Lowercase hexadecimal MD5 of the file's first min(L, 64 KiB) bytes, its last 64 KiB when
// L > 128 KiB, and L as 8 bytes little-endian. Nothing when the file cannot be read so far.
std::optional<std::string> file_fingerprint(const std::filesystem::path& file);
// The same for a file already open, whose length is `length`.
std::optional<std::string> file_fingerprint(platform::ReadableFile& file, std::uint64_t length);

// stat_cache.json in the application data folder (the current folder when there is none).
std::filesystem::path stat_cache_path(const command::Context& app);
// The saved cache; an empty one when the file is missing, unreadable or not a stat cache.
StatCache load_stat_cache(const command::Context& app);
// Writes the cache whole (pretty JSON); a failure is ignored, the next check fingerprints again.
void save_stat_cache(const command::Context& app, const StatCache& cache);

// True when the file at `file`, whose status is taken already (nothing: it could not be), must be
// downloaded for `entry`: missing, of the wrong size, or of another fingerprint than the entry's
// `hash`. The file is opened only when the cache does not know it. Fingerprints it computes go into
// `cache`, and then `*cache_changed` becomes true when given. A fingerprint is remembered under the
// length and time of the file that was read (taken from the open file, not the earlier status), and
// only when they stayed the same while it was read.
bool is_outdated(const std::optional<platform::FileStatus>& status,
                 std::basic_string_view<std::filesystem::path::value_type> file, const PatchFile& entry,
                 StatCache& cache, bool* cache_changed);

}  // namespace marloch::download
