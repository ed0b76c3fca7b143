/*
 * Scans JSON text held between begin_ and end_, with p_ as the cursor; Reset must be called first
 * and skips a UTF-8 byte order mark. Each method advances p_ past what it read. On an error it
 * stores a message with a column through Fail and returns false, and callers pass that false on.
 * Number sorts numbers into 64-bit integers and doubles, while Escape and Utf8 turn string
 * contents into code points. SkipValue checks and steps over a whole value with an explicit stack
 * instead of recursion.
 */
#include "tools/dbtool/json/json_lexer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace dbtool {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// begin_ stays at the first byte, the mark included, so reported columns count the mark's three
// bytes.
void JsonLexer::Reset(std::string_view text) {
  begin_ = p_ = text.data();
  end_ = text.data() + text.size();
  error_.clear();
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") p_ += 3;
}

// The column is 1-based in bytes: p_ on the third byte gives "column 3". The method returns false
// so that callers can write return Fail(...).
bool JsonLexer::Fail(const std::string& what) {
  if (p_ >= end_)
    error_ = what + " at the end of the text";
  else
    error_ = what + " at column " + std::to_string(p_ - begin_ + 1);
  return false;
}

bool JsonLexer::Expected(char c) { return Fail(std::string("expected '") + c + "'"); }

// Reads exactly four hex digits of either case; for example, "00e9" gives 0xE9.
bool JsonLexer::Hex4(uint32_t* v) {
  *v = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    if (p_ == end_) return Fail("incomplete \\u escape");
    char c = *p_;
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else
      return Fail("invalid \\u escape");
    *v = *v << 4 | d;
  }
  return true;
}

// Called with p_ just past the backslash. On an unknown letter p_ steps back so that the column
// points at that letter.
bool JsonLexer::Escape(char32_t* cp) {
  if (p_ == end_) return Fail("unterminated string");
  switch (*p_++) {
    case '"': *cp = '"'; return true;
    case '\\': *cp = '\\'; return true;
    case '/': *cp = '/'; return true;
    case 'b': *cp = '\b'; return true;
    case 'f': *cp = '\f'; return true;
    case 'n': *cp = '\n'; return true;
    case 'r': *cp = '\r'; return true;
    case 't': *cp = '\t'; return true;
    case 'u': break;
    default: --p_; return Fail("invalid escape");
  }
  uint32_t hi;
  if (!Hex4(&hi)) return false;
  if (hi >= 0xDC00 && hi <= 0xDFFF) return Fail("\\u escape of a lone low surrogate");
  if (hi < 0xD800 || hi > 0xDBFF) {
    *cp = hi;
    return true;
  }
  // A high surrogate needs its low half right after it.
  if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return Fail("\\u escape of a lone high surrogate");
  p_ += 2;
  uint32_t lo;
  if (!Hex4(&lo)) return false;
  if (lo < 0xDC00 || lo > 0xDFFF) return Fail("\\u escape of a lone high surrogate");
  *cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  return true;
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing beyond
// U+10FFFF.
bool JsonLexer::Utf8(char32_t* cp) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(p_[i]); };
  unsigned char c = byte(0);
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // Lead bytes below 0xC2 (continuations and the overlong C0 and C1) and above 0xF4 are refused.
  // The narrowed second-byte ranges shut out overlong E0 and F0 forms, surrogates under ED, and
  // values past U+10FFFF under F4.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    *cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    *cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    *cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return Fail("invalid UTF-8 in string");
  }
  // The length is checked before any continuation byte is read, so a sequence cut off at the end
  // never reads past end_.
  if (static_cast<size_t>(end_ - p_) < len) return Fail("invalid UTF-8 in string");
  for (size_t i = 1; i < len; ++i) {
    unsigned char cc = byte(i);
    if (cc < (i == 1 ? lo : 0x80) || cc > (i == 1 ? hi : 0xBF)) return Fail("invalid UTF-8 in string");
    *cp = *cp << 6 | (cc & 0x3F);
  }
  p_ += len;
  return true;
}

// Follows the JSON grammar: "012" stops after the 0 and leaves "12" to the caller, and "-0" is the
// integer 0.
bool JsonLexer::Number(JsonNumber* out) {
  const char* start = p_;
  if (p_ < end_ && *p_ == '-') ++p_;
  if (p_ < end_ && *p_ == '0') {
    ++p_;
  } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  } else {
    return Fail("invalid number");
  }
  bool whole = true;
  if (p_ < end_ && *p_ == '.') {
    whole = false;
    ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return Fail("invalid number");
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    whole = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return Fail("invalid number");
    while (p_ < end_ && IsDigit(*p_)) ++p_;
  }
  if (whole) {
    // A value such as 9223372036854775808 does not fit, so it falls through to the double path.
    auto r = std::from_chars(start, p_, out->integer);
    if (r.ec == std::errc() && r.ptr == p_) {
      out->kind = JsonNumber::Kind::kInteger;
      return true;
    }
    // Beyond 64 bits a whole number is read as a double, like a fraction.
  }
  out->kind = JsonNumber::Kind::kFloat;
  auto r = std::from_chars(start, p_, out->real);
  if (r.ec == std::errc() && r.ptr == p_) return true;
  // Out of range: strtod tells overflow (refused) from underflow (a tiny or
  // zero value, accepted).
  std::string text(start, p_);
  // from_chars fails on both overflow and underflow. strtod gives an infinite value only on
  // overflow ("1e999", which is refused), while "1e-999" is kept as a tiny or zero value.
  out->real = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(out->real)) {
    p_ = start;
    return Fail("number overflow");
  }
  return true;
}

bool JsonLexer::Literal(std::string_view word) {
  // Any characters after the word are left for the caller; for example, "tru" at the end fails.
  if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
    return Fail("invalid literal");
  p_ += word.size();
  return true;
}

bool JsonLexer::SkipValue() {
  // Discards the decoded characters, so String only checks them.
  struct NoSink {
    void Ascii(const char*, size_t) {}
    void CodePoint(char32_t) {}
  } none;
  // Open containers: '{' or '['. No recursion, so deep nesting cannot
  // exhaust the stack.
  std::vector<char> open;
  // Each pass reads one value. An object pushes '{' and reads its first key and colon before
  // continue, so the next pass reads that member's value.
  for (;;) {
    SkipSpace();
    // A value.
    switch (Peek()) {
      case '"':
        if (!String(none)) return false;
        break;
      case 't':
        if (!Literal("true")) return false;
        break;
      case 'f':
        if (!Literal("false")) return false;
        break;
      case 'n':
        if (!Literal("null")) return false;
        break;
      case '{':
        ++p_;
        SkipSpace();
        // An empty container is a complete value and is never pushed.
        if (Peek() == '}') {
          ++p_;
          break;
        }
        open.push_back('{');
        if (!String(none)) return false;
        SkipSpace();
        if (!Consume(':')) return false;
        continue;
      case '[':
        ++p_;
        SkipSpace();
        if (Peek() == ']') {
          ++p_;
          break;
        }
        open.push_back('[');
        continue;
      default: {
        JsonNumber n;
        if (Peek() != '-' && !IsDigit(Peek())) return Fail(AtEnd() ? "unexpected end" : "unexpected character");
        if (!Number(&n)) return false;
      }
    }
    // After a value: close containers or go on to the next member.
    for (;;) {
      if (open.empty()) return true;
      SkipSpace();
      char close = open.back() == '{' ? '}' : ']';
      if (Peek() == close) {
        ++p_;
        open.pop_back();
        continue;
      }
      if (!Consume(',')) return false;
      if (open.back() == '{') {
        SkipSpace();
        if (!String(none)) return false;
        SkipSpace();
        if (!Consume(':')) return false;
      }
      break;
    }
  }
}

}  // namespace dbtool
