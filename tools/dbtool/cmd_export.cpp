// export: a table into CSV or SQLite, or every table of a data directory
// into one SQLite database. The tables are opened shared and read-only and
// never changed; progress of long tables goes to standard error.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/env.h"
#include "platform/paths.h"
#include "tools/dbtool/dbtool.h"
#include "tools/dbtool/export.h"

namespace dbtool {

#ifndef DBS_HAVE_SQLITE
// Stands in when the build has no SQLite: no sink is made, and RunExport checks HaveSqlite()
// before it ever dereferences a SQLite sink.
std::unique_ptr<SqliteSink> MakeSqliteSink(const std::string&) { return nullptr; }
bool HaveSqlite() { return false; }
#endif

namespace {

// Filled by CLI11 from the export subcommand's arguments before RunExport runs as its callback.
std::string export_path, export_format, export_out;

void Progress(const std::string& name, uint32_t done, uint32_t total) {
  std::fprintf(stderr, "dbtool: export %s: %u of %u records\n", name.c_str(), done, total);
}

// Reports progress under the file's base name, so a directory export shows which table each
// progress line belongs to.
void ExportOne(const std::string& path, ExportSink& sink) {
  const std::string name = dbs::platform::BaseName(path);
  ExportTable(path, sink, [&](uint32_t done, uint32_t total) { Progress(name, done, total); });
}

void RunExport() {
  dbs::platform::Env* env = dbs::platform::Env::Default();
  std::vector<std::string> names;
  // A path that can be listed is a directory; any listing failure, such as the path being a DBF
  // file, makes it a single table.
  const bool dir = env->ListDirectory(export_path, &names).ok();
  if (export_format != "csv" && export_format != "sqlite") Fail("--format must be csv or sqlite");
  if (export_format == "csv") {
    // CSV has one output stream and cannot hold more than one table.
    if (dir) Fail("--format csv exports one table; a directory goes into SQLite (--format sqlite --out FILE.db)");
    std::FILE* out = stdout;
    if (!export_out.empty()) {
      out = std::fopen(export_out.c_str(), "wb");
      if (!out) Fail("cannot create " + export_out);
    }
    auto sink = MakeCsvSink(out);
    ExportOne(export_path, *sink);
    // The close result is checked because buffered data may only fail to reach the file when it is
    // closed.
    if (out != stdout && std::fclose(out) != 0) Fail("cannot write " + export_out);
    return;
  }
  // This check has to come before MakeSqliteSink, whose stub returns null.
  if (!HaveSqlite()) Fail("this build of dbtool has no SQLite support; use --format csv");
  if (export_out.empty()) Fail("--format sqlite needs --out FILE.db");
  auto sink = MakeSqliteSink(export_out);
  if (!dir) {
    ExportOne(export_path, *sink);
    sink->Finish();
    return;
  }
  // Sorting gives the tables a fixed order in the database, whatever order the listing returned.
  std::sort(names.begin(), names.end());
  int tables = 0;
  for (const std::string& n : names) {
    // Only files whose extension is .dbf in any letter case are exported; every other entry is
    // skipped.
    if (!dbs::platform::EqualsIgnoreCase(dbs::platform::Extension(n), ".dbf")) continue;
    ExportOne(dbs::platform::JoinPath(export_path, n), *sink);
    ++tables;
  }
  // An empty directory fails before Finish, so the database is never finished.
  if (tables == 0) Fail("no tables in " + export_path);
  sink->Finish();
}

Registrar export_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand(
      "export", "Export a table into CSV or SQLite, or every table of a directory into one SQLite database");
  c->add_option("TABLE_OR_DIR", export_path, "A DBF file, or a data directory (SQLite only)")->required();
  c->add_option("--format", export_format, "csv or sqlite")->required();
  c->add_option("--out", export_out, "Output file (CSV: standard output when missing; SQLite: required, replaced)");
  c->callback(RunExport);
});

}  // namespace
}  // namespace dbtool
