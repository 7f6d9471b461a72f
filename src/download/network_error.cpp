#include "download/network_error.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "platform/unicode.hpp"

namespace marloch::download {
namespace {

// The reason phrases of the IANA status code registry.
constexpr auto reason_phrases = std::to_array<std::pair<int, std::string_view>>({
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
});

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::ranges::any_of(words,
                             [text](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::string_view error_class(const net::Error& error, std::string_view lowered_chain) {
  if (error.is_timeout()) return "TIMEOUT";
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
  if (!ray) return "not provided";
  bool printable = std::ranges::all_of(*ray, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
  return printable ? *ray : "not provided";
}

}  // namespace

std::string status_line(int code) {
  auto it = std::ranges::find(reason_phrases, code, &std::pair<int, std::string_view>::first);
  if (it == reason_phrases.end()) return fmt::format("{} <unknown status code>", code);
  return fmt::format("{} {}", code, it->second);
}

std::string network_error(std::string_view step, const net::Error& error) {
  std::string chain = error.chain_text();
  return fmt::format("[{}] {}: {}", error_class(error, platform::to_lower_full(chain)), step, chain);
}

std::expected<net::Response, std::string> check_http_status(net::Response response, std::string_view step) {
  int code = response.status();
  if (code >= 200 && code <= 299) return response;
  return std::unexpected(fmt::format("[HTTP_{}] {}\nURL: {}\nServer response: {}\nRequest ID: {}", code, step,
                                     response.url(), status_line(code), request_id(response)));
}

}  // namespace marloch::download
