// One output buffer for JSON text. Records are formatted straight into it and
// it goes to its file descriptor in large writes; the text is byte for byte
// what nlohmann-json's dump() gives for the same values (no indentation,
// non-ASCII characters as UTF-8, control characters escaped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace dbtool {

class JsonOut {
 public:
  // fd < 0 keeps everything in memory (view()).
  explicit JsonOut(int fd = -1);
  JsonOut(const JsonOut&) = delete;
  JsonOut& operator=(const JsonOut&) = delete;

  // Room for at least `n` more bytes: write through the pointer, then
  // Commit() the end of what was written.
  char* Reserve(size_t n) {
    if (cap_ - size_ < n) Grow(n);
    return buf_.get() + size_;
  }
  void Commit(char* end) { size_ = static_cast<size_t>(end - buf_.get()); }

  void Raw(std::string_view s);
  void Put(char c) { *Reserve(1) = c, ++size_; }
  void Integer(int64_t v);
  void Unsigned(uint64_t v);
  // Shortest text that reads back as the same double, as dump() writes it;
  // "null" for NaN and infinities.
  void Double(double v);
  void Bool(bool v) { Raw(v ? std::string_view("true") : std::string_view("false")); }
  void Null() { Raw("null"); }
  // A JSON string of Windows-1252 bytes: quoted, as UTF-8, escaped.
  void Text(std::string_view cp1252);

  // Writes the buffer out once it holds a good chunk. False after a failed
  // write (error() tells why); the text is then lost.
  bool FlushIfFull() { return size_ < kChunk || Flush(); }
  bool Flush();
  int error() const { return error_; }

  std::string_view view() const { return {buf_.get(), size_}; }
  void Clear() { size_ = 0; }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  void Grow(size_t n);

  int fd_;
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t cap_ = 0;
  int error_ = 0;
};

// The bytes a JSON string holds for Windows-1252 text (without the quotes):
// UTF-8, with '"', '\\' and control characters escaped as dump() escapes
// them. `out` needs room for kMaxEscapedPerByte bytes per input byte and
// kEscapeSlack more, which it may fill with bytes of no meaning; returns the
// end of what was written.
constexpr size_t kMaxEscapedPerByte = 6;
constexpr size_t kEscapeSlack = 8;
char* EscapeCp1252(const uint8_t* bytes, size_t n, char* out);
char* WriteDouble(double v, char* out);  // needs 32 bytes
char* WriteInteger(int64_t v, char* out);  // needs 20 bytes
inline char* WriteBool(bool v, char* out) {
  std::memcpy(out, v ? "true" : "false", v ? 4 : 5);
  return out + (v ? 4 : 5);
}
// What WriteDouble writes for the double nearest to ±digits / 10^decimals,
// found without converting: for digits below 10^15 and at most
// kShortDecimals decimals, that double's shortest text is the decimal
// itself. `negative` with zero digits is -0.0. Needs 32 bytes.
constexpr int kShortDecimals = 2;
char* WriteShortDecimal(uint64_t digits, int decimals, bool negative, char* out);

}  // namespace dbtool
