/*
 * Lower-cases UTF-8 text with ICU: the bytes become a UnicodeString, are mapped by the root
 * locale's rules and are encoded back to UTF-8.
 */
#include "download/lower_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace marloch::download {

std::string lower_case(std::string_view utf8) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::string out;
  text.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace marloch::download
