/*
 * Converts between calendar dates and Julian day numbers, and between those numbers and text: the
 * compact YYYYMMDD form and a format in which runs of D, M and Y letters stand for the fields. A
 * day number of 0 or below is the empty date, shown as blanks, and each parse or conversion that
 * meets an impossible date returns 0.
 */
#include "engine/core/date.h"

#include <cctype>
#include <ctime>

#include "engine/core/settings.h"
#include "platform/machine.h"

namespace dbs {

int32_t JulianFromYmd(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 1900 is not a leap year, 2000 is; February 29 passes only in leap years.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int max = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > max) return 0;
  // Fliegel & Van Flandern's formula for the Gregorian calendar.
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  // E.g. 2000-01-01: a=1, yy=6799, mm=10, giving 1 + 306 + 2481635 + 1699 - 67 + 16 - 32045 =
  // 2451545.
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void YmdFromJulian(int32_t j, int* y, int* m, int* d) {
  if (j <= 0) {
    *y = *m = *d = 0;
    return;
  }
  // 64-bit steps: a stored day number near the top of its range (a damaged
  // or foreign timestamp) overflows 4 * a in 32 bits.
  const int64_t a = int64_t{j} + 32044;
  const int64_t b = (4 * a + 3) / 146097;
  const int64_t c = a - 146097 * b / 4;
  const int64_t dd = (4 * c + 3) / 1461;
  const int64_t e = c - 1461 * dd / 4;
  const int64_t mm = (5 * e + 2) / 153;
  *d = static_cast<int>(e - (153 * mm + 2) / 5 + 1);
  *m = static_cast<int>(mm + 3 - 12 * (mm / 10));
  *y = static_cast<int>(100 * b + dd - 4800 + mm / 10);
}

std::string Dtos(int32_t julian) {
  if (julian <= 0) return std::string(8, ' ');
  int y, m, d;
  YmdFromJulian(julian, &y, &m, &d);
  char buf[40];  // room for any int, so a julian day far out of range cannot cut the text
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

int32_t JulianFromDtos(std::string_view s) {
  if (s.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    // Any non-digit among the first eight characters, blanks included, gives the empty date;
    // characters after the eighth are ignored.
    if (!std::isdigit(static_cast<unsigned char>(s[static_cast<size_t>(i)]))) return 0;
    v[i] = s[static_cast<size_t>(i)] - '0';
  }
  int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  int m = v[4] * 10 + v[5];
  int d = v[6] * 10 + v[7];
  return JulianFromYmd(y, m, d);
}

std::string DtocWithFormat(int32_t julian, std::string_view format) {
  int y = 0, m = 0, d = 0;
  bool empty = julian <= 0;
  if (!empty) YmdFromJulian(julian, &y, &m, &d);
  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
    if (c != 'D' && c != 'M' && c != 'Y') {
      out += format[i++];
      continue;
    }
    size_t n = 0;
    while (i < format.size() && std::toupper(static_cast<unsigned char>(format[i])) == c) ++i, ++n;
    int value = c == 'D' ? d : c == 'M' ? m : y;
    if (empty) {
      out.append(n, ' ');
      continue;
    }
    std::string digits = std::to_string(value);
    // Shorter runs keep the low digits and longer runs pad with zeros: year 2024 under YY gives
    // 24, day 5 under DD gives 05.
    if (digits.size() < n) digits = std::string(n - digits.size(), '0') + digits;
    out += digits.substr(digits.size() - n);
  }
  return out;
}

bool IsDatePattern(std::string_view format) {
  int days = 0, months = 0, years = 0;
  size_t i = 0;
  bool after_run = false;  // a separator may only follow a run
  while (i < format.size()) {
    auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(format[i])));
    if (c == 'D' || c == 'M' || c == 'Y') {
      size_t n = 0;
      while (i < format.size() && std::toupper(static_cast<unsigned char>(format[i])) == c) ++i, ++n;
      int& count = c == 'D' ? days : c == 'M' ? months : years;
      bool width_ok = c == 'Y' ? (n == 2 || n == 4) : n == 2;
      if (!width_ok || ++count > 1) return false;
      after_run = true;
      continue;
    }
    // A separator must follow a run and be printable, not a letter or digit; two separators in a
    // row fail because after_run is then false.
    if (!after_run || c <= ' ' || c >= 0x7F || std::isalnum(c)) return false;
    after_run = false;
    ++i;
  }
  // A trailing separator also fails here, as after_run is false at the end.
  return after_run && days == 1 && months == 1 && years == 1;
}

std::string Dtoc(int32_t julian) { return DtocWithFormat(julian, GetSettings().date_format); }

int32_t CtodWithFormat(std::string_view text, std::string_view format, int epoch) {
  int y = 0, m = 0, d = 0, ylen = 0;
  size_t t = 0, i = 0;
  while (i < format.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
    if (c != 'D' && c != 'M' && c != 'Y') {
      // Each non-letter format character skips one text character whatever it is, so separators
      // are not matched.
      ++i;
      if (t < text.size()) ++t;
      continue;
    }
    size_t n = 0;
    while (i < format.size() && std::toupper(static_cast<unsigned char>(format[i])) == c) ++i, ++n;
    int value = 0;
    size_t got = 0;
    // A run reads at most as many digits as it has letters and stops early at a non-digit; a run
    // with no digit makes the whole date empty.
    while (got < n && t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) {
      value = value * 10 + (text[t] - '0');
      ++t, ++got;
    }
    if (got == 0) return 0;
    if (c == 'D') d = value;
    if (c == 'M') m = value;
    if (c == 'Y') y = value, ylen = static_cast<int>(got);
  }
  // A year read with at most two digits lands within the hundred years from the epoch: epoch 1950
  // and 49 give 1949, below 1950, so 2049; 50 gives 1950.
  if (ylen <= 2) {
    int century = epoch / 100 * 100;
    y += century;
    if (y < epoch) y += 100;
  }
  return JulianFromYmd(y, m, d);
}

int32_t Today() {
  std::time_t now = std::time(nullptr);
  std::tm tm = platform::LocalTime(now);
  // tm_year counts from 1900 and tm_mon from 0.
  return JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

}  // namespace dbs
