// Shared pieces of dbtool's commands: registration, the console error
// handler, opening tables, and values to and from JSON.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/core/value.h"
#include "engine/workarea/workarea.h"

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

// Field values as JSON: text as strings (Windows-1252 mapped to Unicode),
// numbers as numbers, dates as "YYYYMMDD" ("" when empty), logicals as
// booleans.
json ValueToJson(const dbs::FieldDef& f, const dbs::Value& v);
// Converts JSON for field `f`, checking type and width; fails with a message
// naming the field when the value does not fit.
dbs::Value JsonToValue(const dbs::FieldDef& f, const json& j);

// The current record as {"_recno":n,"_deleted":b,"FIELD":value,...}, fields
// in table order.
json RecordJson(dbs::WorkArea* wa);

// Puts the fields of a JSON object into the current record of `wa`, after
// checking every field first. Keys starting with "_" are left to the caller.
void CheckRecordJson(dbs::WorkArea* wa, const json& obj);
void PutRecordJson(dbs::WorkArea* wa, const json& obj);

// Whether any error reached the console handler since the last call.
bool TakeEngineErrors(std::string* last);

}  // namespace dbtool
