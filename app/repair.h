// Repair of damaged tables: finds the damage DBF tables meet after a crash
// or a bad copy, mends what can be mended and reports every finding.
//
// A table is handled in two steps. First its data and memo file are read as
// bytes (the engine's open path would refuse a damaged file or read around
// the damage) and every finding gets a planned change; the changes are made
// with before-images of both files taken first, the table's first, so that
// a failing repair puts the old bytes back and a killed one is undone by the
// next exclusive open (the same recovery that finishes a killed pack).
// Then the structural index is checked against the mended table, in a copy
// of the process (the engine ends the program on a damaged index page), and
// when it fails it is built anew under a temporary name, from its own tag
// definitions when they can be read, else from the catalogue, and put in
// place by renames: the old index stays until the new one is complete.
//
// Leftovers of interrupted work are put in order first: a killed pack, zap
// or repair, an interrupted replacement of a table or index build (the
// recoveries that run at every start), an interrupted index rebuild of a
// repair.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dbs::app {

struct RepairFinding {
  std::string file;     // the file concerned, "FAKTURA.DBF"
  std::string kind;     // "record-count", "torn-record", "memo-ref", "index", ...
  uint32_t record = 0;  // the record concerned, 0 for none
  std::string what;     // what was found
  std::string action;   // what the repair does about it; empty when it cannot mend it
  bool done = false;    // the action was carried out (never in a dry run)
};

struct RepairOptions {
  bool dry_run = false;                                // find and plan, change nothing
  std::function<void(const RepairFinding&)> report;    // every finding, once settled
  std::function<void(const std::string&)> progress;    // the long steps, as they start
};

struct RepairTotals {
  int tables = 0;
  int findings = 0;
  int mended = 0;
  int left = 0;  // findings not mended: damage that stays (every finding in a dry run)
  int damaged_tables = 0;
};

// Repairs one table (its data file, memo file and structural index).
// Returns whether nothing was left damaged.
bool RepairTable(const std::string& table, const RepairOptions& options, RepairTotals* totals);

// Repairs every table of a data directory, after the directory's
// interrupted replacements and index builds have been put in order.
bool RepairDirectory(const std::string& dir, const RepairOptions& options, RepairTotals* totals);

}  // namespace dbs::app
