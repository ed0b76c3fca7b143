// Records as JSON objects: {"_recno":n,"_deleted":b,"FIELD":value,...}, the
// fields in table order. Character and memo fields are strings (Windows-1252
// as UTF-8), numbers numbers, dates "YYYYMMDD" ("" when empty), logicals
// booleans.
//
// The field names are encoded once per table. Character, numeric, date and
// logical fields are formatted straight from the record buffer into the
// output; every other field (memos, binary kinds) goes through the engine's
// field value. Both give the text nlohmann-json gave for an ordered_json
// object of the same values.
#pragma once

#include <string>
#include <vector>

#include "engine/core/value.h"
#include "engine/dbf/dbf_area.h"
#include "tools/dbtool/json/json_out.h"

namespace dbtool {

class RecordWriter {
 public:
  explicit RecordWriter(dbs::DbfArea* table);

  // Writes the current record as one object (no line end). False when the
  // record cannot be read; the engine has reported why.
  bool Write(JsonOut& out);

  // A field value as the engine gives it (the general path).
  static void WriteValue(const dbs::FieldDef& f, const dbs::Value& v, JsonOut& out);

 private:
  enum class Kind : uint8_t { kRecno, kDeleted, kText, kLogical, kDate, kWhole, kDecimal, kValue };
  struct Column {
    std::string prefix;  // `{"KEY":` for the first column, `,"KEY":` after it
    Kind kind = Kind::kValue;
    int pos = 0;  // field position
    uint16_t offset = 0;
    uint16_t len = 0;
  };
  // Writes a numeric field read as the table layer reads it; nullptr when the
  // text is beyond the shortcut and must go the general way.
  static char* WriteNumber(const Column& c, const uint8_t* record, char* out);
  // The general way: the field's value decoded by the table layer.
  void WriteDecoded(const Column& c, const uint8_t* record, JsonOut& out);

  dbs::DbfArea* table_;
  std::vector<Column> columns_;
  size_t reserve_ = 0;  // room for every column but those read through the engine
  dbs::Value value_;    // reused for the fields read through the engine
};

}  // namespace dbtool
