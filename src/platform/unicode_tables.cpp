#include "platform/unicode_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/text.hpp"

namespace marloch::platform::unicode_tables {
namespace {

struct LowerRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t step;
  std::int32_t delta;
};
struct FullLower {
  char32_t first;
  std::string_view utf8;
};
struct Range {
  char32_t first, last;
};

#include "platform/unicode_tables.inc"

// The last entry that begins at or before `c`, if any: a plain binary search, which stays quick in
// a debug build too (the tests call it for every code point).
template <typename Entry, std::size_t N>
const Entry* last_from(const Entry (&table)[N], char32_t c) {
  std::size_t low = 0, high = N;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (table[middle].first <= c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low == 0 ? nullptr : &table[low - 1];
}

template <std::size_t N>
bool in(const Range (&ranges)[N], char32_t c) {
  const Range* range = last_from(ranges, c);
  return range && c <= range->last;
}

char32_t simple_lower(char32_t c) {
  const LowerRun* found = last_from(lower_runs, c);
  if (!found) return c;
  const LowerRun& run = *found;
  const char32_t offset = c - run.first;
  if (offset % run.step != 0 || offset / run.step >= run.count) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

// One code point of valid UTF-8 from `at`, which moves past it. Anything else is taken one byte at
// a time as no character (-1): it never swallows the lead byte of the next one.
std::int32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || lead > 0xF4 || text.size() - at < extra) return -1;
  std::int32_t c = lead & (0x3F >> extra);
  for (std::size_t k = 0; k < extra; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return -1;
    c = (c << 6) | (next & 0x3F);
  }
  static constexpr std::int32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  at += extra;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Whether a cased letter comes next in the direction walked, past case-ignorable characters. A
// character that is both counts as ignorable, as ICU has it.
template <typename It>
bool cased_letter_next(It from, It to) {
  for (; from != to; ++from) {
    if (in(case_ignorable, *from)) continue;
    return in(cased, *from);
  }
  return false;
}

}  // namespace

std::string_view version() {
  return unicode_version;
}

std::string to_lower_full(std::string_view bytes) {
  if (std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(bytes);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  const std::string utf8 = replace_invalid_utf8(bytes);
  std::u32string text;
  for (std::size_t at = 0; at < utf8.size();) text += static_cast<char32_t>(next_code_point(utf8, at));

  std::string lower;
  lower.reserve(utf8.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\u03A3') {
      // A capital sigma that ends a word (a cased letter before it, none after it) is final.
      const bool final =
          cased_letter_next(text.rbegin() + static_cast<std::ptrdiff_t>(text.size() - i), text.rend()) &&
          !cased_letter_next(text.begin() + static_cast<std::ptrdiff_t>(i + 1), text.end());
      append_utf8(lower, final ? U'\u03C2' : U'\u03C3');
      continue;
    }
    const FullLower* full = last_from(full_lower, c);
    if (full && full->first == c) {
      lower += full->utf8;
    } else {
      append_utf8(lower, simple_lower(c));
    }
  }
  return lower;
}

std::vector<std::string_view> split_on_white_space(std::string_view utf8) {
  std::vector<std::string_view> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    const std::int32_t c = next_code_point(utf8, i);
    const bool space = c >= 0 && in(white_space, static_cast<char32_t>(c));
    if (space && word_start != std::string_view::npos) {
      words.push_back(utf8.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(utf8.substr(word_start));
  return words;
}

}  // namespace marloch::platform::unicode_tables
