// Unicode text operations that need the character database: through ICU on Linux, over our own
// tables (platform/unicode_tables.hpp) on Windows.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace marloch::platform {

// The full Unicode lower-case mapping of UTF-8 text, independent of any locale (so "İ" becomes "i̇"
// and a final "Σ" becomes "ς"). Invalid bytes become U+FFFD first, as replace_invalid_utf8 does.
std::string to_lower_full(std::string_view bytes);

// The words of valid UTF-8 text, separated by runs of Unicode white space; no empty words.
std::vector<std::string_view> split_on_white_space(std::string_view utf8);

}  // namespace marloch::platform
