#include "download/stat_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "platform/files.hpp"
#include "platform/text.hpp"

namespace marloch::download {
namespace {

constexpr std::size_t piece_size = 65'536;

// About 140 bytes a file: room for hundreds of thousands of files, while a stray huge file at the
// cache's place is not read whole.
constexpr std::uint64_t max_cache_length = 64 << 20;

// Reads exactly `count` bytes at `offset`; a short read is continued, an interrupted one repeated,
// and the end of the file before `count` is a failure.
bool read_exact(int fd, unsigned char* buffer, std::size_t count, off_t offset) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

struct DigestFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string cache_key(const std::string& manifest_path) {
  std::string key = manifest_path;
  std::ranges::replace(key, '\\', '/');
  return key;
}

}  // namespace

std::optional<std::string> file_fingerprint(const std::filesystem::path& file) {
  // Non-blocking so that a named pipe at the path fails its read instead of hanging the check.
  auto name = platform::system_path(file);
  if (!name) return std::nullopt;
  int fd = open(*name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FdCloser closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(st.st_size);

  std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
  auto buffer = std::make_unique<unsigned char[]>(piece_size);

  if (length > 0) {
    std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece_size));
    if (!read_exact(fd, buffer.get(), head, 0)) return std::nullopt;
    EVP_DigestUpdate(ctx.get(), buffer.get(), head);
  }
  if (length > 2 * piece_size) {
    if (!read_exact(fd, buffer.get(), piece_size, static_cast<off_t>(length - piece_size)))
      return std::nullopt;
    EVP_DigestUpdate(ctx.get(), buffer.get(), piece_size);
  }
  std::array<unsigned char, 8> length_bytes;
  for (std::size_t i = 0; i < length_bytes.size(); ++i)
    length_bytes[i] = static_cast<unsigned char>(length >> (8 * i));
  EVP_DigestUpdate(ctx.get(), length_bytes.data(), length_bytes.size());

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &digest_size) != 1) return std::nullopt;
  return platform::lower_hex(std::span(digest.data(), digest_size));
}

std::filesystem::path stat_cache_path(const command::Context& app) {
  std::filesystem::path dir = app.app_data_dir();
  return (dir.empty() ? std::filesystem::path(".") : dir) / "stat_cache.json";
}

StatCache load_stat_cache(const command::Context& app) {
  auto content = platform::read_file_if_exists(stat_cache_path(app), max_cache_length);
  if (!content || !*content) return {};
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

bool is_outdated(const std::filesystem::path& file, const PatchFile& entry, StatCache& cache,
                 bool* cache_changed) {
  auto status = platform::file_status(file);
  return is_outdated(status ? std::optional(*status) : std::nullopt, file.native(), entry, cache,
                     cache_changed);
}

bool is_outdated(const std::optional<platform::FileStatus>& status, std::string_view file,
                 const PatchFile& entry, StatCache& cache, bool* cache_changed) {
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
  auto fingerprint = file_fingerprint(std::filesystem::path(file));
  if (!fingerprint) return true;
  bool matches = platform::equal_ignoring_ascii_case(*fingerprint, *entry.hash);
  cache.entries.insert_or_assign(std::move(key), CacheEntry{std::move(*fingerprint), mtime, length});
  if (cache_changed) *cache_changed = true;
  return !matches;
}

}  // namespace marloch::download
