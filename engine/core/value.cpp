#include "engine/core/value.h"

#include <cmath>
#include <cstdio>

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
  return 'U';
}

bool Value::operator==(const Value& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kNil: return true;
    case Type::kChar: return str_ == o.str_;
    case Type::kNumber: return number() == o.number();
    case Type::kDate: return julian_ == o.julian_;
    case Type::kTimestamp: return julian_ == o.julian_ && millis_ == o.millis_;
    case Type::kLogical: return log_ == o.log_;
    case Type::kArray: return items_ == o.items_;
  }
  return false;
}

static bool Fit(const std::string& text, int length, std::string* out) {
  if (static_cast<int>(text.size()) > length) {
    out->assign(static_cast<size_t>(length < 0 ? 0 : length), '*');
    return false;
  }
  *out = std::string(static_cast<size_t>(length) - text.size(), ' ') + text;
  return true;
}

bool NumberToText(double value, int length, int decimals, std::string* out) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) {
    out->assign(static_cast<size_t>(length < 0 ? 0 : length), '*');
    return false;
  }
  // Round half away from zero at `decimals`. Scaling first and nudging by a
  // relative epsilon keeps values like 2.675 (stored as 2.67499...) rounding
  // the way a person reading the decimal text expects.
  double scale = std::pow(10.0, decimals);
  double scaled = std::fabs(value) * scale;
  double rounded = std::floor(scaled + 0.5 + scaled * 1e-15);
  bool negative = value < 0 && rounded != 0;
  char buf[400];
  if (rounded >= 1e300) {
    out->assign(static_cast<size_t>(length < 0 ? 0 : length), '*');
    return false;
  }
  std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded / scale);
  std::string text = negative ? std::string("-") + buf : std::string(buf);
  return Fit(text, length, out);
}

bool IntegerToText(int64_t value, int length, std::string* out) { return Fit(std::to_string(value), length, out); }

std::string StrOf(const Value& v) {
  int width = v.width() > 0 ? v.width() : 10;
  if (width > 90) width = 90;
  int dec = v.decimals();
  int length = dec > 0 ? width + dec + 1 : width;
  std::string out;
  if (v.is_integer() && dec == 0)
    IntegerToText(v.integer(), length, &out);
  else
    NumberToText(v.number(), length, dec, &out);
  return out;
}

}  // namespace dbs
