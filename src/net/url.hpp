#pragma once
#include <string>
#include <string_view>

namespace marloch::net {

// The address of a document under a base address: exactly one "/" between the two, whether the
// base ends with slashes and the path begins with them or not.
// join_url("https://cdn.example/", "/news.json") == "https://cdn.example/news.json"
std::string join_url(std::string_view base, std::string_view path);

// The address as a browser sends it when it is typed or followed as given: control characters and
// blanks around it dropped, tabs and line breaks inside it dropped, and after the host every byte
// that may not stand in an address percent-encoded (blanks, control characters, " < > ` { } and
// every non-ASCII byte). What is encoded already stays as it is.
// browser_url(" https://cdn/Marloch Setup.exe ") == "https://cdn/Marloch%20Setup.exe"
std::string browser_url(std::string_view url);

}  // namespace marloch::net
