// A strict reader of JSON text (RFC 8259, as nlohmann-json's parser accepts
// it: UTF-8 checked, no comments, no trailing commas, an optional byte order
// mark at the start). It reads tokens in place and hands string characters to
// a sink, so that callers can convert them where they are needed without a
// document tree.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/dbtool/json/plain_bytes.h"

namespace dbtool {

struct JsonNumber {
  enum class Kind { kInteger, kFloat };
  Kind kind = Kind::kInteger;
  int64_t integer = 0;  // kInteger: a whole number that fits 64 bits
  double real = 0;      // kFloat: a fraction, an exponent, or a whole number beyond 64 bits
};

class JsonLexer {
 public:
  explicit JsonLexer(std::string_view text = {}) { Reset(text); }
  void Reset(std::string_view text);

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool AtEnd() const { return p_ == end_; }
  // The next byte, or 0 at the end.
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }
  bool Consume(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return Expected(c);
  }
  // Takes the string "text" when it stands at the current position exactly
  // so (`text` holds only bytes that need no escape).
  bool TakeString(std::string_view text) {
    if (static_cast<size_t>(end_ - p_) < text.size() + 2 || p_[0] != '"' || p_[text.size() + 1] != '"' ||
        std::memcmp(p_ + 1, text.data(), text.size()) != 0)
      return false;
    p_ += text.size() + 2;
    return true;
  }

  // A string at the current position. Runs of characters that need no
  // decoding go to sink.Ascii(const char*, size_t), every other character to
  // sink.CodePoint(char32_t).
  template <class Sink>
  bool String(Sink& sink);
  bool Number(JsonNumber* out);
  // true, false or null.
  bool Literal(std::string_view word);
  // Any value, checked and thrown away.
  bool SkipValue();

  // Why the last call failed, with the column (counted from 1).
  const std::string& error() const { return error_; }
  bool Fail(const std::string& what);
  bool Expected(char c);

 private:
  // The code point of the UTF-8 sequence starting at p_ (advanced past it).
  bool Utf8(char32_t* cp);
  bool Escape(char32_t* cp);
  bool Hex4(uint32_t* v);

  const char* begin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  std::string error_;
};

template <class Sink>
bool JsonLexer::String(Sink& sink) {
  if (!Consume('"')) return false;
  for (;;) {
    const char* run = p_;
    p_ = reinterpret_cast<const char*>(
        SkipPlain(reinterpret_cast<const uint8_t*>(p_), reinterpret_cast<const uint8_t*>(end_)));
    if (p_ > run) sink.Ascii(run, static_cast<size_t>(p_ - run));
    if (p_ == end_) return Fail("unterminated string");
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c < 0x20) return Fail("control character in string");
    char32_t cp;
    if (c == '\\') {
      ++p_;
      if (!Escape(&cp)) return false;
    } else if (!Utf8(&cp)) {
      return false;
    }
    sink.CodePoint(cp);
  }
}

}  // namespace dbtool
