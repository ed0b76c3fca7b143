// Bytes that stand for themselves inside a JSON string: printable ASCII
// (0x20 to 0x7F) other than '"' and '\\'. Both the writer (nothing to escape)
// and the reader (nothing to decode) step over runs of them eight at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dbtool {

inline constexpr bool IsPlain(uint8_t b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// The high bit of every byte of `v` that is not plain -- exact for the first
// such byte in memory order; bytes after it may be marked wrongly.
inline constexpr uint64_t NotPlain(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto zero = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  return (v & kHighs) | ((v - kOnes * 0x20) & ~v & kHighs) | zero(v ^ (kOnes * '"')) | zero(v ^ (kOnes * '\\'));
}

// How many of the eight bytes at `p` (loaded into a word, with NotPlain
// giving `mask`, not zero) come before the first one that is not plain. The
// marks are exact from the low end of the word, which is the first byte in
// memory only on little-endian machines.
inline int PlainBefore(const uint8_t* p, uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(mask) / 8;
  } else {
    int n = 0;
    while (IsPlain(p[n])) ++n;
    return n;
  }
}

// The end of the run of plain bytes that starts at `p`.
inline const uint8_t* SkipPlain(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    uint64_t mask = NotPlain(v);
    if (mask != 0) return p + PlainBefore(p, mask);
    p += 8;
  }
  while (p < end && IsPlain(*p)) ++p;
  return p;
}

}  // namespace dbtool
