// The JSON records of dbtool as they were first written, on nlohmann-json's
// ordered_json: a document per record, values through the engine's field
// values. Kept as the reference the streaming writer and the record parser
// are held against, byte for byte and message for message.
#pragma once

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/date.h"
#include "engine/workarea/workarea.h"
#include "platform/cp1252.h"

namespace dbs::test::reference {

using json = nlohmann::ordered_json;

// A value or key that does not fit; `message` is what dbtool printed.
struct Refused {
  std::string message;
};
[[noreturn]] inline void Fail(const std::string& message) { throw Refused{message}; }

// Maps each Value kind to a JSON value; the field definition only matters for numbers, where its
// decimal count decides whether a whole double is written as an integer.
inline json ValueToJson(const FieldDef& f, const Value& v) {
  switch (v.type()) {
    case Value::Type::kNil: return nullptr;
    case Value::Type::kChar: return platform::Cp1252ToUtf8(v.str());
    case Value::Type::kNumber:
      // A whole double in a field with no decimals becomes an int64, so 42.0 in N(5,0) is written
      // as 42 and not 42.0; the 9e15 bound keeps the value below 2^53, where doubles still hold
      // every integer exactly.
      if (v.is_integer()) return v.integer();
      if (f.dec == 0 && v.number() == std::floor(v.number()) && std::fabs(v.number()) < 9e15)
        return static_cast<int64_t>(v.number());
      return v.number();
    // A Julian day of 0 is the empty date and is written as "".
    case Value::Type::kDate: return v.julian() ? Dtos(v.julian()) : std::string();
    case Value::Type::kTimestamp: {
      char buf[32];
      int32_t ms = v.millis();
      // The milliseconds since midnight are split into hours, minutes, seconds and milliseconds:
      // 45296789 gives " 12:34:56.789".
      std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      // An empty date still takes eight blanks, so the time always starts at the same column.
      return (v.julian() ? Dtos(v.julian()) : std::string(8, ' ')) + buf;
    }
    case Value::Type::kLogical: return v.logical();
    case Value::Type::kArray: return nullptr;
  }
  return nullptr;
}

// Checks that the JSON value's type fits the field's type letter and returns the Value it would
// store; any mismatch throws Refused, with the message prefixed by "field NAME: ".
inline Value JsonToValue(const FieldDef& f, const json& j) {
  auto bad = [&](const std::string& why) { Fail("field " + f.name + ": " + why); };
  switch (f.type) {
    case 'C':
    case 'M':
    case 'G':
    case 'P':
    case 'W': {
      if (!j.is_string()) bad("expects a string");
      auto bytes = platform::Utf8ToCp1252(j.get<std::string>());
      if (!bytes) bad("text has characters outside Windows-1252");
      // The width limit applies only to 'C' fields and counts Windows-1252 bytes, not UTF-8 bytes:
      // "Größe" is 5 bytes here, so it fits C(5).
      if (f.type == 'C' && bytes->size() > f.len)
        bad("value too wide (" + std::to_string(bytes->size()) + " > " + std::to_string(f.len) + ")");
      return Value::Char(*bytes, f.type != 'C');
    }
    case 'N':
    case 'F': {
      if (!j.is_number()) bad("expects a number");
      Value v = j.is_number_integer() ? Value::Integer(j.get<int64_t>()) : Value::Number(j.get<double>());
      std::string text;
      // The text is formatted only to learn whether it fits the field's width and decimals.
      // Integers in fields with no decimals take the integer path, and everything else takes the
      // decimal one. The returned value is the unformatted v.
      bool fits = (v.is_integer() && f.dec == 0) ? IntegerToText(v.integer(), f.len, &text)
                                                 : NumberToText(v.number(), f.len, f.dec, &text);
      if (!fits) bad("value too wide for N(" + std::to_string(f.len) + "," + std::to_string(f.dec) + ")");
      return v;
    }
    case 'I':
    case 'Y':
    case 'B':
    case '8':
      // These types are checked only for being a number; no width is tested.
      if (!j.is_number()) bad("expects a number");
      return j.is_number_integer() ? Value::Integer(j.get<int64_t>()) : Value::Number(j.get<double>());
    case 'L':
      if (!j.is_boolean()) bad("expects true or false");
      return Value::Logical(j.get<bool>());
    case 'D': {
      if (!j.is_string()) bad("expects a date \"YYYYMMDD\" or \"\"");
      std::string s = j.get<std::string>();
      // An empty string or eight blanks both stand for the empty date.
      if (s.empty() || s == "        ") return Value::Date(0);
      int32_t jd = JulianFromDtos(s);
      // Wrong length and an unparsable date, where JulianFromDtos gives 0, both end up in the same
      // refusal.
      if (s.size() != 8 || jd == 0) bad("not a date \"YYYYMMDD\": " + s);
      return Value::Date(jd);
    }
    default: bad(std::string("fields of type ") + f.type + " cannot be written by dbtool");
  }
  // Every switch branch returns or throws, so this line is reached only through the compiler's
  // view of the non-[[noreturn]] lambda.
  return {};
}

// The current record as {"_recno":n,"_deleted":b,"FIELD":value,...}.
inline json RecordJson(WorkArea* wa) {
  // ordered_json keeps insertion order, so _recno and _deleted always come first, followed by the
  // fields in their 1-based field order.
  json rec = json::object();
  uint32_t recno = 0;
  wa->RecordNumber(&recno);
  bool del = false;
  wa->Deleted(&del);
  rec["_recno"] = recno;
  rec["_deleted"] = del;
  for (int i = 1; i <= wa->FieldCount(); ++i) {
    Value v;
    wa->GetValue(i, &v);
    // Field names are stored in Windows-1252 and become UTF-8 JSON keys.
    rec[platform::Cp1252ToUtf8(wa->Field(i).name)] = ValueToJson(wa->Field(i), v);
  }
  return rec;
}

// Validates a whole object without writing anything, so a record is refused before any field
// changes. Keys starting with '_' may only be _deleted (boolean) or _recno (any value).
inline void CheckRecordJson(WorkArea* wa, const json& obj) {
  if (!obj.is_object()) Fail("expected a JSON object of field values");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!it.key().empty() && it.key()[0] == '_') {
      if (it.key() != "_deleted" && it.key() != "_recno") Fail("unknown key " + it.key());
      if (it.key() == "_deleted" && !it.value().is_boolean()) Fail("_deleted expects true or false");
      continue;
    }
    auto bytes = platform::Utf8ToCp1252(it.key());
    // A key that cannot be converted to Windows-1252 gets position 0 and is reported as an unknown
    // field.
    int pos = bytes ? wa->FieldPos(*bytes) : 0;
    if (pos == 0) Fail("unknown field " + it.key());
    // The converted value is discarded; only a possible throw matters here.
    JsonToValue(wa->Field(pos), it.value());
  }
}

// Relies on CheckRecordJson having accepted the object first, because neither the key conversion
// nor the field position is checked again here.
inline void PutRecordJson(WorkArea* wa, const json& obj) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    // This skips _deleted as well as _recno, so the deletion flag is not applied by this function.
    if (!it.key().empty() && it.key()[0] == '_') continue;
    int pos = wa->FieldPos(*platform::Utf8ToCp1252(it.key()));
    Value v = JsonToValue(wa->Field(pos), it.value());
    // Writing stops at the first refused field, and the fields before it stay written.
    if (!wa->PutValue(pos, v)) Fail("cannot write field " + it.key());
  }
}

}  // namespace dbs::test::reference
