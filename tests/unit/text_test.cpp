/*
 * Checks three text helpers against tables of cases: replacing invalid UTF-8 with the replacement
 * character, comparing with case folded for ASCII letters only, and full lower-casing that does
 * not depend on the locale. Each test loops over its table and names the failing case in its
 * message.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/text.hpp"
#include "platform/unicode.hpp"

namespace marloch::platform {
namespace {

// The replacement character U+FFFD in UTF-8; replaced(n) repeats it n times, so each expected text
// states how many replacements the bad bytes produce.
constexpr std::string_view fffd = "\xEF\xBF\xBD";

std::string replaced(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += fffd;
  return text;
}

TEST(ReplaceInvalidUtf8, EachInvalidSequenceBecomesOneReplacementCharacter) {
  struct Case {
    std::string_view name, bytes;
    std::string expected;
  };
  // The counts pin the rule: a sequence cut off before its end collapses into one replacement,
  // while bytes that cannot form a valid character (surrogate, overlong form, above the limit,
  // stray continuation) are replaced one per byte.
  const Case cases[] = {
      {"valid text stays", "Data/\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.MPQ",
       "Data/\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.MPQ"},
      {"a lone Latin-1 byte", "t\xE9.mpq", "t" + replaced(1) + ".mpq"},
      {"a cut-off sequence is one", "a\xE2\x82z", "a" + replaced(1) + "z"},
      {"a cut-off four-byte sequence at the end", "a\xF0\x9F\x98", "a" + replaced(1)},
      {"a surrogate is three", "\xED\xA0\x80", replaced(3)},
      {"an overlong slash is two", "\xC0\xAF", replaced(2)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", replaced(4)},
      {"stray continuation bytes", "\x80\x80", replaced(2)},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_invalid_utf8(c.bytes), c.expected) << c.name;
}

TEST(EqualIgnoringAsciiCase, FoldsAsciiLettersOnly) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"AbC9f", "aBc9F", true},
      {".MPQ", ".mpq", true},
      {"\xC3\x89", "\xC3\xA9", false},  // no folding beyond ASCII
      {"@[", "`{", false},              // the neighbours of the letters stay apart
      {"mpq", ".mpq", false},
  };
  for (const Case& c : cases) EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(ToLowerFull, FullMappingWithoutLocaleAndInvalidBytesReplaced) {
  struct Case {
    std::string_view name, text, expected;
  };
  const Case cases[] = {
      {"ASCII", "PATCH-enUS-4.MPQ", "patch-enus-4.mpq"},
      {"beyond ASCII", "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},
      {"dotted capital I grows", "\xC4\xB0", "i\xCC\x87"},
      {"final sigma", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},
      {"Kelvin sign", "\xE2\x84\xAA", "k"},
      {"invalid bytes", "A\xE9Z", "a\xEF\xBF\xBDz"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower_full(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace marloch::platform
