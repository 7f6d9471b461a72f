/*
 * Serves the embedded page. page_response looks a path up through find_asset, which decompresses
 * the stored Brotli bytes with brotli_decompress and labels them by content_type_of. The lookup is
 * an exact path match, each call decompresses again, and the outcome maps to status 200, 404 or
 * 500.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <utility>

namespace marloch::shell {

std::string_view content_type_of(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot counts only after the last slash, so "/v1.2/app" has no extension and gets the generic
  // type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(path.substr(dot));
  // The extension is lowercased, so "/Logo.PNG" matches ".png". A path ending in a bare "."
  // matches nothing in the table.
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decompress(std::span<const unsigned char> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::unexpected("cannot create a Brotli decoder");
  std::string out;
  std::size_t available_in = data.size();
  const std::uint8_t* next_in = data.data();
  std::array<std::uint8_t, 64 * 1024> buffer;
  for (;;) {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                          &available_out, &next_out, nullptr);
    // Each pass the decoder fills part of the 64 KiB buffer. The buffer.size() - available_out
    // bytes it wrote are appended before the result is judged, so no output is lost whichever
    // branch follows.
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes left after a complete stream make the data an error rather than being ignored.
      if (available_in != 0) return std::unexpected("data after the end of the Brotli stream");
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All input was handed over at once, so a request for more means the stream ended early.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::unexpected("truncated Brotli stream");
    return std::unexpected(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

std::expected<std::optional<Asset>, std::string> find_asset(AssetTable table, std::string_view path) {
  auto it = std::ranges::find(table, path, &EmbeddedFile::path);
  // A missing path is a success holding nothing, which keeps it apart from a decode error.
  if (it == table.end()) return std::optional<Asset>();
  auto body = brotli_decompress(it->brotli);
  if (!body) return std::unexpected(std::string(path) + ": " + body.error());
  return Asset{content_type_of(path), std::move(*body)};
}

PageResponse page_response(AssetTable table, std::string_view path) {
  constexpr std::string_view text = "text/plain; charset=utf-8";
  auto asset = find_asset(table, path);
  if (!asset) return {500, text, asset.error()};
  if (!*asset) return {404, text, "Not Found"};
  return {200, (*asset)->content_type, std::move((*asset)->body)};
}

}  // namespace marloch::shell
