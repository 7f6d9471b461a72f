// The proxy the operating system names for a request. On Linux that is the environment's proxy
// variables, which curl reads itself. On Windows it is the environment's when it names one, else the
// current user's Internet settings, the ones browsers and WinHTTP use.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace marloch::platform {

// For a request to `url`: the proxy as curl takes it ("http://host:port"), "" to go direct (the
// system's proxy is bypassed for it), or nothing when the system names no proxy and curl's own
// reading of the environment stays in charge. Linux: always nothing.
std::optional<std::string> system_proxy(std::string_view url);

// The choice from the Windows settings' strings, portable so that every build tests it:
//   proxy list   "host:port" for every scheme, or "http=h1:p1;https=h2:p2"; entries are separated by
//                ';' or white space, the first for the URL's scheme serves, else the first without a
//                scheme, else a "socks=" entry (SOCKS 4, as the system uses it); a port left out is 80
//   bypass list  host patterns separated by ';' or white space, '*' matching any characters,
//                "<local>" every host name without a dot; loopback hosts are bypassed unless the
//                list holds "<-loopback>"
// The answer is system_proxy's: a proxy, or "" to go direct.
std::string proxy_from_list(std::string_view proxy_list, std::string_view bypass_list, std::string_view url);

// Whether the request goes to this machine: localhost, 127.0.0.0/8 or ::1.
bool is_loopback_url(std::string_view url);

}  // namespace marloch::platform
