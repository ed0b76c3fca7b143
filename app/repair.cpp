/*
 * Drives the repair of one table or of a whole directory. First the leftovers of interrupted work
 * are put in order for the catalogue groups concerned; a directory also gets its backup copy put
 * in order. Then each table goes through RepairOne, which runs the data repair and runs the index
 * repair only when the data could be read as a table. All findings pass through Findings objects
 * that update the shared RepairTotals. The public functions judge success by comparing
 * totals->left before and after, so findings of the recovery step count too.
 */
#include "app/repair.h"

#include <algorithm>

#include "app/repair_parts.h"
#include "app/replace.h"
#include "app/structures.h"
#include "platform/env.h"
#include "platform/paths.h"

namespace dbs::app {

namespace repair {

// Each finding counts once in findings and in exactly one of mended or left. left_ counts only
// this collector's unmended findings, so RepairOne can tell whether its own table stays damaged.
// The report callback runs after the totals are updated.
void Findings::Add(RepairFinding f) {
  if (f.done) {
    ++t_->mended;
  } else {
    ++t_->left;
    ++left_;
  }
  ++t_->findings;
  if (o_.report) o_.report(f);
}

}  // namespace repair

namespace {

using repair::Findings;

platform::Env* E() { return platform::Env::Default(); }

// The recoveries the program runs at every start, for the groups given:
// interrupted replacements of a table by its work table, interrupted index
// builds; reported, or in a dry run only found.
void RecoverAppWork(const std::string& dir, const std::vector<std::string>& groups, Findings& out) {
  for (const std::string& g : groups) {
    ReplacementFiles r = ReplacementOfGroup(dir, g);
    // An empty r.table means the group tracks no replacement; only an existing marker file signals
    // an interrupted one.
    if (!r.table.empty() && E()->Exists(MarkerPath(r))) {
      RepairFinding f{r.table, "interrupted-work", 0,
                      "an interrupted replacement of the table by its work table " + r.work +
                          " (structure adjustment or conversion) left its marker",
                      "", false};
      if (out.dry_run()) {
        f.action = "finished or rolled back at the next start";
      } else {
        // kNothing and kStuck leave done false, so the finding counts as left; kStuck also points
        // to the leftover files.
        switch (RecoverReplacement(r)) {
          case RecoveryOutcome::kFinished:
            f.action = "finished: the new table is in place, the old files were removed";
            f.done = true;
            break;
          case RecoveryOutcome::kRolledBack:
            f.action = "rolled back: the old table is in place again, " + r.work + " stays for inspection";
            f.done = true;
            break;
          case RecoveryOutcome::kNothing: break;
          case RecoveryOutcome::kStuck:
            f.what += "; it cannot be put in order (check the files A_* and K_* in the directory)";
            break;
        }
      }
      out.Add(f);
    }
    std::string marker = IndexBuildMarkerPath(dir, g);
    if (!marker.empty() && E()->Exists(marker)) {
      const TagGroup* tg = TagGroupOfGroup(g);
      RepairFinding f{tg->cdx_file, "interrupted-work", 0, "an interrupted index build left a partial index", "",
                      false};
      if (out.dry_run()) {
        f.action = "deleted at the next start, then built anew";
      } else if (RecoverIndexBuild(dir, g) == RecoveryOutcome::kFinished) {
        f.action = "deleted (it is built anew below)";
        f.done = true;
      } else {
        f.what += "; it cannot be deleted";
      }
      out.Add(f);
    }
  }
}

// "FAKTURA" becomes "FAKTURA.dbf" only when the bare name does not exist and the name with ".dbf"
// does. Otherwise the name is resolved as given, even when nothing exists, so that RepairOne
// reports "no such table".
std::string TablePathOf(const std::string& table) {
  std::string file = platform::NormalizeSeparators(table);
  if (!E()->Exists(E()->Resolve(file)) && E()->Exists(E()->Resolve(file + ".dbf"))) file += ".dbf";
  return E()->Resolve(file);
}

// Each table gets its own Findings so that left() covers this table only; tables is counted even
// for a missing file.
bool RepairOne(const std::string& path, const RepairOptions& o, RepairTotals* totals) {
  Findings out(o, totals);
  ++totals->tables;
  if (!E()->Exists(path)) {
    out.Add({platform::BaseName(path), "open", 0, "no such table", "", false});
  } else if (repair::RepairData(path, out)) {
    repair::RepairIndex(path, out);
  }
  if (out.left() > 0) ++totals->damaged_tables;
  return out.left() == 0;
}

}  // namespace

bool RepairTable(const std::string& table, const RepairOptions& options, RepairTotals* totals) {
  const std::string path = TablePathOf(table);
  const int left_before = totals->left;
  Findings app_work(options, totals);
  // The immediately invoked lambda finds the structure whose file matches the table's base name,
  // ignoring case. Only a table of the catalogue gets its group's leftovers recovered, in the
  // table's own directory.
  if (const TableStructure* s = [&]() -> const TableStructure* {
        for (const TableStructure& t : TableStructures())
          if (platform::EqualsIgnoreCase(t.file, platform::BaseName(path))) return &t;
        return nullptr;
      }()) {
    RecoverAppWork(platform::DirName(path), {s->group}, app_work);
  }
  RepairOne(path, options, totals);
  // Compares the totals rather than RepairOne's result, so an unmended leftover of interrupted
  // work also makes this false.
  return totals->left == left_before;
}

bool RepairDirectory(const std::string& dir, const RepairOptions& options, RepairTotals* totals) {
  const int left_before = totals->left;
  std::string d = platform::NormalizeSeparators(dir);
  Findings app_work(options, totals);
  std::vector<std::string> groups;
  // One group entry for each structure; all of them are recovered before any table is scanned.
  for (const TableStructure& t : TableStructures()) groups.push_back(t.group);
  RecoverAppWork(d, groups, app_work);
  if (E()->Exists(platform::JoinPath(d, "BACKUP/A_S_ZEKTR.DBF"))) {
    RepairFinding f{"BACKUP\\S_ZEKTR.DBF", "interrupted-work", 0,
                    "an interrupted replacement of the backup copy left its old file", "", false};
    if (options.dry_run) {
      f.action = "put in order at the next start";
    } else {
      RecoveryOutcome oc = RecoverBackupCopy(d);
      // Outcomes other than finished or rolled back leave done false and the action empty.
      f.done = oc == RecoveryOutcome::kFinished || oc == RecoveryOutcome::kRolledBack;
      f.action = oc == RecoveryOutcome::kFinished ? "finished" : oc == RecoveryOutcome::kRolledBack ? "rolled back" : "";
    }
    app_work.Add(f);
  }
  std::vector<std::string> names;
  // An empty directory string means the current directory. If the directory cannot be listed, that
  // failure is recorded as an unmended finding and no table is repaired.
  if (platform::Status s = E()->ListDirectory(d.empty() ? "." : d, &names); !s.ok()) {
    app_work.Add({dir, "open", 0, "the directory cannot be read (" + s.detail + ")", "", false});
    return false;
  }
  // Sorting makes the tables, and so their findings, come in name order.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    // Only files ending in ".dbf" (any case) are repaired; RepairOne's result is not needed
    // because the totals carry it.
    if (!platform::EqualsIgnoreCase(platform::Extension(n), ".dbf")) continue;
    RepairOne(platform::JoinPath(d, n), options, totals);
  }
  return totals->left == left_before;
}

}  // namespace dbs::app
