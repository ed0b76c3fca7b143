// repair: finds and mends the damage of a table, or of every table of a
// data directory, one line per finding (JSON lines with --json), a summary
// at the end; exit 1 when anything stays damaged.
#include <cstdio>
#include <iostream>

#include "app/repair.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {
namespace {

// Filled from the repair subcommand's arguments before RunRepair runs.
std::string repair_path;
bool repair_dry_run = false;
bool repair_json = false;

std::string Utf8(const std::string& s) { return dbs::platform::Cp1252ToUtf8(s); }

// Called by the repair code once for each finding, in the order the findings are made.
void Print(const dbs::app::RepairFinding& f) {
  if (repair_json) {
    json j = {{"file", Utf8(f.file)}, {"kind", f.kind}};
    // A record number of 0 is left out of the JSON object.
    if (f.record) j["record"] = f.record;
    j["what"] = Utf8(f.what);
    j["action"] = Utf8(f.action);
    j["done"] = f.done;
    std::cout << j.dump() << "\n";
  } else {
    // A done finding reads "mended: ACTION"; in a dry run a finding with an action reads "planned:
    // ACTION"; every other finding reads "not mended".
    std::string outcome = f.done ? "mended: " + f.action
                          : repair_dry_run && !f.action.empty() ? "planned: " + f.action
                                                                : std::string("not mended");
    std::cout << Utf8(f.file) << ": " << Utf8(f.what) << " - " << Utf8(outcome) << "\n";
  }
  // Flushing after each finding keeps the findings in step with the progress lines on standard
  // error.
  std::cout.flush();
}

void RunRepair() {
  dbs::app::RepairOptions o;
  o.dry_run = repair_dry_run;
  o.report = Print;
  o.progress = [](const std::string& step) { std::fprintf(stderr, "dbtool: %s\n", Utf8(step).c_str()); };
  dbs::app::RepairTotals t;
  std::vector<std::string> names;
  // A path that can be listed is repaired as a data directory; otherwise it is repaired as one
  // table.
  bool dir = dbs::platform::Env::Default()->ListDirectory(repair_path, &names).ok();
  if (dir) {
    dbs::app::RepairDirectory(repair_path, o, &t);
  } else {
    dbs::app::RepairTable(repair_path, o, &t);
  }
  if (repair_json) {
    json s = {{"tables", t.tables}, {"findings", t.findings}, {"mended", t.mended}, {"left", t.left},
              {"damaged_tables", t.damaged_tables}, {"dry_run", repair_dry_run}};
    std::cout << json{{"summary", s}}.dump() << "\n";
  } else {
    // Only tables and findings get a singular form; for example, 1 table with 3 findings prints "1
    // table, 3 findings, ...".
    std::cout << "summary: " << t.tables << (t.tables == 1 ? " table, " : " tables, ") << t.findings
              << (t.findings == 1 ? " finding, " : " findings, ") << t.mended << " mended, " << t.left
              << " left damaged" << (repair_dry_run ? " (dry run: nothing was changed)" : "") << "\n";
  }
  std::cout.flush();
  // The summary has already been printed, so Fail only sets the error exit and gives the reason.
  if (t.left > 0)
    Fail(repair_dry_run ? "damage found (dry run: nothing was changed)"
                        : std::to_string(t.left) + (t.left == 1 ? " finding was" : " findings were") + " not mended");
}

Registrar repair_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand(
      "repair", "Find and mend damage of a table (data, memo and index file) or of every table of a directory");
  c->add_option("TABLE_OR_DIR", repair_path, "A DBF file or a data directory")->required();
  c->add_flag("--dry-run", repair_dry_run, "Change nothing; list what would be done");
  c->add_flag("--json", repair_json, "One JSON object per line");
  c->callback(RunRepair);
});

}  // namespace
}  // namespace dbtool
