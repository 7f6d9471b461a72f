/*
 * Builds addresses from text: join_url puts one slash between a base and a path, and browser_url
 * trims an address and percent-encodes the bytes after its host that may not stand in one.
 */
#include "net/url.hpp"

#include <fmt/format.h>

namespace marloch::net {

std::string join_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  // Both ends are trimmed first, so join_url("a//", "//b") gives "a/b"; an empty path still gives
  // "a/".
  std::string url(base);
  url += '/';
  url += path;
  return url;
}

std::string browser_url(std::string_view url) {
  auto is_space_or_control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && is_space_or_control(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_space_or_control(url.back())) url.remove_suffix(1);

  // The host ends at the first "/", "?" or "#" after "//".
  std::size_t scheme_end = url.find("://");
  // Without "://", host_end is 0 and every byte is checked for encoding; without a "/", "?" or "#"
  // after the host, nothing is encoded.
  std::size_t host_end = scheme_end == std::string_view::npos ? 0 : url.find_first_of("/?#", scheme_end + 3);
  if (host_end == std::string_view::npos) host_end = url.size();

  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte == '\t' || byte == '\n' || byte == '\r') continue;
    constexpr std::string_view not_in_addresses = "\"<>`{}";
    // "%" is not in the set, so an existing escape such as "%20" passes unchanged.
    bool encode = i >= host_end &&
                  (byte <= 0x20 || byte >= 0x7F || not_in_addresses.find(url[i]) != std::string_view::npos);
    if (encode) {
      // Two uppercase hex digits: a space gives "%20".
      out += fmt::format("%{:02X}", byte);
    } else {
      out += url[i];
    }
  }
  return out;
}

}  // namespace marloch::net
