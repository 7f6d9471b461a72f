// Fetching the small JSON documents that lie directly under the content server's base address.
#pragma once
#include <string>
#include <string_view>

#include "net/client.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

// GETs the document (base and path joined with exactly one "/") with caching turned off, by a client of the
// library's defaults made for this call alone. Fails only when no response arrives; any status is handed
// back.
net::Result<net::Response> get_document(const Settings& settings, std::string_view path);

}  // namespace marloch::lib
