// The rows of a table for export: every record read shared and read-only,
// one record at a time (constant memory), each field turned into a typed
// value the way independent readers of the format read it: blank numbers,
// dates and logicals are NULL, text loses its trailing blanks, a memo
// field that refers to no memo is NULL.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/dbf/dbf_area.h"
#include "engine/dbf/field_codec.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "tools/dbtool/dbtool.h"
#include "tools/dbtool/export.h"

namespace dbtool {

namespace {

// A record with memos is read again after its memos: a program replacing a
// memo meanwhile changes the record's reference, and the record is then
// read anew, up to this many times.
constexpr int kMemoReadTries = 20;

bool IsMemo(char t) { return t == 'M' || t == 'G' || t == 'P' || t == 'W'; }

std::string Trimmed(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  size_t b = 0;
  while (b < n && p[b] == ' ') ++b;
  return std::string(reinterpret_cast<const char*>(p) + b, n - b);
}

ExportValue Text(const std::string& cp1252) {
  ExportValue v;
  v.kind = ExportValue::Kind::kText;
  v.text = dbs::platform::Cp1252ToUtf8(cp1252);
  return v;
}

ExportValue IsoDate(int32_t julian) {
  if (julian == 0) return {};
  std::string d = dbs::Dtos(julian);
  return Text(d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2));
}

ExportValue Number(const dbs::FieldDef& f, const uint8_t* p) {
  std::string t = Trimmed(p, f.len);
  ExportValue v;
  if (t.empty() || t.find_first_not_of('*') == std::string::npos) return v;  // blank, or overflow stars
  char* end = nullptr;
  if (f.dec == 0) {
    long long i = std::strtoll(t.c_str(), &end, 10);
    if (end && *end == '\0') {
      v.kind = ExportValue::Kind::kInteger;
      v.integer = i;
      v.text = t;
      return v;
    }
  }
  double d = std::strtod(t.c_str(), &end);
  if (!end || *end != '\0') return v;
  v.kind = ExportValue::Kind::kReal;
  v.real = d;
  v.text = t;
  return v;
}

ExportValue FromValue(const dbs::Value& x, char type) {
  ExportValue v;
  switch (x.type()) {
    case dbs::Value::Type::kNil:
    case dbs::Value::Type::kArray: return v;
    case dbs::Value::Type::kChar:
      if (type == 'G' || type == 'P' || type == 'W') {
        v.kind = ExportValue::Kind::kBlob;
        v.text = x.str();
        return v;
      }
      return Text(x.str());
    case dbs::Value::Type::kNumber:
      if (x.is_integer()) {
        v.kind = ExportValue::Kind::kInteger;
        v.integer = x.integer();
        v.text = std::to_string(v.integer);
      } else {
        v.kind = ExportValue::Kind::kReal;
        v.real = x.number();
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.real);
        v.text = buf;
      }
      return v;
    case dbs::Value::Type::kDate: return IsoDate(x.julian());
    case dbs::Value::Type::kTimestamp: {
      if (x.julian() == 0 && x.millis() == 0) return v;
      int32_t ms = x.millis();
      char buf[24];
      std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
      ExportValue d = IsoDate(x.julian());
      return Text((d.kind == ExportValue::Kind::kNull ? std::string() : d.text) + buf);
    }
    case dbs::Value::Type::kLogical:
      v.kind = ExportValue::Kind::kInteger;
      v.integer = x.logical() ? 1 : 0;
      v.text = v.integer ? "1" : "0";
      return v;
  }
  return v;
}

// One field of a raw record (not memo fields).
ExportValue Field(dbs::DbfArea& area, int pos, const uint8_t* rec) {
  const dbs::FieldDef& f = area.Field(pos);
  const uint8_t* p = rec + f.offset;
  switch (f.type) {
    case 'C': {
      size_t n = f.len;
      while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
      return Text(std::string(reinterpret_cast<const char*>(p), n));
    }
    case 'N':
    case 'F': return Number(f, p);
    case 'L': {
      ExportValue v;
      if (std::strchr("TtYy", p[0]) && p[0]) v.integer = 1;
      else if (!std::strchr("FfNn", p[0]) || !p[0]) return v;
      v.kind = ExportValue::Kind::kInteger;
      v.text = v.integer ? "1" : "0";
      return v;
    }
    case 'D':
      if (f.len == 8) {
        std::string d(reinterpret_cast<const char*>(p), 8);
        int32_t j = dbs::JulianFromDtos(d);
        return IsoDate(j);
      }
      break;
    default: break;
  }
  dbs::Value x;
  if (!area.DecodeField(rec, pos, &x)) return {};
  return FromValue(x, f.type);
}

}  // namespace

const char* ExportColumn::SqlType() const {
  switch (type) {
    case 'N':
    case 'F': return decimals == 0 ? "INTEGER" : "REAL";
    case 'I': return decimals == 0 ? "INTEGER" : "REAL";
    case 'L':
    case '+':
    case '^': return "INTEGER";
    case 'B':
    case '8':
    case 'Y': return "REAL";
    case 'G':
    case 'P':
    case 'W': return "BLOB";
    default: return "TEXT";
  }
}

void ExportTable(const std::string& path, ExportSink& sink,
                 const std::function<void(uint32_t done, uint32_t total)>& progress) {
  // The index is of no use here; the table alone is read.
  dbs::GetSettings().auto_open = false;
  dbs::WorkArea* wa = OpenTable(path, OpenMode::kReadOnly);
  auto* area = dynamic_cast<dbs::DbfArea*>(wa);
  if (!area) Fail("cannot read " + path);
  std::vector<ExportColumn> cols;
  std::vector<int> positions;
  for (int i = 1; i <= wa->FieldCount(); ++i) {
    const dbs::FieldDef& f = wa->Field(i);
    if (f.type == '0') continue;  // the hidden null flags of VFP tables
    cols.push_back({dbs::platform::Cp1252ToUtf8(f.name), f.type, f.dec});
    positions.push_back(i);
  }
  bool has_memo = false;
  for (const ExportColumn& c : cols) has_memo = has_memo || IsMemo(c.type);
  std::string base = dbs::platform::Cp1252ToUtf8(area->file_name());
  size_t slash = base.find_last_of('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  sink.BeginTable(dot == std::string::npos ? base : base.substr(0, dot), cols);

  // The records the table holds when the export starts.
  uint32_t total = 0;
  area->CountRecords(&total);
  std::vector<ExportValue> row(cols.size());
  std::vector<uint8_t> raw(area->record_length());
  auto last = std::chrono::steady_clock::now();
  for (uint32_t recno = 1; recno <= total; ++recno) {
    bool stable = false;
    for (int attempt = 0; attempt < kMemoReadTries && !stable; ++attempt) {
      if (!wa->GoTo(recno)) Fail("cannot read record " + std::to_string(recno) + " of " + path);
      const uint8_t* rec = area->RecordBuffer();
      if (!rec) Fail("cannot read record " + std::to_string(recno) + " of " + path);
      std::memcpy(raw.data(), rec, raw.size());
      for (size_t c = 0; c < cols.size(); ++c) {
        if (IsMemo(cols[c].type)) {
          dbs::Value v;
          if (!wa->GetValue(positions[c], &v)) v = dbs::Value::Nil();
          row[c] = v.type() == dbs::Value::Type::kChar && v.str().empty() ? ExportValue{} : FromValue(v, cols[c].type);
        } else {
          row[c] = Field(*area, positions[c], raw.data());
        }
      }
      if (!has_memo) break;
      // Another program may have given the record a new memo meanwhile.
      if (!wa->GoTo(recno) || !area->RecordBuffer()) break;
      stable = std::memcmp(raw.data(), area->RecordBuffer(), raw.size()) == 0;
    }
    sink.Row(recno, raw[0] == '*', row);
    if (progress && (recno & 0xFFF) == 0) {
      auto now = std::chrono::steady_clock::now();
      if (now - last >= std::chrono::seconds(1)) {
        progress(recno, total);
        last = now;
      }
    }
  }
  sink.EndTable();
  dbs::DBCLOSEAREA();
}

}  // namespace dbtool
