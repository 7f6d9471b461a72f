// The partial file and resume file beside a game file being downloaded, the check of a finished
// download, and the judging of range-related response headers.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/records.hpp"

namespace marloch::download {

struct PartialPaths {
  std::filesystem::path partial;  // target + ".download": the bytes received so far
  std::filesystem::path resume;   // target + ".download.json": the Partial record
};
PartialPaths partial_paths(const std::filesystem::path& target);

// What a finished download must be. `target` only names the file in texts.
struct ExpectedFile {
  std::filesystem::path target;
  std::string url;
  std::uint64_t size = 0;
  std::optional<std::string> hash;  // the file fingerprint; none means size alone decides
};

// Writes the record as the resume file's whole content.
std::expected<void, std::string> save_partial(const std::filesystem::path& resume_path,
                                              const Partial& record);
// Deletes one file; a missing file counts as deleted.
std::expected<void, std::string> reset_partial(const std::filesystem::path& path);
std::expected<void, std::string> verify_download(const ExpectedFile& file,
                                                 const std::filesystem::path& partial_path);

// A header value when every byte is a tab or printable ASCII, else an empty text; a missing
// header is empty too.
std::string_view visible_ascii(const std::optional<std::string>& header_value);

// The first ETag value of a response, quotes included, when it is a usable strong tag.
std::optional<std::string> strong_etag(const std::optional<std::string>& etag_header);
// True when a Content-Range value names exactly the bytes from `offset` to the end of a file of
// `size` bytes.
bool parse_content_range(std::string_view value, std::uint64_t offset, std::uint64_t size);
bool same_etag(const std::optional<std::string>& a, const std::optional<std::string>& b);
std::string encoded_range_error();

}  // namespace marloch::download
