#include "download/stat_cache.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/md5.hpp"
#include "platform/text.hpp"

namespace marloch::download {
namespace {

constexpr std::size_t piece_size = 65'536;

// About 140 bytes a file: room for hundreds of thousands of files, while a stray huge file at the
// cache's place is not read whole.
constexpr std::uint64_t max_cache_length = 64 << 20;

std::string cache_key(const std::string& manifest_path) {
  std::string key = manifest_path;
  std::ranges::replace(key, '\\', '/');
  return key;
}

}  // namespace

std::optional<std::string> file_fingerprint(const std::filesystem::path& file) {
  auto opened = platform::ReadableFile::open(file, platform::Links::follow);
  if (!opened) return std::nullopt;
  auto status = opened->status();
  if (!status || status->kind == platform::FileKind::folder) return std::nullopt;
  return file_fingerprint(*opened, status->length);
}

std::optional<std::string> file_fingerprint(platform::ReadableFile& file, std::uint64_t length) {
  platform::Md5 md5;
  auto buffer = std::make_unique<char[]>(piece_size);
  auto add = [&](std::uint64_t offset, std::size_t count) {
    if (!file.read_at(offset, buffer.get(), count)) return false;
    md5.update({reinterpret_cast<const unsigned char*>(buffer.get()), count});
    return true;
  };
  if (length > 0 && !add(0, static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_size))))
    return std::nullopt;
  if (length > 2 * piece_size && !add(length - piece_size, piece_size)) return std::nullopt;
  std::array<unsigned char, 8> length_bytes;
  for (std::size_t i = 0; i < length_bytes.size(); ++i)
    length_bytes[i] = static_cast<unsigned char>(length >> (8 * i));
  md5.update(length_bytes);
  return md5.hex_digest();
}

std::filesystem::path stat_cache_path(const command::Context& app) {
  std::filesystem::path dir = app.app_data_dir();
  return (dir.empty() ? std::filesystem::path(".") : dir) / "stat_cache.json";
}

StatCache load_stat_cache(const command::Context& app) {
  const std::filesystem::path path = stat_cache_path(app);
  auto content = platform::read_file_if_exists(path, max_cache_length);
  if (!content) {
    // The player sees only a slower check; whoever reads the log learns why.
    if (auto code = content.error().code(); code && platform::is_too_large_code(*code)) {
      fmt::print(stderr, "{} is longer than {} MiB: the patch check starts a new stat cache\n",
                 platform::path_text(path), max_cache_length >> 20);
    }
    return {};
  }
  if (!*content) return {};
  auto cache = read_stat_cache(**content);  // which refuses text that is not UTF-8
  return cache ? std::move(*cache) : StatCache{};
}

void save_stat_cache(const command::Context& app, const StatCache& cache) {
  std::filesystem::path path = stat_cache_path(app);
  // The cache only saves time: a cache that cannot be saved is built again next time.
  (void)platform::create_folders(path.parent_path());
  auto file = platform::WritableFile::open(path, platform::WritableFile::Open::truncate);
  if (file) (void)file->write_all(to_pretty_json(cache));
}

bool is_outdated(const std::optional<platform::FileStatus>& status,
                 std::basic_string_view<std::filesystem::path::value_type> file, const PatchFile& entry,
                 StatCache& cache, bool* cache_changed) {
  if (!status) return true;
  const std::uint64_t length = status->length;
  if (entry.size > 0 && entry.size != length) return true;
  if (!entry.hash) return false;

  std::string key = cache_key(entry.path);
  if (status->modified_seconds < 0) return true;  // before 1970: no time to remember it by
  const auto mtime = static_cast<std::uint64_t>(status->modified_seconds);
  if (auto it = cache.entries.find(key);
      it != cache.entries.end() && it->second.mtime == mtime && it->second.size == length) {
    return !platform::equal_ignoring_ascii_case(it->second.md5, *entry.hash);
  }
  // The file may have been replaced since its status was taken, or be written while it is read:
  // the fingerprint belongs to the open file's length and time, and only while they hold still.
  auto opened = platform::ReadableFile::open(std::filesystem::path(file), platform::Links::follow);
  if (!opened) return true;
  auto before = opened->status();
  if (!before) return true;
  auto fingerprint = file_fingerprint(*opened, before->length);
  if (!fingerprint) return true;
  auto after = opened->status();
  // Judged as read.
  bool matches = (entry.size == 0 || entry.size == before->length) &&
                 platform::equal_ignoring_ascii_case(*fingerprint, *entry.hash);
  if (after && *after == *before && before->modified_seconds >= 0) {
    cache.entries.insert_or_assign(
        std::move(key), CacheEntry{std::move(*fingerprint),
                                   static_cast<std::uint64_t>(before->modified_seconds), before->length});
    if (cache_changed) *cache_changed = true;
  }
  return !matches;
}

}  // namespace marloch::download
