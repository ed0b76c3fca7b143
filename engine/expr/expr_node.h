// The compiled form of a key expression: a small syntax tree. Shared by the
// evaluator and the key compiler of full builds; nothing else looks inside.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/value.h"
#include "engine/expr/expr.h"

namespace dbs {

enum class Func { kLower, kUpper, kStr, kDtoc, kDtos, kSubstr, kDescend };

struct Expr::Node {
  enum class Kind { kField, kNumber, kPlus, kCall };
  Kind kind = Kind::kNumber;
  std::string name;       // field name (upper case) or function name
  std::string qualifier;  // alias of a qualified field, upper case; empty when none
  Func func = Func::kLower;
  Value literal;
  std::vector<std::unique_ptr<Node>> args;
};

}  // namespace dbs
