// The Unicode operations of platform/unicode.hpp over tables of our own (unicode_tables.inc, made by
// scripts/unicode-tables), for systems without ICU; a test holds them to ICU's answers.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace marloch::platform::unicode_tables {

// The Unicode version of the tables.
std::string_view version();

// As platform::to_lower_full: the full lower-case mapping of ICU's root locale, final sigma
// included; invalid bytes become U+FFFD first.
std::string to_lower_full(std::string_view bytes);

// As platform::split_on_white_space: words between runs of White_Space characters.
std::vector<std::string_view> split_on_white_space(std::string_view utf8);

}  // namespace marloch::platform::unicode_tables
