#include "tools/dbtool/json/json_out.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/cp1252.h"
#include "tools/dbtool/json/plain_bytes.h"

namespace dbtool {

namespace {

// What one Windows-1252 byte becomes inside a JSON string.
struct Escaped {
  uint8_t len;
  char bytes[7];
};

std::array<Escaped, 256> BuildEscapes() {
  std::array<Escaped, 256> t{};
  for (int b = 0; b < 256; ++b) {
    char c = static_cast<char>(b);
    std::string s = dbs::platform::Cp1252ToUtf8(std::string_view(&c, 1));
    // The control characters keep their code (Windows-1252 maps them to themselves).
    switch (b) {
      case '"': s = "\\\""; break;
      case '\\': s = "\\\\"; break;
      case '\b': s = "\\b"; break;
      case '\t': s = "\\t"; break;
      case '\n': s = "\\n"; break;
      case '\f': s = "\\f"; break;
      case '\r': s = "\\r"; break;
      default:
        if (b < 0x20) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04x", b);
          s = u;
        }
    }
    t[static_cast<size_t>(b)].len = static_cast<uint8_t>(s.size());
    std::memcpy(t[static_cast<size_t>(b)].bytes, s.data(), s.size());
  }
  return t;
}

const std::array<Escaped, 256> kEscapes = BuildEscapes();

inline char* EscapeOne(uint8_t b, char* out) {
  if (IsPlain(b)) {
    *out = static_cast<char>(b);
    return out + 1;
  }
  const Escaped& e = kEscapes[b];
  std::memcpy(out, e.bytes, sizeof e.bytes);  // fixed size: one move, the length decides
  return out + e.len;
}

}  // namespace

char* EscapeCp1252(const uint8_t* p, size_t n, char* out) {
  const uint8_t* end = p + n;
  // Field texts are mostly plain ASCII padded with blanks: eight bytes at a
  // time are copied as they are up to the first one that needs more. The
  // last few bytes are padded with blanks to eight; whatever is stored
  // beyond the text is overwritten by what follows it.
  while (p < end) {
    size_t left = static_cast<size_t>(end - p);
    uint64_t v = 0x2020202020202020ULL;
    std::memcpy(&v, p, left < 8 ? left : 8);
    std::memcpy(out, &v, 8);
    uint64_t mask = NotPlain(v);
    if (mask == 0) {
      size_t step = left < 8 ? left : 8;
      out += step;
      p += step;
      continue;
    }
    int plain = PlainBefore(p, mask);
    out += plain;
    p += plain;
    out = EscapeOne(*p++, out);
  }
  return out;
}

char* WriteDouble(double v, char* out) {
  if (!std::isfinite(v)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  // The routine dump() itself uses for doubles, so the digits are the same.
  return nlohmann::detail::to_chars(out, out + 32, v);
}

// nlohmann-json writes the shortest digits that read back as the double
// (Grisu2, which finds them when no other decimal of at most 15 digits lies
// in the double's rounding interval and the decimal is not within a few
// 2^-64 of its edge; with at most two decimals it is at least 1/100 of a unit
// in the last place away), as "digits.0" for whole numbers below 10^15,
// "dig.its", or "0.digits" below one.
char* WriteShortDecimal(uint64_t digits, int decimals, bool negative, char* out) {
  if (negative) *out++ = '-';
  if (digits == 0) {
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  while (decimals > 0 && digits % 10 == 0) {
    digits /= 10;
    --decimals;
  }
  char text[24];
  char* end = std::to_chars(text, text + sizeof text, digits).ptr;
  auto n = static_cast<int>(end - text);
  int point = n - decimals;  // digits before the decimal point
  if (decimals == 0) {
    std::memcpy(out, text, static_cast<size_t>(n));
    std::memcpy(out + n, ".0", 2);
    return out + n + 2;
  }
  if (point > 0) {
    std::memcpy(out, text, static_cast<size_t>(point));
    out[point] = '.';
    std::memcpy(out + point + 1, text + point, static_cast<size_t>(decimals));
    return out + n + 1;
  }
  *out++ = '0';
  *out++ = '.';
  std::memset(out, '0', static_cast<size_t>(-point));
  out += -point;
  std::memcpy(out, text, static_cast<size_t>(n));
  return out + n;
}

char* WriteInteger(int64_t v, char* out) { return std::to_chars(out, out + 20, v).ptr; }

JsonOut::JsonOut(int fd) : fd_(fd) { Grow(kChunk + 64 * 1024); }

void JsonOut::Grow(size_t n) {
  size_t cap = cap_ == 0 ? 4096 : cap_;
  while (cap - size_ < n) cap *= 2;
  std::unique_ptr<char[]> b(new char[cap]);
  if (size_ > 0) std::memcpy(b.get(), buf_.get(), size_);
  buf_ = std::move(b);
  cap_ = cap;
}

void JsonOut::Raw(std::string_view s) {
  std::memcpy(Reserve(s.size()), s.data(), s.size());
  size_ += s.size();
}

void JsonOut::Integer(int64_t v) { Commit(WriteInteger(v, Reserve(20))); }

void JsonOut::Unsigned(uint64_t v) {
  char* p = Reserve(20);
  Commit(std::to_chars(p, p + 20, v).ptr);
}

void JsonOut::Double(double v) { Commit(WriteDouble(v, Reserve(32))); }

void JsonOut::Text(std::string_view s) {
  char* p = Reserve(s.size() * kMaxEscapedPerByte + kEscapeSlack + 2);
  *p++ = '"';
  p = EscapeCp1252(reinterpret_cast<const uint8_t*>(s.data()), s.size(), p);
  *p++ = '"';
  Commit(p);
}

bool JsonOut::Flush() {
  if (fd_ < 0) return error_ == 0;
  const char* p = buf_.get();
  size_t left = size_;
  size_ = 0;
  if (error_ != 0) return false;
  while (left > 0) {
    // At most 1 GiB a call: Windows' write() counts in 32 bits.
    auto n = ::write(fd_, p, std::min(left, size_t{1} << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace dbtool
