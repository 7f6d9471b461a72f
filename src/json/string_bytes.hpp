// Eight bytes of a JSON string at a time: readers and writers copy long runs of plain bytes at once.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace marloch::json {

inline constexpr std::uint64_t every_byte = 0x0101010101010101;
inline constexpr std::uint64_t high_bits = 0x8080808080808080;

// The eight bytes at `p` as one word.
inline std::uint64_t eight_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Nonzero when one of the bytes is a double quote, a backslash or a control character: a byte that a
// JSON string may not hold as it is.
inline std::uint64_t escape_bytes(std::uint64_t word) {
  auto has_zero = [](std::uint64_t w) { return (w - every_byte) & ~w & high_bits; };
  const std::uint64_t below_space = (word - every_byte * 0x20) & ~word & high_bits;
  return below_space | has_zero(word ^ (every_byte * '"')) | has_zero(word ^ (every_byte * '\\'));
}

// Which of the eight bytes (from the first in memory) is the first whose high bit a test above set;
// the tests never flag a byte before the first that matches.
inline std::size_t first_flagged_byte(std::uint64_t flags) {
  static_assert(std::endian::native == std::endian::little);
  return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

}  // namespace marloch::json
