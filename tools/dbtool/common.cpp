#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/program_settings.h"
#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/dbf/dbf_area.h"
#include "engine/workarea/api.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {

namespace {

constexpr size_t kMaxAlias = 32;

std::vector<CommandSetup>& Setups() {
  static std::vector<CommandSetup> v;
  return v;
}

// Errors of the engine become messages on standard error. Refused opens and
// append locks set the network-error flag and fail quietly, as the
// application's handler does; everything the record allows to fail fails,
// everything else ends the program.
class ConsoleHandler final : public dbs::ErrorHandler {
 public:
  dbs::ErrorAnswer Handle(const dbs::ErrorRecord& e) override {
    if (e.gen_code == dbs::gen::kOpen && (e.os_code == 32 || e.os_code == 5) && e.can_default) {
      dbs::NETERR(true);
      return dbs::ErrorAnswer::Default();
    }
    if (e.gen_code == dbs::gen::kAppendLock && e.can_default) {
      dbs::NETERR(true);
      return dbs::ErrorAnswer::Default();
    }
    last_ = dbs::FormatErrorMessage(e);
    ++count_;
    std::fprintf(stderr, "dbtool: %s\n", last_.c_str());
    if (e.can_default) return dbs::ErrorAnswer::Default();
    dbs::GetSettings().quitting = true;
    dbs::platform::TerminateProgram(1);
  }
  int count_ = 0;
  std::string last_;
};

ConsoleHandler& Handler() {
  static ConsoleHandler h;
  static bool installed = [] {
    dbs::SetErrorHandler(&h);
    return true;
  }();
  (void)installed;
  return h;
}

}  // namespace

Registrar::Registrar(CommandSetup setup) { Setups().push_back(std::move(setup)); }

void SetupAll(CLI::App& app) {
  Handler();
  // Every command works with the desktop program's settings, so that keys
  // with DTOC, two-digit years and "=" come out as the program and the
  // business application compute them.
  dbs::app::ApplyGlobalSettings();
  static std::string date_format;
  app.add_option("--date-format", date_format,
                 "Date format of DTOC and CTOD for tables of other applications, e.g. MM/DD/YY or YYYY-MM-DD "
                 "(default DD.MM.YYYY, the program's)");
  // The global option may also follow the command's own arguments.
  app.fallthrough();
  // Runs after parsing and before the command.
  app.parse_complete_callback([] {
    if (!date_format.empty() && !dbs::app::ApplyDateFormat(date_format))
      Fail("bad --date-format " + date_format +
           ": expected DD, MM and YY or YYYY with single separators, e.g. DD.MM.YYYY, MM/DD/YY or YYYY-MM-DD");
  });
  for (auto& s : Setups()) s(app);
}

void Fail(const std::string& message) { throw Failure{message}; }

void RequireProgramDateFormat(const std::string& command) {
  dbs::Settings program;
  dbs::app::SetProgramSettings(program);
  if (dbs::GetSettings().date_format != program.date_format)
    Fail(command + " works on the application's data directory with the program's date format " +
         program.date_format + "; --date-format is for tables of other applications");
}

bool TakeEngineErrors(std::string* last) {
  bool any = Handler().count_ > 0;
  *last = Handler().last_;
  Handler().count_ = 0;
  return any;
}

std::string AliasFor(const std::string& file) {
  std::string name = dbs::platform::ToUpperAscii(
      dbs::platform::StripExtension(dbs::platform::BaseName(dbs::platform::NormalizeSeparators(file))));
  if (name.size() > kMaxAlias) name.resize(kMaxAlias);
  if (dbs::IsValidAlias(name)) return name;
  std::string alias;
  for (char c : name) alias += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  if (alias.empty() || std::isdigit(static_cast<unsigned char>(alias[0]))) alias = "_" + alias;
  // A single letter that names an area.
  if (!dbs::IsValidAlias(alias)) alias += "_";
  if (alias.size() > kMaxAlias) alias.resize(kMaxAlias);
  return alias;
}

dbs::WorkArea* OpenTable(const std::string& path, OpenMode mode, const std::string& driver) {
  dbs::platform::Env* env = dbs::platform::Env::Default();
  std::string file = path;
  if (!env->Exists(file) && env->Exists(file + ".dbf")) file += ".dbf";
  if (!env->Exists(file)) Fail("no such table: " + path);
  bool shared = mode == OpenMode::kShared || mode == OpenMode::kReadOnly;
  bool ro = mode == OpenMode::kReadOnly;
  std::string before;
  TakeEngineErrors(&before);
  if (!dbs::DBUSEAREA(true, driver, file, AliasFor(file), shared, ro)) {
    std::string last;
    bool errors = TakeEngineErrors(&last);
    if (dbs::NETERR())
      Fail("table " + path + " is in use by another program (" +
           (shared ? std::string("held exclusively") : std::string("open elsewhere")) + ")");
    Fail("cannot open " + path + (errors ? ": " + last : std::string()));
  }
  return dbs::CurrentWorkArea();
}

json ValueToJson(const dbs::FieldDef& f, const dbs::Value& v) {
  switch (v.type()) {
    case dbs::Value::Type::kNil: return nullptr;
    case dbs::Value::Type::kChar: return dbs::platform::Cp1252ToUtf8(v.str());
    case dbs::Value::Type::kNumber:
      if (v.is_integer()) return v.integer();
      if (f.dec == 0 && v.number() == std::floor(v.number()) && std::fabs(v.number()) < 9e15)
        return static_cast<int64_t>(v.number());
      return v.number();
    case dbs::Value::Type::kDate: return v.julian() ? dbs::Dtos(v.julian()) : std::string();
    case dbs::Value::Type::kTimestamp: {
      char buf[32];
      int32_t ms = v.millis();
      std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                    ms % 1000);
      return (v.julian() ? dbs::Dtos(v.julian()) : std::string(8, ' ')) + buf;
    }
    case dbs::Value::Type::kLogical: return v.logical();
    case dbs::Value::Type::kArray: return nullptr;
  }
  return nullptr;
}

dbs::Value JsonToValue(const dbs::FieldDef& f, const json& j) {
  auto bad = [&](const std::string& why) { Fail("field " + f.name + ": " + why); };
  switch (f.type) {
    case 'C':
    case 'M':
    case 'G':
    case 'P':
    case 'W': {
      if (!j.is_string()) bad("expects a string");
      auto bytes = dbs::platform::Utf8ToCp1252(j.get<std::string>());
      if (!bytes) bad("text has characters outside Windows-1252");
      if (f.type == 'C' && bytes->size() > f.len)
        bad("value too wide (" + std::to_string(bytes->size()) + " > " + std::to_string(f.len) + ")");
      return dbs::Value::Char(*bytes, f.type != 'C');
    }
    case 'N':
    case 'F': {
      if (!j.is_number()) bad("expects a number");
      dbs::Value v = j.is_number_integer() ? dbs::Value::Integer(j.get<int64_t>()) : dbs::Value::Number(j.get<double>());
      std::string text;
      bool fits = (v.is_integer() && f.dec == 0) ? dbs::IntegerToText(v.integer(), f.len, &text)
                                                 : dbs::NumberToText(v.number(), f.len, f.dec, &text);
      if (!fits) bad("value too wide for N(" + std::to_string(f.len) + "," + std::to_string(f.dec) + ")");
      return v;
    }
    case 'I':
    case 'Y':
    case 'B':
    case '8':
      if (!j.is_number()) bad("expects a number");
      return j.is_number_integer() ? dbs::Value::Integer(j.get<int64_t>()) : dbs::Value::Number(j.get<double>());
    case 'L':
      if (!j.is_boolean()) bad("expects true or false");
      return dbs::Value::Logical(j.get<bool>());
    case 'D': {
      if (!j.is_string()) bad("expects a date \"YYYYMMDD\" or \"\"");
      std::string s = j.get<std::string>();
      if (s.empty() || s == "        ") return dbs::Value::Date(0);
      int32_t jd = dbs::JulianFromDtos(s);
      if (s.size() != 8 || jd == 0) bad("not a date \"YYYYMMDD\": " + s);
      return dbs::Value::Date(jd);
    }
    default: bad(std::string("fields of type ") + f.type + " cannot be written by dbtool");
  }
  return {};
}

json RecordJson(dbs::WorkArea* wa) {
  json rec = json::object();
  uint32_t recno = 0;
  wa->RecordNumber(&recno);
  bool del = false;
  wa->Deleted(&del);
  rec["_recno"] = recno;
  rec["_deleted"] = del;
  for (int i = 1; i <= wa->FieldCount(); ++i) {
    dbs::Value v;
    wa->GetValue(i, &v);
    rec[dbs::platform::Cp1252ToUtf8(wa->Field(i).name)] = ValueToJson(wa->Field(i), v);
  }
  return rec;
}

void CheckRecordJson(dbs::WorkArea* wa, const json& obj) {
  if (!obj.is_object()) Fail("expected a JSON object of field values");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!it.key().empty() && it.key()[0] == '_') {
      if (it.key() != "_deleted" && it.key() != "_recno") Fail("unknown key " + it.key());
      if (it.key() == "_deleted" && !it.value().is_boolean()) Fail("_deleted expects true or false");
      continue;
    }
    auto bytes = dbs::platform::Utf8ToCp1252(it.key());
    int pos = bytes ? wa->FieldPos(*bytes) : 0;
    if (pos == 0) Fail("unknown field " + it.key());
    JsonToValue(wa->Field(pos), it.value());
  }
}

void PutRecordJson(dbs::WorkArea* wa, const json& obj) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!it.key().empty() && it.key()[0] == '_') continue;
    int pos = wa->FieldPos(*dbs::platform::Utf8ToCp1252(it.key()));
    dbs::Value v = JsonToValue(wa->Field(pos), it.value());
    if (!wa->PutValue(pos, v)) Fail("cannot write field " + it.key());
  }
}

}  // namespace dbtool
