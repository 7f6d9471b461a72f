#pragma once
#include <string>
#include <string_view>

namespace marloch::download {

// Full Unicode lower-case mapping (not ASCII only) of UTF-8 text; invalid bytes become U+FFFD.
std::string lower_case(std::string_view utf8);

}  // namespace marloch::download
