// The embedded page: every file of the built page, Brotli-compressed, keyed by its path from the
// site root ("/index.html"). The build generates the table; the shell serves it decompressed.
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marloch::shell {

struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> brotli;
};

using AssetTable = std::span<const EmbeddedFile>;

struct Asset {
  std::string_view content_type;
  std::string body;
};

// The file at `path` decompressed, none when the table has no such path, or an error text when
// the stored data does not decompress.
std::expected<std::optional<Asset>, std::string> find_asset(AssetTable table, std::string_view path);

// What the shell answers a request for `path` (from the site root, without query or fragment): the
// file (200), "Not Found" (404) for a path that is not in the table, or the decoder's error (500).
struct PageResponse {
  int status;
  std::string_view content_type;
  std::string body;
};
PageResponse page_response(AssetTable table, std::string_view path);

// The content type that the file's extension names; "application/octet-stream" for others.
std::string_view content_type_of(std::string_view path);

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> data);

}  // namespace marloch::shell
