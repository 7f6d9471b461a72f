// Fetching the small JSON documents that lie directly under the content server's base address.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/read.hpp"
#include "net/client.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

// The longest document body accepted: far above any real news or version document, so that a
// server that never stops sending ends the command instead of the process.
inline constexpr std::uint64_t document_limit = 4 << 20;

// What a missing document (status 404) is: an error like any other status, or no document.
enum class Missing { error, none };

// GETs the document (base and path joined with exactly one "/") with caching turned off, by a
// client made for this call alone, and answers its body. The texts: "Cannot reach CDN: ..." when no
// response arrives (a time-out included), "HTTP 500 Internal Server Error" for a status outside
// 200-299, "{invalid}: ..." when the body breaks off, stalls or passes document_limit.
std::expected<std::optional<std::string>, std::string> fetch_document_body(const Settings& settings,
                                                                           const net::Timeouts& timeouts,
                                                                           std::string_view path,
                                                                           std::string_view invalid,
                                                                           Missing missing);

// "{invalid}: error decoding response body; {cause}".
std::string invalid_document(std::string_view invalid, std::string cause);

// The document read with `read`; a body it refuses gives "{invalid}: error decoding response body; ...".
template <class T>
std::expected<std::optional<T>, std::string> fetch_document(const Settings& settings,
                                                            const net::Timeouts& timeouts,
                                                            std::string_view path, std::string_view invalid,
                                                            Missing missing,
                                                            json::Read<T> (*read)(std::string_view)) {
  auto body = fetch_document_body(settings, timeouts, path, invalid, missing);
  if (!body) return std::unexpected(std::move(body.error()));
  if (!*body) return std::nullopt;
  auto record = read(**body);
  if (!record) return std::unexpected(invalid_document(invalid, record.error()));
  return std::optional<T>(std::move(*record));
}

}  // namespace marloch::lib
