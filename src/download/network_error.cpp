/*
 * Turns network failures, non-2xx responses and manifest bodies that cannot be read into texts
 * that begin with a class in brackets. network_error picks its class from the error's timeout flag
 * or from words in its lower-cased cause chain. check_http_status hands 2xx responses back
 * unchanged. fetch_manifest_body chains a GET, that status check and a bounded read, and returns
 * the first failure as text.
 */
#include "download/network_error.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "net/texts.hpp"
#include "platform/unicode.hpp"

namespace marloch::download {
namespace {

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  // Plain substring search over a chain that was lower-cased first, so letter case never decides a
  // match.
  return std::ranges::any_of(words,
                             [text](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::string_view error_class(const net::Error& error, std::string_view lowered_chain) {
  // A timeout wins even when the chain also mentions TLS or DNS.
  if (error.is_timeout()) return "TIMEOUT";
  // TLS is tested before DNS, so a chain naming both a certificate and resolution is classed TLS.
  if (contains_any(lowered_chain,
                   {"certificate", "tls", "ssl", "schannel", "sec_e_illegal_message", "0x80090326"})) {
    return "TLS";
  }
  if (contains_any(lowered_chain, {"dns", "resolve", "no such host"})) return "DNS";
  return "NETWORK";
}

// The first cf-ray value when it is tab or printable ASCII throughout.
std::string request_id(const net::Response& response) {
  auto ray = response.header("cf-ray");
  // A missing header, or one with bytes outside tab and printable ASCII, gives "not provided", so
  // no control bytes from the server reach the text.
  return ray && net::is_visible_ascii(*ray) ? *ray : "not provided";
}

}  // namespace

std::string network_error(std::string_view step, const net::Error& error) {
  std::string chain = error.chain_text();
  return fmt::format("[{}] {}: {}", error_class(error, platform::to_lower_full(chain)), step, chain);
}

std::expected<net::Response, std::string> check_http_status(net::Response response, std::string_view step) {
  int code = response.status();
  // Example: 206 is handed back, while 304 gives an "[HTTP_304]" text.
  if (code >= 200 && code <= 299) return response;
  return std::unexpected(fmt::format("[HTTP_{}] {}\nURL: {}\nServer response: {}\nRequest ID: {}", code, step,
                                     response.url(), net::status_line(code), request_id(response)));
}

std::expected<std::string, std::string> fetch_manifest_body(net::Client& client, const std::string& url,
                                                            const net::Headers& headers,
                                                            std::string_view step,
                                                            std::string_view list_name) {
  auto response = client.get(url, headers);
  if (!response) return std::unexpected(network_error(step, response.error()));
  auto checked = check_http_status(std::move(*response), step);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto body = checked->read_all(manifest_limit);
  // A body that is too long gets its own text. manifest_limit >> 20 turns bytes into MiB, giving
  // 64.
  if (!body && body.error().too_long) {
    return std::unexpected(fmt::format("[MANIFEST] Cannot read {} at {}: the {} is longer than {} MiB",
                                       list_name, url, list_name, manifest_limit >> 20));
  }
  // Every other read failure, such as a body that breaks off, goes through manifest_failure.
  if (!body) return std::unexpected(manifest_failure(url, list_name, body.error()));
  return std::move(*body);
}

std::string manifest_failure(std::string_view url, std::string_view list_name, const net::Error& error) {
  return fmt::format("[MANIFEST] Cannot read {} at {}: {}", list_name, url, error.description());
}

}  // namespace marloch::download
