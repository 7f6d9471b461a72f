/*
 * Decodes the bytes with ICU, where each invalid UTF-8 sequence becomes U+FFFD, then encodes the
 * result back to UTF-8; lower_case changes case in between.
 */
#include "download/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace marloch::download {
namespace {

icu::UnicodeString from_utf8(std::string_view bytes) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace

std::string lower_case(std::string_view utf8) {
  std::string out;
  // The root locale gives the language-neutral mapping, whatever locale the process runs in.
  from_utf8(utf8).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  from_utf8(bytes).toUTF8String(out);
  return out;
}

}  // namespace marloch::download
