/*
 * Decodes, checks, re-encodes and converts UTF-8, and also compares ASCII case-insensitively and
 * writes hex. next_code_point is the strict decoder. replace_invalid_utf8 and utf8_to_utf16 walk
 * text with it and put U+FFFD wherever it answers invalid_sequence, and append_utf8 encodes code
 * points back into bytes. is_valid_utf8 checks text on its own, with an eight-byte ASCII fast
 * path, so that replace_invalid_utf8 can return valid text as a plain copy.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace marloch::platform {

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain ASCII, the common case, eight bytes at a time.
    if (std::uint64_t word; i + 8 <= text.size()) {
      // memcpy avoids an unaligned load, and the high-bit mask test gives the same answer in
      // either byte order.
      std::memcpy(&word, text.data() + i, sizeof word);
      if ((word & 0x8080808080808080) == 0) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    char32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // The lead needs extra more bytes after it. A two-byte lead as the last byte leaves 1 <= 1, so
    // the text is rejected.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      code = (code << 6) | (cc & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms by the smallest value for each length: C0 80 decodes to 0, which
    // is below 0x80. Leads F5 to F7 decode above 0x10FFFF and are rejected too.
    if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a == b) return true;  // the usual case, at the speed of a plain comparison
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

char32_t next_code_point(std::string_view bytes, std::size_t& i) {
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return lead;
  std::size_t extra;
  char32_t code;
  unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
  // C0 and C1 could only begin overlong two-byte forms, so the lead ranges leave them out, and
  // everything above F4 as well.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return invalid_sequence;
  }
  // The narrowed range applies only to the first continuation byte, and the loop resets it
  // afterwards. On a mismatch i stays on the offending byte: for E2 82 41 the call steps past E2
  // 82, answers invalid, and leaves i at 41.
  for (std::size_t k = 0; k < extra; ++k, low = 0x80, high = 0xBF) {
    if (i == bytes.size() || byte(i) < low || byte(i) > high) return invalid_sequence;
    code = (code << 6) | (byte(i++) & 0x3F);
  }
  return code;
}

void append_utf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | code >> 6);
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | code >> 18);
    text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

namespace {

constexpr char32_t replacement_character = 0xFFFD;

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t start = i;
    const char32_t code = next_code_point(bytes, i);
    if (code == invalid_sequence) {
      append_utf8(text, replacement_character);
    } else {
      // A valid sequence is copied as its original bytes and is not re-encoded.
      text.append(bytes.substr(start, i - start));
    }
  }
  return text;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
  std::u16string units;
  // No sequence yields more UTF-16 units than it has bytes, so this reserve is an upper bound.
  units.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code = next_code_point(bytes, i);
    if (code == invalid_sequence) code = replacement_character;
    if (code >= 0x10000) {
      // U+1F600 minus 0x10000 is 0xF600; 0xF600 >> 10 is 0x3D, giving D83D, and the low ten bits
      // 0x200 give DE00.
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  return units;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t code = units[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // ++i consumes the low surrogate, so the loop's own increment moves past the pair.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // This is a low surrogate on its own, or a high surrogate that no low one follows.
      code = replacement_character;  // an unpaired surrogate
    }
    append_utf8(text, code);
  }
  return text;
}

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0xf];
  }
  return text;
}

}  // namespace marloch::platform
