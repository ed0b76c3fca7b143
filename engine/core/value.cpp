/*
 * Builds tagged Value objects through static factories that set only the fields of their type, and
 * renders numbers as fixed-width text through the shared formatter.
 */
#include "engine/core/value.h"

#include "engine/core/number_text.h"

namespace dbs {

Value Value::Char(std::string bytes, bool memo) {
  Value v;
  v.type_ = Type::kChar;
  v.str_ = std::move(bytes);
  v.memo_ = memo;
  return v;
}

Value Value::Number(double d, int width, int decimals) {
  Value v;
  v.type_ = Type::kNumber;
  v.num_ = d;
  v.width_ = width;
  v.dec_ = decimals;
  return v;
}

Value Value::Integer(int64_t i, int width) {
  Value v;
  v.type_ = Type::kNumber;
  // num_ stays 0; number() converts int_ on read, so the 64-bit value stays exact until a caller
  // asks for a double.
  v.int_ = i;
  v.is_int_ = true;
  v.width_ = width;
  return v;
}

Value Value::Date(int32_t julian) {
  Value v;
  v.type_ = Type::kDate;
  v.julian_ = julian;
  return v;
}

Value Value::Timestamp(int32_t julian, int32_t millis) {
  Value v;
  v.type_ = Type::kTimestamp;
  v.julian_ = julian;
  v.millis_ = millis;
  return v;
}

Value Value::Logical(bool b) {
  Value v;
  v.type_ = Type::kLogical;
  v.log_ = b;
  return v;
}

Value Value::Array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}

char Value::Letter() const {
  switch (type_) {
    case Type::kChar: return memo_ ? 'M' : 'C';
    case Type::kNumber: return 'N';
    case Type::kDate: return 'D';
    case Type::kTimestamp: return 'T';
    case Type::kLogical: return 'L';
    case Type::kArray: return 'A';
    case Type::kNil: return 'U';
  }
  // Covers a type_ outside the enumerators.
  return 'U';
}

bool Value::operator==(const Value& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kNil: return true;
    case Type::kChar: return str_ == o.str_;
    // Compared through number(), so Integer(3) equals Number(3.0); width, decimals and the memo
    // flag play no part in equality.
    case Type::kNumber: return number() == o.number();
    case Type::kDate: return julian_ == o.julian_;
    case Type::kTimestamp: return julian_ == o.julian_ && millis_ == o.millis_;
    case Type::kLogical: return log_ == o.log_;
    case Type::kArray: return items_ == o.items_;
  }
  return false;
}

bool NumberToText(double value, int length, int decimals, std::string* out) {
  // A negative length yields an empty string and false, without asterisks.
  if (length < 0) {
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(length));
  return FormatNumber(value, length, decimals, out->data());
}

bool IntegerToText(int64_t value, int length, std::string* out) {
  if (length < 0) {
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(length));
  return FormatInteger(value, length, out->data());
}

std::string StrOf(const Value& v) {
  int width = v.width() > 0 ? v.width() : 10;
  if (width > 90) width = 90;
  int dec = v.decimals();
  // Decimals add their digits and the point to the width. For example, Number(3.14159, 0, 2) gets
  // width 10, length 13 and the text "3.14" behind nine blanks.
  int length = dec > 0 ? width + dec + 1 : width;
  std::string out;
  // Integers without decimals are written from int_ directly, so values beyond a double's exact
  // range keep every digit.
  if (v.is_integer() && dec == 0)
    IntegerToText(v.integer(), length, &out);
  else
    NumberToText(v.number(), length, dec, &out);
  return out;
}

}  // namespace dbs
