// The texts of network and HTTP failures of game file synchronisation. Each begins with a class in
// square brackets, from which the page picks a title and advice.
#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "net/client.hpp"

namespace marloch::download {

// "[CLASS] step: chain", the class being TIMEOUT, TLS, DNS or NETWORK, chosen in that order.
std::string network_error(std::string_view step, const net::Error& error);

// A response with a status from 200 to 299 is handed back; any other gives
// "[HTTP_{code}] step\nURL: ...\nServer response: ...\nRequest ID: ...".
std::expected<net::Response, std::string> check_http_status(net::Response response, std::string_view step);

// The code, one space and its standard reason phrase ("404 Not Found"), or the code followed by
// "<unknown status code>" when it has none.
std::string status_line(int code);

}  // namespace marloch::download
