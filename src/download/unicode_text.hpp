#pragma once
#include <string>
#include <string_view>

namespace marloch::download {

// Full Unicode lower-case mapping (not ASCII only) of UTF-8 text; invalid bytes become U+FFFD.
std::string lower_case(std::string_view utf8);

// The text itself with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace marloch::download
