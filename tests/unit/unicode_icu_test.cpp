// The table side of the Unicode operations (the one Windows uses) against ICU's answers (Linux's),
// over every code point, so the two cannot drift apart.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unicode.hpp"
#include "platform/unicode_tables.hpp"

namespace marloch::platform {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return out;
}

std::vector<char32_t> every_code_point() {
  std::vector<char32_t> all;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c < 0xD800 || c > 0xDFFF) all.push_back(c);
  }
  return all;
}

TEST(UnicodeTables, AreOfIcusUnicodeVersion) {
  // ICU names its Unicode version without a zero update ("15.0"), the data files with one.
  std::string icu = U_UNICODE_VERSION;
  if (std::ranges::count(icu, '.') == 1) icu += ".0";
  EXPECT_EQ(unicode_tables::version(), icu);
}

// Each code point in the places where it matters to a capital sigma (between a cased letter and
// the sigma, after the sigma, before it, between the sigma and a cased letter) and alone. A blank,
// neither cased nor case-ignorable, keeps the pieces apart, so one call takes many of them.
TEST(UnicodeTables, LowerCaseAsIcuForEveryCodePoint) {
  const std::string sigma = "\xCE\xA3";
  const std::vector<std::string (*)(const std::string&, const std::string&)> contexts = {
      [](const std::string& c, const std::string&) { return c; },
      [](const std::string& c, const std::string& s) { return "A" + c + s; },
      [](const std::string& c, const std::string& s) { return "A" + s + c; },
      [](const std::string& c, const std::string& s) { return c + s; },
      [](const std::string& c, const std::string& s) { return "A" + s + c + "A"; },
  };
  const auto all = every_code_point();
  constexpr std::size_t batch = 2048;
  for (std::size_t k = 0; k < contexts.size(); ++k) {
    for (std::size_t from = 0; from < all.size(); from += batch) {
      std::string text;
      for (std::size_t i = from; i < std::min(all.size(), from + batch); ++i) {
        text += contexts[k](utf8(all[i]), sigma) + " ";
      }
      if (unicode_tables::to_lower_full(text) == to_lower_full(text)) continue;
      // Name the first code point whose piece differs.
      for (std::size_t i = from; i < std::min(all.size(), from + batch); ++i) {
        const std::string piece = contexts[k](utf8(all[i]), sigma);
        ASSERT_EQ(unicode_tables::to_lower_full(piece), to_lower_full(piece))
            << "U+" << std::hex << static_cast<std::uint32_t>(all[i]) << " in context " << k;
      }
    }
  }
}

TEST(UnicodeTables, LowerCaseAsIcuForInvalidBytesAndLongerText) {
  const std::string_view texts[] = {
      "A\xE9Z",
      "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\x80",
      "\xCE\xA3\xE2\x82",  // the cut-off sequence becomes U+FFFD, no letter: the sigma stays medial
      "\xCE\x91\xCE\xA3\xCC\x81\xCC\x81'\xCE\xA3",
      "\xCE\x91\xCE\xA3\xCC\x81\xCE\x92",
      "\xC4\xB0STANBUL \xCE\x8C\xCE\xA3\xCE\xA3\xCE\x9F\xCE\xA3 \xE1\xBE\x88 \xF0\x90\x90\x80 \xE2\x84\xAA",
  };
  for (std::string_view text : texts)
    EXPECT_EQ(unicode_tables::to_lower_full(text), to_lower_full(text)) << text;
}

TEST(UnicodeTables, WhiteSpaceAsIcuForEveryCodePoint) {
  for (char32_t c : every_code_point()) {
    const std::string text = "a" + utf8(c) + "b";
    ASSERT_EQ(unicode_tables::split_on_white_space(text), split_on_white_space(text))
        << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
  const std::string_view texts[] = {
      "",
      " \t\n ",
      "  a  b  ",
      "\xE3\x80\x80x\xE3\x80",
      "\xE3\x80 x",
      "\x80\x20\xC2\xA0\xC2",
      "a\xC2\x85\xE2\x80\xA8z",
  };
  for (std::string_view text : texts) {
    EXPECT_EQ(unicode_tables::split_on_white_space(text), split_on_white_space(text)) << text;
  }
}

}  // namespace
}  // namespace marloch::platform
