/*
 * Lower-cases text and splits it into words on Unicode white space, through ICU. to_lower_full
 * takes a fast path for pure ASCII and otherwise repairs invalid UTF-8 before lowering it.
 * split_on_white_space answers views into its input, so the input must outlive them.
 */
#include "platform/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "platform/text.hpp"

namespace marloch::platform {

std::string to_lower_full(std::string_view bytes) {
  // ASCII text, the common case of archive and manifest names, has no mapping beyond A-Z.
  if (std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(bytes);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  // Invalid sequences are replaced first, so ICU only ever sees well-formed UTF-8; on any ICU
  // failure this repaired copy is answered unlowered.
  const std::string utf8 = replace_invalid_utf8(bytes);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale name selects ICU's root casing rules, not any one language's.
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), ucasemap_close);
  if (U_FAILURE(status)) return utf8;
  // Lower-casing can make text longer ("İ" gains a combining dot); ICU says how long on overflow.
  std::string lower(utf8.size() + 8, '\0');
  // The second attempt runs with the size ICU asked for; two overflows in a row fall through to
  // the unlowered copy.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t length = ucasemap_utf8ToLower(map.get(), lower.data(), static_cast<int32_t>(lower.size()),
                                          utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lower.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return utf8;
    lower.resize(static_cast<std::size_t>(length));
    return lower;
  }
  return utf8;
}

std::vector<std::string_view> split_on_white_space(std::string_view utf8) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t length = static_cast<int32_t>(utf8.size());
  int32_t word_start = -1;
  for (int32_t i = 0; i < length;) {
    int32_t at = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and gives a negative c for an ill-formed sequence, which
    // then counts as part of a word.
    U8_NEXT(bytes, i, length, c);
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && word_start >= 0) {
      words.push_back(
          utf8.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(at - word_start)));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = at;
    }
  }
  // A word that runs to the end has no closing space: for "  a b" the result is "a" and "b".
  if (word_start >= 0) words.push_back(utf8.substr(static_cast<std::size_t>(word_start)));
  return words;
}

}  // namespace marloch::platform
