#pragma once
#include <string>
#include <string_view>

namespace marloch::net {

// The address of a document under a base address: exactly one "/" between the two, whether the
// base ends with slashes and the path begins with them or not.
// join_url("https://cdn.example/", "/news.json") == "https://cdn.example/news.json"
std::string join_url(std::string_view base, std::string_view path);

}  // namespace marloch::net
