// Shared pieces of dbtool's commands: registration, the console error
// handler, opening tables.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/dbf/dbf_area.h"
#include "engine/workarea/workarea.h"
#include "tools/dbtool/json/json_out.h"

namespace dbtool {

using json = nlohmann::ordered_json;

// A command registers itself with a static Registrar; main() builds the
// command line from all of them.
using CommandSetup = std::function<void(CLI::App& app)>;
struct Registrar {
  explicit Registrar(CommandSetup setup);
};
void SetupAll(CLI::App& app);

// A command failed: the message goes to standard error, the exit code is 1.
struct Failure {
  std::string message;
};
[[noreturn]] void Fail(const std::string& message);

// Fails when --date-format gave another date format than the program's: the
// commands that write the application's own files keep its keys.
void RequireProgramDateFormat(const std::string& command);

// The alias a table is opened with: its file's base name when that is a
// valid alias; otherwise the name made valid ("1X" gives "_1X", "MY-FILE"
// "MY_FILE", "A" "A_"), so that a file of any name opens.
std::string AliasFor(const std::string& file);

enum class OpenMode { kReadOnly, kExclusive, kShared };
// Opens TABLE with `driver` (default DBFCDX) in a new area, or fails with a
// clear message (in use elsewhere, not a table, missing).
dbs::WorkArea* OpenTable(const std::string& path, OpenMode mode, const std::string& driver = "DBFCDX");

// The table layer of an open work area (every driver has one).
dbs::DbfArea* AsTable(dbs::WorkArea* wa);
// Ends the command after standard output could not be written.
[[noreturn]] void FailOutput(const JsonOut& out);

// Whether any error reached the console handler since the last call.
bool TakeEngineErrors(std::string* last);

}  // namespace dbtool
