#include "engine/core/plain_number.h"

#include <cstring>

namespace dbs {

namespace {

// Powers of ten that doubles hold exactly.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

}  // namespace

bool ReadPlainNumber(const uint8_t* p, int len, double* out) {
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  if (i == len) {
    *out = 0;
    return true;
  }
  bool negative = false;
  if (p[i] == '-' || p[i] == '+') negative = p[i++] == '-';
  uint64_t m = 0;
  int digits = 0, frac = 0;
  bool dot = false;
  for (; i < len; ++i) {
    uint8_t c = p[i];
    if (c >= '0' && c <= '9') {
      m = m * 10 + (c - '0');
      if (++digits > 15) return false;
      if (dot) ++frac;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // Below 10^15 the mantissa is exact, and one division by an exact power of
  // ten rounds correctly, as the decimal reading does.
  double v = static_cast<double>(m) / kPow10[frac];
  *out = negative ? -v : v;
  return true;
}

bool PlainNumberText(const uint8_t* p, int len, int dec, uint8_t* out) {
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  if (i == len) {
    // Blanks read as zero: "0" or "0.00", right-aligned.
    int text = dec > 0 ? dec + 2 : 1;
    if (text > len) return false;  // zero does not fit: the general path reports it
    std::memset(out, ' ', static_cast<size_t>(len - text));
    uint8_t* t = out + (len - text);
    t[0] = '0';
    if (dec > 0) {
      t[1] = '.';
      std::memset(t + 2, '0', static_cast<size_t>(dec));
    }
    return true;
  }
  bool negative = p[i] == '-';
  if (negative) ++i;
  int first = i;
  bool nonzero = false;
  while (i < len && p[i] >= '0' && p[i] <= '9') nonzero |= p[i++] != '0';
  int int_digits = i - first;
  if (int_digits == 0 || (int_digits > 1 && p[first] == '0')) return false;
  int digits = int_digits;
  if (dec > 0) {
    if (i >= len || p[i] != '.') return false;
    ++i;
    int frac = i;
    while (i < len && p[i] >= '0' && p[i] <= '9') nonzero |= p[i++] != '0';
    if (i - frac != dec) return false;
    digits += dec;
  }
  // Up to 14 digits the value survives the double and the rounding of the
  // general path digit for digit; a negative zero is written without sign.
  if (i != len || digits > 14 || (negative && !nonzero)) return false;
  std::memcpy(out, p, static_cast<size_t>(len));
  return true;
}

}  // namespace dbs
