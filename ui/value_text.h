// The toolkit's conversion of any value to text, used wherever a value is
// shown: text unchanged, a number without blanks, a date in the program's
// date format, a logical value as ".T." or ".F.", an array as "{ ... }",
// no value as an empty text.
#pragma once

#include <string>

#include "engine/core/value.h"

namespace dbs::ui {

std::string ValueText(const Value& v);

// A number without blanks, with the decimals the value carries.
std::string NumberText(const Value& v);

}  // namespace dbs::ui
