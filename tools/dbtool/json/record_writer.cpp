#include "tools/dbtool/json/record_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/date.h"
#include "engine/dbf/field_codec.h"

namespace dbtool {

namespace {

// Exact powers of ten: a decimal of at most 15 digits divided by one of them
// is the correctly rounded double, the one strtod gives for the same text.
constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int kMaxExactDigits = 15;

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

RecordWriter::RecordWriter(dbs::DbfArea* table) : table_(table) {
  // The keys of an ordered_json object: a later field of the same name (or a
  // field called "_recno" or "_deleted") replaces the value of the earlier
  // key in its place.
  struct Key {
    std::string name;  // Windows-1252
    Kind kind;
    int pos;
  };
  std::vector<Key> keys = {{"_recno", Kind::kRecno, 0}, {"_deleted", Kind::kDeleted, 0}};
  bool vfp = table->table_type() == dbs::TableType::kVfp;
  for (int pos = 1; pos <= table->FieldCount(); ++pos) {
    const dbs::FieldDef& f = table->Field(pos);
    Kind kind = Kind::kValue;
    if (!dbs::IsMemoType(f.type, f.len, vfp)) {
      switch (f.type) {
        case 'C': kind = Kind::kText; break;
        case 'L': kind = Kind::kLogical; break;
        case 'D': kind = f.len == 8 ? Kind::kDate : Kind::kValue; break;
        case 'N':
        case 'F': kind = f.dec == 0 ? Kind::kWhole : Kind::kDecimal; break;
        default: break;
      }
    }
    Key* same = nullptr;
    for (Key& k : keys)
      if (k.name == f.name) same = &k;
    if (same) {
      same->kind = kind;
      same->pos = pos;
    } else {
      keys.push_back({f.name, kind, pos});
    }
  }
  reserve_ = 1 + kEscapeSlack;  // the closing brace, and the slack EscapeCp1252 may write into
  for (const Key& k : keys) {
    Column c;
    c.kind = k.kind;
    c.pos = k.pos;
    if (k.pos > 0) {
      c.offset = table->Field(k.pos).offset;
      c.len = table->Field(k.pos).len;
    }
    JsonOut text;
    text.Put(columns_.empty() ? '{' : ',');
    text.Text(k.name);
    text.Put(':');
    c.prefix = text.view();
    reserve_ += c.prefix.size();
    switch (c.kind) {
      case Kind::kText: reserve_ += c.len * kMaxEscapedPerByte + 2; break;
      case Kind::kValue: break;
      default: reserve_ += 32; break;
    }
    columns_.push_back(std::move(c));
  }
}

bool RecordWriter::Write(JsonOut& out) {
  uint32_t recno = 0;
  table_->RecordNumber(&recno);
  // The buffer stays in place while memo fields are read below.
  const uint8_t* record = table_->RecordBuffer();
  if (!record) return false;
  char* p = out.Reserve(reserve_);
  for (const Column& c : columns_) {
    std::memcpy(p, c.prefix.data(), c.prefix.size());
    p += c.prefix.size();
    switch (c.kind) {
      case Kind::kRecno: p = WriteInteger(recno, p); break;
      case Kind::kDeleted: p = WriteBool(record[0] == '*', p); break;
      case Kind::kText:
        *p++ = '"';
        p = EscapeCp1252(record + c.offset, c.len, p);
        *p++ = '"';
        break;
      case Kind::kLogical: {
        uint8_t b = record[c.offset];
        p = WriteBool(b == 'T' || b == 't' || b == 'Y' || b == 'y', p);
        break;
      }
      case Kind::kDate:
        // A valid date's digits are the text it would be written as again.
        *p++ = '"';
        if (dbs::JulianFromDtos(std::string_view(reinterpret_cast<const char*>(record + c.offset), 8)) != 0) {
          std::memcpy(p, record + c.offset, 8);
          p += 8;
        }
        *p++ = '"';
        break;
      case Kind::kWhole:
      case Kind::kDecimal:
        if (char* end = WriteNumber(c, record, p)) {
          p = end;
          break;
        }
        out.Commit(p);
        WriteDecoded(c, record, out);
        p = out.Reserve(reserve_);
        break;
      case Kind::kValue:
        out.Commit(p);
        value_ = dbs::Value();
        table_->GetValue(c.pos, &value_);
        WriteValue(table_->Field(c.pos), value_, out);
        p = out.Reserve(reserve_);
        break;
    }
  }
  *p++ = '}';
  out.Commit(p);
  return true;
}

void RecordWriter::WriteDecoded(const Column& c, const uint8_t* record, JsonOut& out) {
  if (table_->DecodeField(record, c.pos, &value_))
    WriteValue(table_->Field(c.pos), value_, out);
  else
    out.Null();
}

// Reads the numeric text as the table layer does (blanks, a sign, digits, one
// decimal point; anything else ends the number) when it holds at most 15
// digits, and writes the value that reading gives.
char* RecordWriter::WriteNumber(const Column& c, const uint8_t* record, char* out) {
  const uint8_t* p = record + c.offset;
  const uint8_t* end = p + c.len;
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  uint64_t digits = 0;
  int count = 0;
  int decimals = 0;
  bool point = false;
  for (; p < end; ++p) {
    if (IsDigit(*p)) {
      if (++count > kMaxExactDigits) return nullptr;
      digits = digits * 10 + (*p - '0');
      if (point) ++decimals;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (c.kind == Kind::kWhole) {
    // Text without a point is a whole number; with a point it is a double,
    // written as a whole number when it is one.
    auto scale = static_cast<uint64_t>(kPow10[decimals]);
    if (!point || digits % scale == 0) {
      auto whole = static_cast<int64_t>(digits / scale);
      return WriteInteger(negative ? -whole : whole, out);
    }
    double d = static_cast<double>(digits) / kPow10[decimals];
    return WriteDouble(negative ? -d : d, out);
  }
  // With decimals the value is always a double. Text without a point is read
  // as a whole number first (so "-0" becomes 0.0); with a point the sign stays
  // (so "-0.00" becomes -0.0), as strtod gives it.
  if (count == 0) return WriteShortDecimal(0, 0, false, out);
  if (!point) return WriteShortDecimal(digits, 0, negative && digits != 0, out);
  if (decimals <= kShortDecimals) return WriteShortDecimal(digits, decimals, negative, out);
  double d = static_cast<double>(digits) / kPow10[decimals];
  return WriteDouble(negative ? -d : d, out);
}

void RecordWriter::WriteValue(const dbs::FieldDef& f, const dbs::Value& v, JsonOut& out) {
  switch (v.type()) {
    case dbs::Value::Type::kNil: out.Null(); return;
    case dbs::Value::Type::kChar: out.Text(v.str()); return;
    case dbs::Value::Type::kNumber:
      if (v.is_integer()) {
        out.Integer(v.integer());
      } else if (f.dec == 0 && v.number() == std::floor(v.number()) && std::fabs(v.number()) < 9e15) {
        out.Integer(static_cast<int64_t>(v.number()));
      } else {
        out.Double(v.number());
      }
      return;
    case dbs::Value::Type::kDate:
      out.Text(v.julian() ? dbs::Dtos(v.julian()) : std::string());
      return;
    case dbs::Value::Type::kTimestamp: {
      char buf[32];
      int32_t ms = v.millis();
      std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      out.Text((v.julian() ? dbs::Dtos(v.julian()) : std::string(8, ' ')) + buf);
      return;
    }
    case dbs::Value::Type::kLogical: out.Bool(v.logical()); return;
    case dbs::Value::Type::kArray: out.Null(); return;
  }
  out.Null();
}

}  // namespace dbtool
