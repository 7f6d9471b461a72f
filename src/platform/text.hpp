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

// UTF-8 as UTF-16, each invalid sequence replaced as replace_invalid_utf8 does.
std::u16string utf8_to_utf16(std::string_view bytes);
// UTF-16 as UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// Lowercase hexadecimal digits of the bytes, two per byte (digests and fingerprints).
std::string lower_hex(std::span<const unsigned char> bytes);

}  // namespace marloch::platform
