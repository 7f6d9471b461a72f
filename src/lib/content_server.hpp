// Fetching the small JSON documents that lie directly under the content server's base address.
#pragma once
#include <string>
#include <string_view>

#include "net/client.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

// The base and the path with exactly one "/" between them, however either is written.
std::string document_url(std::string_view base, std::string_view path);

// GETs the document with caching turned off, by a client of the library's defaults made for this
// call alone. Fails only when no response arrives; any status is handed back.
net::Result<net::Response> get_document(const Settings& settings, std::string_view path);

}  // namespace marloch::lib
