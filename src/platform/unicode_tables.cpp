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
  // Invalid bytes become U+FFFD, as replace_invalid_utf8 makes them.
  std::u32string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const char32_t c = next_code_point(bytes, at);
    text += c == invalid_sequence ? U'\uFFFD' : c;
  }

  std::string lower;
  lower.reserve(bytes.size());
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
    const char32_t c = next_code_point(utf8, i);
    const bool space = c != invalid_sequence && in(white_space, c);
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
