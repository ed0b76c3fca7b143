// Key programs: a key expression compiled once per build against the record
// layout, so that each key is written straight from the raw record bytes into
// the key buffer, without values, field lookups by name or allocations.
//
// A program covers what the tags of this system use: character fields, STR
// of a numeric field, DTOS of a date field, LOWER, UPPER, DESCEND, SUBSTR
// with constant positions and "+" of character parts, and a bare field of any
// key type. An expression with anything else does not compile, and a record
// whose bytes fall outside the forms the program reads directly (a number
// with leading zeros, too many digits, a stray character) is left to the
// general evaluation: the program's keys are always the evaluator's keys.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/expr/expr.h"
#include "engine/expr/field_source.h"

namespace dbs {

// A field of a raw record buffer: type letter, length, decimals and offset
// (the deletion flag is byte 0).
struct RawField {
  char type = 'C';
  int len = 0;
  int dec = 0;
  int offset = 0;
};

class KeyProgram {
 public:
  // Compiles `expr` for records whose fields are `fields` (position p is
  // fields[p - 1]); `names` resolves field names and the alias as the
  // evaluator would. The keys are `key_length` bytes of type `key_type`
  // (character keys cut or filled with blanks). nullptr when the expression
  // has a part the program does not cover.
  static std::unique_ptr<KeyProgram> Compile(const Expr& expr, const FieldSource& names,
                                             const std::vector<RawField>& fields, char key_type, int key_length);

  // Writes the key of `record` (key_length bytes) to `out`. False when the
  // record needs the general evaluation; `out` is then undefined. Uses a
  // scratch buffer of the program: one thread at a time.
  bool Run(const uint8_t* record, uint8_t* out) const;

  int key_length() const { return key_length_; }

  struct Op {
    enum class Kind { kCopy, kStr, kDtos, kLower, kUpper, kDescend, kMove } kind = Kind::kCopy;
    int pos = 0;  // where in the scratch buffer the op writes
    int len = 0;
    int src = 0;  // record offset (kCopy, kStr, kDtos) or scratch position (kMove)
    int dec = 0;  // decimals (kStr)
  };
  enum class Root { kChar, kNumberField, kDateField, kLogicalField };

 private:
  KeyProgram() = default;

  Root root_ = Root::kChar;
  RawField field_;  // the field of a bare numeric, date or logical key
  std::vector<Op> ops_;
  int length_ = 0;  // bytes the character ops produce
  int key_length_ = 0;
  mutable std::vector<uint8_t> scratch_;
};

}  // namespace dbs
