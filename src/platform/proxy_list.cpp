// The Windows settings' proxy and bypass lists (platform/system_proxy.hpp), for every build.
#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "platform/system_proxy.hpp"

namespace marloch::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The request's scheme and host, both lower-case; an IPv6 host without its brackets.
struct Target {
  std::string scheme;
  std::string host;
};

std::optional<Target> target_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return Target{lower(url.substr(0, scheme_end)), lower(host)};
}

// The entries of a list separated by ';' or white space.
std::vector<std::string_view> entries_of(std::string_view list) {
  std::vector<std::string_view> entries;
  auto separator = [](char c) { return c == ';' || std::isspace(static_cast<unsigned char>(c)); };
  for (std::size_t i = 0; i < list.size();) {
    while (i < list.size() && separator(list[i])) ++i;
    std::size_t end = i;
    while (end < list.size() && !separator(list[end])) ++end;
    if (end > i) entries.push_back(list.substr(i, end - i));
    i = end;
  }
  return entries;
}

bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  for (std::size_t i = 0; i <= host.size(); ++parts) {
    std::size_t end = std::min(host.find('.', i), host.size());
    std::string_view part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3 ||
        !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) return false;
    i = end + 1;
  }
  return parts == 4;
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "::1" || is_ipv4_loopback(host);
}

// `pattern` (lower-case) against `host`, each '*' matching any run of characters.
bool wildcard_match(std::string_view pattern, std::string_view host) {
  std::size_t p = 0, h = 0;
  std::optional<std::size_t> star;  // the last '*' seen, and where in host its run ends so far
  std::size_t star_host = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_host = h;
    } else if (p < pattern.size() && pattern[p] == host[h]) {
      ++p;
      ++h;
    } else if (star) {
      p = *star + 1;
      h = ++star_host;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypassed(std::string_view bypass_list, std::string_view host) {
  bool loopback_bypassed = true;
  bool listed = false;
  for (std::string_view entry : entries_of(bypass_list)) {
    const std::string pattern = lower(entry);
    if (pattern == "<-loopback>") {
      loopback_bypassed = false;
    } else if (pattern == "<local>") {
      // A host name without a dot; an IPv6 address is no host name.
      listed = listed || (host.find_first_of(".:") == std::string_view::npos);
    } else {
      listed = listed || wildcard_match(pattern, host);
    }
  }
  return listed || (loopback_bypassed && is_loopback_host(host));
}

// A list entry as curl takes a proxy: the scheme in front unless it names one; the system's default
// port (80) for an HTTP proxy, where curl's would be 1080.
std::string proxy_url(std::string_view entry, std::string_view scheme) {
  if (entry.find("://") != std::string_view::npos) return std::string(entry);
  std::string url = std::string(scheme) + "://" + std::string(entry);
  const std::size_t host_end = entry.starts_with('[') ? entry.find(']') : 0;
  const bool has_port =
      host_end != std::string_view::npos && entry.find(':', host_end) != std::string_view::npos;
  if (scheme == "http" && !has_port) url += ":80";
  return url;
}

}  // namespace

bool is_loopback_url(std::string_view url) {
  auto target = target_of(url);
  return target && is_loopback_host(target->host);
}

std::string proxy_from_list(std::string_view proxy_list, std::string_view bypass_list, std::string_view url) {
  auto target = target_of(url);
  if (!target || bypassed(bypass_list, target->host)) return "";
  std::string_view for_scheme, for_all, socks;
  for (std::string_view entry : entries_of(proxy_list)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (for_all.empty()) for_all = entry;
      continue;
    }
    const std::string scheme = lower(entry.substr(0, equals));
    std::string_view value = entry.substr(equals + 1);
    if (value.empty()) continue;
    if (scheme == target->scheme && for_scheme.empty()) for_scheme = value;
    if (scheme == "socks" && socks.empty()) socks = value;
  }
  if (!for_scheme.empty()) return proxy_url(for_scheme, "http");
  if (!for_all.empty()) return proxy_url(for_all, "http");
  if (!socks.empty()) return proxy_url(socks, "socks4");
  return "";
}

}  // namespace marloch::platform
