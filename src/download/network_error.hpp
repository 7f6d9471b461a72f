// The texts of network and HTTP failures of game file synchronisation. Each begins with a class in
// square brackets, from which the page picks a title and advice.
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/read.hpp"
#include "net/client.hpp"

namespace marloch::download {

// "[CLASS] step: chain", the class being TIMEOUT, TLS, DNS or NETWORK, chosen in that order.
std::string network_error(std::string_view step, const net::Error& error);

// A response with a status from 200 to 299 is handed back; any other gives
// "[HTTP_{code}] step\nURL: ...\nServer response: ...\nRequest ID: ...".
std::expected<net::Response, std::string> check_http_status(net::Response response, std::string_view step);

// The longest manifest body accepted: far above any real list, so that a server that never stops
// sending ends the command instead of the process.
inline constexpr std::uint64_t manifest_limit = 64 << 20;

// GETs a manifest with `client` and answers its body. No response and a status other than 2xx give
// the texts above for `step`; a body that breaks off gives
// "[MANIFEST] Cannot read {list_name} at {url}: ..."; one longer than manifest_limit gives
// "[MANIFEST] Cannot read {list_name} at {url}: the {list_name} is longer than 64 MiB".
std::expected<std::string, std::string> fetch_manifest_body(net::Client& client, const std::string& url,
                                                            const net::Headers& headers,
                                                            std::string_view step,
                                                            std::string_view list_name);
std::string manifest_failure(std::string_view url, std::string_view list_name, const net::Error& error);

// The manifest read with `read`; a body it refuses gives the manifest text as well.
template <class T>
std::expected<T, std::string> fetch_manifest(net::Client& client, const std::string& url,
                                             const net::Headers& headers, std::string_view step,
                                             std::string_view list_name,
                                             json::Read<T> (*read)(std::string_view)) {
  auto body = fetch_manifest_body(client, url, headers, step, list_name);
  if (!body) return std::unexpected(std::move(body.error()));
  auto record = read(*body);
  if (!record) return std::unexpected(manifest_failure(url, list_name, net::Error::decode(record.error())));
  return std::move(*record);
}

}  // namespace marloch::download
