/*
 * Turns values into the fixed text layouts of the error log: the error message, a value's
 * variable-list text, the processor name, right-aligned numbers, padded texts, grouped byte counts
 * and elapsed times.
 */
#include "errors/error_text.h"

#include "platform/machine.h"
#include "ui/value_text.h"

namespace dbs {

std::string ERRORMESSAGE(const ErrorRecord& e) { return FormatErrorMessage(e); }

std::string CGETINFO(const Value& v) {
  switch (v.type()) {
    case Value::Type::kChar: return "\"" + v.str() + "\"";
    case Value::Type::kArray: return "Len: " + errtext::Num(static_cast<int64_t>(v.items().size()), 4);
    default: return ui::ValueText(v);
  }
}

std::string GETCPU() { return platform::ProbeMachine().cpu_name; }

namespace errtext {

std::string Num(int64_t n, int width) {
  std::string s = std::to_string(n);
  // Num(7, 3) gives "  7" and Num(-5, 3) gives " -5", because the sign counts toward the width.
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
  return s;
}

std::string PadRight(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string BytesPicture(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: 1234567 gives
    // 1,234,567, and 1234 gives 1,234, padded to 9 places with four blanks.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (grouped.size() < 9) grouped.insert(0, 9 - grouped.size(), ' ');
  return grouped + " bytes";
}

std::string Elapsed(uint64_t ms) {
  // Hours are not wrapped at a day: 3725000 ms is 3725 s, which gives 1 hours 2 mins 5 secs.
  uint64_t s = ms / 1000;
  return std::to_string(s / 3600) + " hours " + std::to_string(s / 60 % 60) + " mins " + std::to_string(s % 60) +
         " secs ";
}

}  // namespace errtext
}  // namespace dbs
