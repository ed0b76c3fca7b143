/*
 * Turns a value into the text the toolkit shows for it. Numbers go through NumberText, dates and
 * timestamps through Dtoc, and each other type maps to a fixed text.
 */
#include "ui/value_text.h"

#include <cstdio>

#include "engine/core/date.h"

namespace dbs::ui {

std::string NumberText(const Value& v) {
  // A whole number with no decimals takes the integer path and never reaches NumberToText.
  if (v.is_integer() && v.decimals() == 0) return std::to_string(v.integer());
  std::string out;
  // The number is formatted into a 60-character field, and negative decimals count as zero.
  NumberToText(v.number(), 60, v.decimals() > 0 ? v.decimals() : 0, &out);
  // The leading blanks of the field are cut; a field of blanks alone gives an empty text.
  size_t b = out.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : out.substr(b);
}

std::string ValueText(const Value& v) {
  switch (v.type()) {
    case Value::Type::kChar: return v.str();
    case Value::Type::kNumber: return NumberText(v);
    case Value::Type::kDate: return Dtoc(v.julian());
    case Value::Type::kTimestamp: {
      int32_t ms = v.millis();
      char buf[32];
      // The millisecond count is split into a clock time, for example 45296789 gives 12:34:56.789.
      std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      return Dtoc(v.julian()) + buf;
    }
    case Value::Type::kLogical: return v.logical() ? ".T." : ".F.";
    case Value::Type::kArray: return "{ ... }";
    case Value::Type::kNil: return "";
  }
  // Reached only by a type value outside the listed cases.
  return "";
}

}  // namespace dbs::ui
