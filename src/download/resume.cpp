/*
 * Helpers for resuming a file download. partial_paths derives the ".download" and ".download.json"
 * siblings of a target. save_partial writes the resume record and reset_partial removes a file,
 * each turning an OS failure into a file error text. verify_download checks the finished partial
 * file's kind, length and optional fingerprint against the expected file. The header helpers
 * visible_ascii, strong_etag, parse_content_range and same_etag check a response's headers against
 * what a resumed request expects.
 */
#include "download/resume.hpp"

#include <charconv>

#include <fmt/format.h>

#include "download/stat_cache.hpp"
#include "net/texts.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"

namespace marloch::download {
namespace {

// Digits only, one optional leading "+", not empty, no overflow.
std::optional<std::uint64_t> read_decimal(std::string_view s) {
  // from_chars refuses signs for unsigned types, so the one allowed "+" is stripped by hand. "-5"
  // still fails.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Trailing text such as "12a" fails the end check, and an overflow fails through the error code.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

PartialPaths partial_paths(const std::filesystem::path& target) {
  // Both start as the target, and += appends without a separator: "Data/x.MPQ" gives
  // "Data/x.MPQ.download" and "Data/x.MPQ.download.json".
  PartialPaths paths{target, target};
  paths.partial += ".download";
  paths.resume += ".download.json";
  return paths;
}

std::expected<void, std::string> save_partial(const std::filesystem::path& resume_path,
                                              const Partial& record) {
  std::string bytes = to_json(record);
  // Truncation ensures that no bytes of an older, longer record remain after the new JSON.
  auto file = platform::WritableFile::open(resume_path, platform::WritableFile::Open::truncate);
  if (!file)
    return std::unexpected(platform::file_error("Save download progress", resume_path, file.error()));
  if (auto written = file->write_all(bytes); !written) {
    return std::unexpected(platform::file_error("Save download progress", resume_path, written.error()));
  }
  return {};
}

std::expected<void, std::string> reset_partial(const std::filesystem::path& path) {
  if (auto removed = platform::remove_file(path); !removed) {
    return std::unexpected(platform::file_error("Reset partial download", path, removed.error()));
  }
  return {};
}

std::expected<void, std::string> verify_download(const ExpectedFile& file,
                                                 const std::filesystem::path& partial_path) {
  auto failure = [&](const platform::OsError& error) {
    return std::unexpected(platform::file_error("Check downloaded file", partial_path, error));
  };
  // Checked as the file that will be installed: the partial file itself, never one a link names.
  auto opened = platform::ReadableFile::open(partial_path, platform::Links::refuse);
  if (!opened) return failure(opened.error());
  auto status = opened->status();
  if (!status) return failure(status.error());
  if (status->kind != platform::FileKind::regular) {
    return failure(platform::OsError::without_code(platform::ErrorKind::other, "not a regular file"));
  }
  // The length is checked before any hashing, so a short file fails as INCOMPLETE without being
  // read through.
  if (status->length != file.size) {
    return std::unexpected(
        fmt::format("[INCOMPLETE] Download size mismatch\nFile: {}\nExpected: {} bytes\nReceived: {} bytes",
                    platform::path_text(file.target), file.size, status->length));
  }
  // With no expected hash, the length alone decides.
  if (!file.hash) return {};
  // The fingerprint is taken from the handle already opened, so the bytes hashed belong to the
  // file whose status was just checked.
  auto found = file_fingerprint(*opened, status->length);
  if (!found) {
    return std::unexpected(
        fmt::format("[FILE_IO] Cannot verify downloaded file: {}", platform::path_text(partial_path)));
  }
  // Case is ignored, so an expected "ABCD" matches a computed "abcd".
  if (!platform::equal_ignoring_ascii_case(*found, *file.hash)) {
    return std::unexpected(
        fmt::format("[INCOMPLETE] Download hash mismatch\nFile: {}\nExpected: {}\nReceived: {}",
                    platform::path_text(file.target), *file.hash, *found));
  }
  return {};
}

std::string_view visible_ascii(const std::optional<std::string>& header_value) {
  // The view points into header_value, so it stays valid only while that optional lives.
  if (!header_value || !net::is_visible_ascii(*header_value)) return {};
  return *header_value;
}

std::optional<std::string> strong_etag(const std::optional<std::string>& etag_header) {
  std::string_view tag = visible_ascii(etag_header);
  // A weak tag ("W/...") or an unquoted one fails here; a lone quote is its own first and last byte.
  if (tag.empty() || tag.front() != '"' || tag.back() != '"') return std::nullopt;
  return std::string(tag);
}

bool parse_content_range(std::string_view value, std::uint64_t offset, std::uint64_t size) {
  constexpr std::string_view unit = "bytes ";
  if (!value.starts_with(unit)) return false;
  value.remove_prefix(unit.size());
  std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view range = value.substr(0, slash);
  std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return false;
  auto first = read_decimal(range.substr(0, dash));
  auto last = read_decimal(range.substr(dash + 1));
  auto complete = read_decimal(value.substr(slash + 1));
  if (!first || !last || !complete) return false;
  // last + 1 would wrap to 0 at UINT64_MAX, so that value is refused before the sum.
  if (*last == UINT64_MAX) return false;
  // The range must run from offset to the file's final byte, and the stated total must equal size.
  return *first == offset && *last + 1 == size && *complete == size;
}

bool same_etag(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two absent tags compare equal; an absent tag and a present one do not.
  return a == b;
}

std::string encoded_range_error() {
  return "[INCOMPLETE] Server returned encoded data for a byte-range download";
}

}  // namespace marloch::download
