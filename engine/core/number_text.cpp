#include "engine/core/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace dbs {

namespace {

bool Stars(int length, char* out) {
  std::memset(out, '*', static_cast<size_t>(length));
  return false;
}

// Right-aligns `text` in `length` characters, or fills them with asterisks.
bool Fit(const char* text, int text_len, int length, char* out) {
  if (text_len > length) return Stars(length, out);
  std::memset(out, ' ', static_cast<size_t>(length - text_len));
  std::memcpy(out + (length - text_len), text, static_cast<size_t>(text_len));
  return true;
}

// Exactly representable, and equal to std::pow(10.0, d) (a test checks it).
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMaxShortcutDecimals = 22;
// Below 2^52 the double nearest to rounded / 10^decimals is closer to that
// decimal than half a unit of its last place, so printf with `decimals`
// places prints exactly the digits of `rounded`: they can be written directly.
constexpr double kShortcutLimit = 4503599627370496.0;

}  // namespace

bool FormatNumberGeneral(double value, int length, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return Stars(length, out);
  // Round half away from zero at `decimals`. Scaling first and nudging by a
  // relative epsilon keeps values like 2.675 (stored as 2.67499...) rounding
  // the way a person reading the decimal text expects.
  double scale = std::pow(10.0, decimals);
  double scaled = std::fabs(value) * scale;
  double rounded = std::floor(scaled + 0.5 + scaled * 1e-15);
  bool negative = value < 0 && rounded != 0;
  if (rounded >= 1e300) return Stars(length, out);
  char buf[401];
  buf[0] = '-';
  int n = std::snprintf(buf + 1, sizeof buf - 1, "%.*f", decimals, rounded / scale);
  if (n < 0) n = 0;
  if (n > static_cast<int>(sizeof buf) - 2) n = static_cast<int>(sizeof buf) - 2;  // cut as printf cut it
  return negative ? Fit(buf, n + 1, length, out) : Fit(buf + 1, n, length, out);
}

bool FormatNumber(double value, int length, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxShortcutDecimals || !std::isfinite(value))
    return FormatNumberGeneral(value, length, decimals, out);
  double scaled = std::fabs(value) * kPow10[decimals];
  double rounded = std::floor(scaled + 0.5 + scaled * 1e-15);
  if (!(rounded < kShortcutLimit)) return FormatNumberGeneral(value, length, decimals, out);
  auto r = static_cast<uint64_t>(rounded);
  bool negative = value < 0 && r != 0;
  // The digits from the last, at least one before the decimal point.
  char digits[40];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + r % 10);
    r /= 10;
  } while (r != 0);
  while (n < decimals + 1) digits[n++] = '0';
  int text_len = n + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
  if (text_len > length) return Stars(length, out);
  char* p = out + length;
  for (int i = 0; i < decimals; ++i) *--p = digits[i];
  if (decimals > 0) *--p = '.';
  for (int i = decimals; i < n; ++i) *--p = digits[i];
  if (negative) *--p = '-';
  std::memset(out, ' ', static_cast<size_t>(p - out));
  return true;
}

bool FormatInteger(int64_t value, int length, char* out) {
  uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char text[24];
  char* p = text + sizeof text;
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (value < 0) *--p = '-';
  return Fit(p, static_cast<int>(text + sizeof text - p), length, out);
}

}  // namespace dbs
