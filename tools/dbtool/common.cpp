#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/program_settings.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/dbf/dbf_area.h"
#include "engine/workarea/api.h"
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

dbs::DbfArea* AsTable(dbs::WorkArea* wa) {
  auto* table = dynamic_cast<dbs::DbfArea*>(wa);
  if (!table) Fail("not a DBF table: " + wa->alias());
  return table;
}

void FailOutput(const JsonOut& out) {
  Fail(std::string("cannot write the output: ") + std::strerror(out.error()));
}

}  // namespace dbtool
