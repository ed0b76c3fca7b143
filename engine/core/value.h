// The values that flow between tables, key expressions and the application:
// nothing, text (raw Windows-1252 bytes), number (with display width and
// decimals), date (Julian day number, 0 = empty), date-time, logical, array.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbs {

class Value {
 public:
  enum class Type { kNil, kChar, kNumber, kDate, kTimestamp, kLogical, kArray };

  Value() = default;
  static Value Nil() { return {}; }
  static Value Char(std::string bytes, bool memo = false);
  // A number with its display width and decimals (width 0: derive on use).
  static Value Number(double v, int width = 0, int decimals = 0);
  // A whole number held exactly (64-bit), with its display width.
  static Value Integer(int64_t v, int width = 0);
  static Value Date(int32_t julian);
  static Value Timestamp(int32_t julian, int32_t millis);
  static Value Logical(bool v);
  static Value Array(std::vector<Value> items);

  Type type() const { return type_; }
  bool IsNil() const { return type_ == Type::kNil; }
  bool IsChar() const { return type_ == Type::kChar; }
  bool IsNumber() const { return type_ == Type::kNumber; }
  bool IsDate() const { return type_ == Type::kDate; }
  bool IsTimestamp() const { return type_ == Type::kTimestamp; }
  bool IsLogical() const { return type_ == Type::kLogical; }
  bool IsArray() const { return type_ == Type::kArray; }

  // Type letter as the runtime reports it: C, M (memo text), N, D, T, L, A, U.
  char Letter() const;

  const std::string& str() const { return str_; }
  std::string& mutable_str() { return str_; }
  bool is_memo() const { return memo_; }
  double number() const { return is_int_ ? static_cast<double>(int_) : num_; }
  bool is_integer() const { return is_int_; }
  int64_t integer() const { return int_; }
  int width() const { return width_; }
  int decimals() const { return dec_; }
  void set_width(int w, int d) { width_ = w, dec_ = d; }
  int32_t julian() const { return julian_; }
  int32_t millis() const { return millis_; }
  bool logical() const { return log_; }
  const std::vector<Value>& items() const { return items_; }

  bool operator==(const Value& o) const;

 private:
  Type type_ = Type::kNil;
  std::string str_;
  bool memo_ = false;
  double num_ = 0;
  int64_t int_ = 0;
  bool is_int_ = false;
  int width_ = 0;
  int dec_ = 0;
  int32_t julian_ = 0;
  int32_t millis_ = 0;
  bool log_ = false;
  std::vector<Value> items_;
};

// The program's number-to-text rule, shared by STR and numeric field writes:
// the value rounded half away from zero to `decimals`, "-" for negatives,
// right-aligned in `length` characters; asterisks when it does not fit.
// Returns false (and fills `out` with asterisks) when it does not fit.
bool NumberToText(double value, int length, int decimals, std::string* out);
bool IntegerToText(int64_t value, int length, std::string* out);

// STR() of a number value with its own width and decimals (width capped at
// 90; a value without width gets the default width of 10).
std::string StrOf(const Value& v);

}  // namespace dbs
