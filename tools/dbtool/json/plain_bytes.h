// Bytes that stand for themselves inside a JSON string: printable ASCII
// (0x20 to 0x7F) other than '"' and '\\'. Both the writer (nothing to escape)
// and the reader (nothing to decode) step over runs of them eight at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace dbtool {

inline constexpr bool IsPlain(uint8_t b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }

// Whether all eight bytes of `v` are plain. Each test is exact for the
// question "is there such a byte?".
inline constexpr bool AllPlain(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  auto any_zero = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  bool high = (v & kHighs) != 0;
  bool control = ((v - kOnes * 0x20) & ~v & kHighs) != 0;  // a byte below 0x20
  return !high && !control && !any_zero(v ^ (kOnes * '"')) && !any_zero(v ^ (kOnes * '\\'));
}

// The end of the run of plain bytes that starts at `p`.
inline const uint8_t* SkipPlain(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if (!AllPlain(v)) break;
    p += 8;
  }
  while (p < end && IsPlain(*p)) ++p;
  return p;
}

}  // namespace dbtool
