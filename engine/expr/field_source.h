// What a key expression needs from the table it is evaluated on: the fields
// of the current record, looked up by name. The work area implements it; the
// expression code knows nothing else about tables.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/value.h"

namespace dbs {

class FieldSource {
 public:
  virtual ~FieldSource() = default;

  // 1-based position of the field called `name` (letter case and surrounding
  // blanks do not matter), 0 when the table has no such field.
  virtual int FieldPos(std::string_view name) const = 0;

  // Value of field `pos` of the current record, decoded by the table layer:
  // character fields as their stored bytes (full width), numeric fields as
  // numbers carrying the field's width and decimals (so that STR renders them
  // in exactly the field's length), dates as day numbers, logicals as such.
  virtual Value GetField(int pos) = 0;

  // The work area's alias, upper case.
  virtual std::string AliasName() const = 0;

  virtual char FieldType(int pos) const = 0;
  virtual int FieldLength(int pos) const = 0;
  virtual int FieldDecimals(int pos) const = 0;
};

}  // namespace dbs
