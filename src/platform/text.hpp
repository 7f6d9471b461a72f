#pragma once
#include <span>
#include <string>
#include <string_view>

namespace marloch::platform {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Whether the texts are equal with ASCII letters compared without case; other bytes must match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The bytes as valid UTF-8: each invalid sequence becomes one U+FFFD, a cut-off sequence as a whole
// (the replacement Unicode recommends, and the one Windows and ICU make).
std::string replace_invalid_utf8(std::string_view bytes);

// What next_code_point answers for an invalid sequence.
constexpr char32_t invalid_sequence = 0xFFFFFFFF;
// The code point at `i`, stepping `i` past it. An invalid sequence steps over its longest
// beginning that could still have been valid (its "maximal subpart", never the lead byte of the
// next character) and answers invalid_sequence.
char32_t next_code_point(std::string_view bytes, std::size_t& i);
// The code point's UTF-8 bytes, appended.
void append_utf8(std::string& text, char32_t code);

// UTF-8 as UTF-16, each invalid sequence replaced as replace_invalid_utf8 does.
std::u16string utf8_to_utf16(std::string_view bytes);
// UTF-16 as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Lowercase hexadecimal digits of the bytes, two per byte (digests and fingerprints).
std::string lower_hex(std::span<const unsigned char> bytes);

}  // namespace marloch::platform
