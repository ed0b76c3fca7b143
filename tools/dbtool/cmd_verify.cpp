// verify: the structural check of a table's structural CDX file, every tag
// compared with the keys of the table's records; or of every table of a data
// directory, one line each. Read-only.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/structures.h"
#include "platform/cp1252.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tools/dbtool/dbtool.h"
#include "tools/dbtool/verify_check.h"

namespace dbtool {
namespace {

// Filled from the verify subcommand's arguments; tables with fewer records than
// verify_progress_from show no progress.
std::string verify_target;
bool verify_json = false;
uint32_t verify_progress_from = 100000;

using Result = TableCheck::Result;

std::string U(const std::string& cp1252) { return dbs::platform::Cp1252ToUtf8(cp1252); }

// For example, Plural(1, "tag", "tags") gives "1 tag" and Plural(3, "tag", "tags") gives "3 tags".
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Progress on standard error in steps of ten per cent: enough to see that a
// check of a large table goes on, little enough for a log.
CheckOptions Options() {
  CheckOptions o;
  o.progress_from = verify_progress_from;
  // shown and step live in the lambda, so every table checked with these options shares them; a
  // new table name resets step.
  o.progress = [shown = std::string(), step = -1](const std::string& table, double done) mutable {
    // Rounds down to a tenth and clamps to 0..100: done 0.37 gives 30, and done 1.2 gives 100.
    int now = std::clamp(static_cast<int>(done * 10.0), 0, 10) * 10;
    if (table != shown) {
      shown = table;
      step = -1;
    }
    // Prints a step only when it is higher than the last one, so each tenth shows at most once per
    // table.
    if (now <= step) return;
    step = now;
    std::fprintf(stderr, "verify %s: %d %%\n", U(table).c_str(), now);
    std::fflush(stderr);
  };
  return o;
}

// A table without any index counts as ok; a missing or unloadable index file counts as damaged.
const char* ResultName(Result r) {
  switch (r) {
    case Result::kSound:
    case Result::kNoIndex: return "ok";
    case Result::kDamaged:
    case Result::kIndexMissing:
    case Result::kBagUnloadable: return "damaged";
  }
  // Reached only by a value that none of the cases names.
  return "damaged";
}

json CheckJson(const TableCheck& c) {
  json tags = json::array();
  for (const dbs::cdx::TagSummary& s : c.tags)
    tags.push_back({{"name", U(s.name)}, {"keys", s.keys}, {"levels", s.levels}, {"pages", s.pages}});
  json findings = json::array();
  for (const dbs::cdx::Finding& f : c.findings) findings.push_back(U(dbs::cdx::FormatFinding(f)));
  // When there is no index file, "index" is null instead of a file name.
  bool no_file = c.result == Result::kNoIndex || c.result == Result::kIndexMissing;
  json j = {{"table", U(c.table)}, {"result", ResultName(c.result)}, {"records", c.records}};
  j["index"] = no_file ? json(nullptr) : json(U(c.bag_file));
  if (c.result == Result::kIndexMissing) j["message"] = "the index file " + U(c.bag_file) + " is missing";
  if (c.result == Result::kBagUnloadable)
    j["message"] = "the index file " + U(c.bag_file) + " cannot be loaded: " + U(c.load_error);
  j["tags"] = tags;
  j["problems"] = c.problems;
  j["notes"] = c.notes;
  j["findings"] = findings;
  return j;
}

// One line of the directory's report.
std::string CheckLine(const TableCheck& c) {
  // The three results without a readable index return at once with no tag counts.
  std::string records = Plural(c.records, "record", "records");
  switch (c.result) {
    case Result::kNoIndex: return U(c.table) + ": OK, " + records + ", no index";
    case Result::kIndexMissing: return U(c.table) + ": damaged, " + records + ", index file " + U(c.bag_file) + " missing";
    case Result::kBagUnloadable:
      return U(c.table) + ": damaged, " + records + ", index file " + U(c.bag_file) + " cannot be loaded (" +
             U(c.load_error) + ")";
    case Result::kSound:
    case Result::kDamaged: break;
  }
  std::string line = U(c.table) + (c.result == Result::kSound ? ": OK, " : ": damaged, ") + records + ", " +
                     Plural(c.tags.size(), "tag", "tags");
  if (c.problems) line += ", " + Plural(static_cast<size_t>(c.problems), "problem", "problems");
  if (c.notes) line += ", " + Plural(static_cast<size_t>(c.notes), "note", "notes");
  // Only the first finding that is not a note goes into the line; notes are only counted.
  for (const dbs::cdx::Finding& f : c.findings) {
    if (f.note) continue;
    line += "; first: " + U(dbs::cdx::FormatFinding(f));
    break;
  }
  return line;
}

// The single table's report: every finding, every tag, the result.
void ReportTable(const TableCheck& c) {
  // An index that cannot be loaded has no tags or findings to list, so the report stops here.
  if (c.result == Result::kBagUnloadable) {
    std::cout << "bag " << U(c.bag_file) << ": cannot be loaded (" << U(c.load_error) << ")\n";
    std::cout << "result: damaged\n";
    Fail("the index of " + verify_target + " is damaged");
  }
  for (const dbs::cdx::Finding& f : c.findings) std::cout << U(dbs::cdx::FormatFinding(f)) << "\n";
  for (const dbs::cdx::TagSummary& s : c.tags)
    std::cout << "tag " << U(s.name) << ": " << s.keys << " keys, " << s.levels << " levels, " << s.pages
              << " pages\n";
  std::cout << "records: " << c.records << ", tags: " << c.tags.size() << "\n";
  std::string notes = std::to_string(c.notes) + " notes";
  // Notes alone do not make the table damaged; only problems do.
  if (c.problems == 0) {
    std::cout << "result: OK" << (c.notes ? " (" + notes + ")" : std::string()) << "\n";
    return;
  }
  std::cout << "result: " << Plural(static_cast<size_t>(c.problems), "problem", "problems")
            << (c.notes ? ", " + notes : std::string()) << "\n";
  // Flushing first keeps the report ahead of the failure message.
  std::cout.flush();
  Fail("the index of " + verify_target + " is damaged");
}

// The tables of a data directory: the catalogue's sixteen first, in group
// order, then every other DBF file by name. In the application's directory
// (one that holds a table of the catalogue) a missing catalogue table is
// listed in `missing`.
struct DirectoryTables {
  // Catalogue tables come first in group order, then the other DBF files sorted by name.
  std::vector<std::string> files;    // names as found on disk
  std::vector<std::string> missing;  // catalogue names not found
};

// Catalogue names match in any letter case; each match is erased from others, so no file is listed
// twice.
DirectoryTables TablesOf(const std::vector<std::string>& names) {
  auto is_dbf = [](const std::string& n) {
    return n.size() > 4 && dbs::platform::EqualsIgnoreCase(n.substr(n.size() - 4), ".dbf");
  };
  std::vector<std::string> others;
  for (const std::string& n : names)
    if (is_dbf(n)) others.push_back(n);
  std::sort(others.begin(), others.end());
  DirectoryTables t;
  for (const dbs::app::TableStructure& s : dbs::app::TableStructures()) {
    auto it = std::find_if(others.begin(), others.end(),
                           [&s](const std::string& n) { return dbs::platform::EqualsIgnoreCase(n, s.file); });
    if (it == others.end()) {
      t.missing.push_back(s.file);
      continue;
    }
    t.files.push_back(*it);
    others.erase(it);
  }
  // A directory without any of them belongs to another application.
  if (t.files.empty()) t.missing.clear();
  // The remaining DBF files, already sorted, follow the catalogue tables.
  t.files.insert(t.files.end(), others.begin(), others.end());
  return t;
}

// Every table is checked even after one fails, and the failure is raised only once all lines are
// printed.
void VerifyDirectory(const std::string& dir, const std::vector<std::string>& names) {
  DirectoryTables tables = TablesOf(names);
  size_t unsound = 0, total = 0;
  CheckOptions options = Options();
  for (const std::string& file : tables.files) {
    ++total;
    std::string path = dbs::platform::JoinPath(dir, file);
    try {
      TableCheck c = CheckTable(path, options);
      if (!c.Sound()) ++unsound;
      std::cout << (verify_json ? CheckJson(c).dump() : CheckLine(c)) << "\n";
    } catch (const Failure& f) {
      // The table itself cannot be read; the others are still checked.
      dbs::DBCLOSEALL();
      ++unsound;
      json j = {{"table", U(file)}, {"result", "unreadable"}, {"message", f.message}};
      std::cout << (verify_json ? j.dump() : U(file) + ": cannot be checked: " + f.message) << "\n";
    }
    std::cout.flush();
  }
  // Each missing catalogue table counts as a table that is not sound.
  for (const std::string& file : tables.missing) {
    ++total;
    ++unsound;
    json j = {{"table", file}, {"result", "missing"}};
    std::cout << (verify_json ? j.dump() : file + ": missing") << "\n";
  }
  // Fails when the directory has no DBF file and no catalogue table is missing.
  if (total == 0) Fail("no tables in " + dir);
  if (unsound)
    Fail(Plural(unsound, "table", "tables") + " of " + std::to_string(total) + " in " + dir + " not sound");
}

void RunVerify() {
  std::vector<std::string> names;
  if (dbs::platform::Env::Default()->ListDirectory(verify_target, &names).ok()) {
    VerifyDirectory(verify_target, names);
    return;
  }
  TableCheck c = CheckTable(verify_target, Options());
  // Unlike in a directory, where a table without an index is ok, a single table is checked only
  // for its index, so lacking one is an error.
  if (c.result == Result::kNoIndex || c.result == Result::kIndexMissing)
    Fail(verify_target + " has no structural index file");
  // The text report itself ends with Fail when the index is damaged.
  if (!verify_json) {
    ReportTable(c);
    return;
  }
  std::cout << CheckJson(c).dump() << "\n";
  if (!c.Sound()) Fail("the index of " + verify_target + " is damaged");
}

Registrar verify_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand(
      "verify",
      "Check the structural CDX file of a table: tree structure and every key against its record; "
      "or every table of a data directory, one line each");
  c->add_option("TARGET", verify_target, "The DBF file, or a data directory")->required();
  c->add_flag("--json", verify_json, "One JSON object per table");
  c->add_option("--progress-from", verify_progress_from,
                "Show progress on standard error for tables of at least this many records (default 100000)");
  c->callback(RunVerify);
});

}  // namespace
}  // namespace dbtool
