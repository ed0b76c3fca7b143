/*
 * Puts a rebuilt work table in place of a table through a chain of renames, with a synced marker
 * written before the first rename and backups kept until after the commit, so that a later start
 * can finish or roll back an interrupted run. ReplacementOfGroup turns a group into a
 * ReplacementFiles, and the path helpers derive every file name from it. ReplaceTableFiles checks
 * the directory, writes the marker, renames, then calls RollBack or Finish. RecoverReplacement
 * picks between the same two from which files exist. The BACKUP copy of group "10" and index-build
 * markers have smaller replace and recover pairs, and ReplaceByWorkTable and RecoverReplacements
 * wrap all of these with the user's boxes.
 */
#include "app/replace.h"

#include <memory>
#include <vector>

#include "app/kept_generation.h"
#include "app/structures.h"
#include "app/tags.h"
#include "app/texts.h"
#include "errors/proc_frame.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "ui/toolkit.h"

namespace dbs::app {

namespace {

// Pairs a group key with the file name of that group's work table.
struct WorkName {
  const char* group;
  const char* work;
};

// Holds keys "1" to "16"; WorkTableOfGroup scans it linearly.
constexpr WorkName kWorkTables[] = {
    {"1", "K_PROD.DBF"},    {"2", "K_ZEKK.DBF"},    {"3", "K_FAKT.DBF"},   {"4", "K_ANGEB.DBF"},
    {"5", "K_TERMIN.DBF"},  {"6", "K_SYSH.DBF"},    {"7", "K_SOFTW.DBF"},  {"8", "K_ANWEND.DBF"},
    {"9", "K_FILTER.DBF"},  {"10", "K_ZEKTR.DBF"},  {"11", "K_STATF.DBF"}, {"12", "K_ETIK.DBF"},
    {"13", "K_STAT.DBF"},   {"14", "K_USER.DBF"},   {"15", "K_STAFF.DBF"}, {"16", "K_SYSI.DBF"},
};

platform::Env* E() { return platform::Env::Default(); }

// Separators are normalized here once, so every derived path is joined from the same form of the
// directory.
std::string Dir(const ReplacementFiles& r) { return platform::NormalizeSeparators(r.dir); }
// Drops the extension, e.g. "PRODUKT.DBF" becomes "PRODUKT", which gives BackupPath(r, ".FPT") =
// "A_PRODUKT.FPT".
std::string Base(const std::string& file) { return platform::StripExtension(file); }

// One failed file operation in the program's words.
std::string RenameStep(const std::string& from, const std::string& to, const platform::Status& s) {
  // Only base names go into the text, followed by the platform's status code in decimal.
  return "Umbenennen von " + platform::BaseName(from) + " in " + platform::BaseName(to) + " (Fehler " +
         std::to_string(s.code) + ")";
}
std::string DeleteStep(const std::string& path, const platform::Status& s) {
  return "L\xF6schen von " + platform::BaseName(path) + " (Fehler " + std::to_string(s.code) + ")";
}

bool Exists(const std::string& path) { return E()->Exists(path); }

// Renames when `from` exists; true when nothing had to be done or the rename worked.
bool RenameIfThere(const std::string& from, const std::string& to, std::string* failed) {
  // A missing source counts as success, so tables without an FPT or CDX pass, and RollBack can be
  // repeated on a half-restored directory.
  if (!Exists(from)) return true;
  platform::Status s = E()->Rename(from, to);
  if (s.ok()) return true;
  // `failed` may be null, and only the first failure is recorded, so the step that went wrong
  // first is the one reported.
  if (failed && failed->empty()) *failed = RenameStep(from, to, s);
  return false;
}

bool DeleteIfThere(const std::string& path, std::string* failed) {
  if (!Exists(path)) return true;
  platform::Status s = E()->Delete(path);
  if (s.ok()) return true;
  if (failed && failed->empty()) *failed = DeleteStep(path, s);
  return false;
}

const char* const kMovedExts[] = {".DBF", ".FPT", ".CDX"};

// Puts the old files back after a replacement that did not reach its commit.
// Each rename is made only when the state calls for it, so the function can
// run on any state the replacement may have left, any number of times.
bool RollBack(const ReplacementFiles& r, std::string* failed) {
  // Each step is written as `step && ok`, so every later step still runs after a failure and only
  // the result is downgraded.
  bool ok = true;
  // The new memo file went to the table's name (step 4) exactly when the work
  // table no longer has its own.
  if (r.work_memo && !Exists(WorkPath(r, ".FPT")) && Exists(TablePath(r, ".FPT")))
    ok = RenameIfThere(TablePath(r, ".FPT"), WorkPath(r, ".FPT"), failed) && ok;
  // Memo file and index before the table, so that the table reappears last,
  // beside its own files.
  for (const char* ext : {".FPT", ".CDX", ".DBF"}) {
    // Trace for ".FPT" with a work memo: step 4 had moved K.FPT to T.FPT; the block above moved it
    // back, so T.FPT is free and A_T.FPT can return to it.
    std::string backup = BackupPath(r, ext);
    if (!Exists(backup)) continue;
    // A backup goes back only when its table name is free; otherwise both names are recorded and
    // the loop continues with the other extensions.
    if (Exists(TablePath(r, ext))) {
      ok = false;  // both generations under their names: a person has to decide
      if (failed && failed->empty()) *failed = platform::BaseName(backup) + " und " + platform::BaseName(TablePath(r, ext));
      continue;
    }
    ok = RenameIfThere(backup, TablePath(r, ext), failed) && ok;
  }
  // On any failure the marker stays, so the next recovery tries again.
  if (!ok) return false;
  // The marker goes last; a marker left behind only makes the next recovery
  // find nothing to do.
  DeleteIfThere(MarkerPath(r), nullptr);
  return true;
}

// Removes the backups of a replacement that got past its commit.
bool Finish(const ReplacementFiles& r, std::string* failed) {
  bool ok = true;
  // Backups of all three extensions are deleted even when memo_handled is false; an absent backup
  // is success.
  for (const char* ext : kMovedExts) ok = DeleteIfThere(BackupPath(r, ext), failed) && ok;
  if (!ok) return false;
  // The marker is deleted only after every backup is gone, so an incomplete Finish is retried by
  // the next recovery, which again finds the commit done.
  return DeleteIfThere(MarkerPath(r), failed);
}

// Writes a small marker file (synced) that tells the recovery at the next
// start what was under way; on failure nothing is left and `failed` says why.
bool WriteMarkerFile(const std::string& path, const std::string& text, std::string* failed) {
  std::unique_ptr<platform::File> f;
  platform::Status s = E()->Create(path, platform::Share::kExclusive, &f);
  if (s.ok()) {
    s = f->WriteAll(0, text.data(), text.size());
    // Syncing before returning puts the marker on disk before the first rename that depends on it.
    if (s.ok()) s = f->Sync();
    // Closes the file before the result is judged, and before the delete on failure.
    f.reset();
    if (s.ok()) return true;
    // Removes a partly written marker so no replacement appears to have started; a failure of this
    // delete is not reported.
    E()->Delete(path);
  }
  *failed = "Anlegen von " + platform::BaseName(path) + " (Fehler " + std::to_string(s.code) + ")";
  return false;
}

bool WriteMarker(const ReplacementFiles& r, std::string* failed) {
  // The text is only for a person who looks at the file; recovery tests only whether the marker
  // exists.
  return WriteMarkerFile(MarkerPath(r), "Ersetzung von " + r.table + " durch " + r.work + "\r\n", failed);
}

std::string BackupDir(const std::string& dir) {
  return platform::JoinPath(platform::NormalizeSeparators(dir), "BACKUP");
}

}  // namespace

std::string WorkTableOfGroup(std::string_view group) {
  for (const WorkName& w : kWorkTables)
    if (SameText(group, w.group)) return w.work;
  return "";
}

// For an unknown group only dir is set and table stays empty, which callers test.
ReplacementFiles ReplacementOfGroup(const std::string& dir, std::string_view group) {
  ReplacementFiles r;
  r.dir = dir;
  const TableStructure* s = StructureOfGroup(group);
  if (s == nullptr) return r;
  r.table = s->file;
  r.work = WorkTableOfGroup(group);
  // Expects numeric group text; e.g. group "9" gives memo_handled false, so step 2 leaves the
  // table's FPT where it is.
  int g = std::stoi(s->group);
  r.memo_handled = g >= 1 && g <= 7;
  r.work_memo = s->has_memo;
  return r;
}

std::string TablePath(const ReplacementFiles& r, const std::string& ext) {
  return platform::JoinPath(Dir(r), Base(r.table) + ext);
}
std::string WorkPath(const ReplacementFiles& r, const std::string& ext) {
  return platform::JoinPath(Dir(r), Base(r.work) + ext);
}
std::string BackupPath(const ReplacementFiles& r, const std::string& ext) {
  return platform::JoinPath(Dir(r), "A_" + Base(r.table) + ext);
}
// Named after the work table, e.g. "K_PROD.ERS".
std::string MarkerPath(const ReplacementFiles& r) { return platform::JoinPath(Dir(r), Base(r.work) + ".ERS"); }

// Failures are ignored and no CDX file is touched.
void RemoveWorkTable(const ReplacementFiles& r) {
  DeleteIfThere(WorkPath(r, ".DBF"), nullptr);
  DeleteIfThere(WorkPath(r, ".FPT"), nullptr);
}

ReplaceResult ReplaceTableFiles(const ReplacementFiles& r) {
  DBS_PROC("ReplaceTableFiles", r.table, r.work);
  ReplaceResult res;
  // Refuse before touching anything when the work table is incomplete or
  // files of an earlier run are still in the way.
  if (!Exists(WorkPath(r, ".DBF"))) {
    res.failed_step = platform::BaseName(WorkPath(r, ".DBF")) + " fehlt";
    return res;
  }
  if (r.work_memo && !Exists(WorkPath(r, ".FPT"))) {
    res.failed_step = platform::BaseName(WorkPath(r, ".FPT")) + " fehlt";
    return res;
  }
  // A leftover backup or marker belongs to a run that was not recovered; refusing keeps its files
  // apart from this run's.
  for (const std::string& p : {BackupPath(r, ".DBF"), BackupPath(r, ".FPT"), BackupPath(r, ".CDX"), MarkerPath(r)}) {
    if (Exists(p)) {
      res.failed_step = platform::BaseName(p) + " ist noch vorhanden";
      return res;
    }
  }
  DBS_LINE();
  // A marker that cannot be written also returns kUnchanged, since nothing has been renamed yet.
  if (!WriteMarker(r, &res.failed_step)) return res;

  // Each rename runs only when the one before it succeeded, in the order of steps 1 to 4 in the
  // header.
  bool ok = RenameIfThere(TablePath(r, ".DBF"), BackupPath(r, ".DBF"), &res.failed_step);
  if (ok && r.memo_handled) ok = RenameIfThere(TablePath(r, ".FPT"), BackupPath(r, ".FPT"), &res.failed_step);
  if (ok) ok = RenameIfThere(TablePath(r, ".CDX"), BackupPath(r, ".CDX"), &res.failed_step);
  if (ok && r.work_memo) ok = RenameIfThere(WorkPath(r, ".FPT"), TablePath(r, ".FPT"), &res.failed_step);
  if (ok) {
    // The commit.
    platform::Status s = E()->Rename(WorkPath(r, ".DBF"), TablePath(r, ".DBF"));
    if (!s.ok()) {
      ok = false;
      res.failed_step = RenameStep(WorkPath(r, ".DBF"), TablePath(r, ".DBF"), s);
    }
  }
  DBS_LINE();
  if (!ok) {
    // RollBack's own reason is discarded so failed_step keeps the step that broke the replacement.
    std::string ignored;
    res.outcome = RollBack(r, &ignored) ? ReplaceOutcome::kRolledBack : ReplaceOutcome::kStuck;
    return res;
  }
  // Backups that cannot be removed now are removed by the next recovery.
  std::string ignored;
  // The result is kReplaced even if Finish fails; the marker then stays with the backups until the
  // next recovery.
  Finish(r, &ignored);
  res.outcome = ReplaceOutcome::kReplaced;
  res.failed_step.clear();
  return res;
}

RecoveryOutcome RecoverReplacement(const ReplacementFiles& r) {
  // An empty table name means an unknown group.
  if (r.table.empty() || !Exists(MarkerPath(r))) return RecoveryOutcome::kNothing;
  DBS_PROC("RecoverReplacement", r.table, r.work);
  std::string failed;
  // Trace: dead between steps 1 and 5 means K.DBF still exists, so it rolls back; dead after step
  // 5 means K.DBF is gone and T.DBF is there, so it finishes.
  bool committed = !Exists(WorkPath(r, ".DBF")) && Exists(TablePath(r, ".DBF"));
  if (committed) return Finish(r, &failed) ? RecoveryOutcome::kFinished : RecoveryOutcome::kStuck;
  return RollBack(r, &failed) ? RecoveryOutcome::kRolledBack : RecoveryOutcome::kStuck;
}

ReplaceResult ReplaceBackupCopy(const std::string& dir) {
  DBS_PROC("ReplaceBackupCopy", dir);
  ReplaceResult res;
  std::string bdir = BackupDir(dir);
  std::string work = platform::JoinPath(bdir, "K_ZEKTR.DBF");
  std::string copy = platform::JoinPath(bdir, "S_ZEKTR.DBF");
  std::string backup = platform::JoinPath(bdir, "A_S_ZEKTR.DBF");
  // Without a new copy the old one stays.
  if (!Exists(work)) return res;
  if (Exists(backup)) {
    res.failed_step = platform::BaseName(backup) + " ist noch vorhanden";
    return res;
  }
  // The old copy moves aside first; if S_ZEKTR.DBF is absent nothing is moved.
  if (!RenameIfThere(copy, backup, &res.failed_step)) return res;
  platform::Status s = E()->Rename(work, copy);
  if (!s.ok()) {
    res.failed_step = RenameStep(work, copy, s);
    std::string ignored;
    // On failure the old copy is moved back; there is no marker, and the backup name itself tells
    // RecoverBackupCopy what happened.
    res.outcome = RenameIfThere(backup, copy, &ignored) ? ReplaceOutcome::kRolledBack : ReplaceOutcome::kStuck;
    return res;
  }
  // A backup that cannot be deleted now is removed by RecoverBackupCopy.
  DeleteIfThere(backup, nullptr);
  res.outcome = ReplaceOutcome::kReplaced;
  return res;
}

RecoveryOutcome RecoverBackupCopy(const std::string& dir) {
  std::string bdir = BackupDir(dir);
  std::string copy = platform::JoinPath(bdir, "S_ZEKTR.DBF");
  std::string backup = platform::JoinPath(bdir, "A_S_ZEKTR.DBF");
  if (!Exists(backup)) return RecoveryOutcome::kNothing;
  // S_ZEKTR.DBF reappears only through the rename of the new copy.
  if (Exists(copy)) return DeleteIfThere(backup, nullptr) ? RecoveryOutcome::kFinished : RecoveryOutcome::kStuck;
  return RenameIfThere(backup, copy, nullptr) ? RecoveryOutcome::kRolledBack : RecoveryOutcome::kStuck;
}

// Returns "" for a group without a tag group; otherwise the table base plus ".IAB".
std::string IndexBuildMarkerPath(const std::string& dir, std::string_view group) {
  const TagGroup* g = TagGroupOfGroup(group);
  if (g == nullptr) return "";
  return platform::JoinPath(platform::NormalizeSeparators(dir), Base(g->table) + ".IAB");
}

bool WriteIndexBuildMarker(const std::string& dir, std::string_view group, std::string* failed) {
  return WriteMarkerFile(IndexBuildMarkerPath(dir, group), "Index-Aufbau von " + TagGroupOfGroup(group)->table + "\r\n",
                         failed);
}

void RemoveIndexBuildMarker(const std::string& dir, std::string_view group) {
  DeleteIfThere(IndexBuildMarkerPath(dir, group), nullptr);
}

RecoveryOutcome RecoverIndexBuild(const std::string& dir, std::string_view group) {
  const TagGroup* g = TagGroupOfGroup(group);
  if (g == nullptr) return RecoveryOutcome::kNothing;
  std::string marker = IndexBuildMarkerPath(dir, group);
  if (!Exists(marker)) return RecoveryOutcome::kNothing;
  DBS_PROC("RecoverIndexBuild", g->table);
  // The CDX is deleted before the marker, so a failed delete leaves the marker and the next start
  // tries again.
  std::string cdx = E()->Resolve(platform::JoinPath(platform::NormalizeSeparators(dir), g->cdx_file));
  if (!DeleteIfThere(cdx, nullptr)) return RecoveryOutcome::kStuck;
  return DeleteIfThere(marker, nullptr) ? RecoveryOutcome::kFinished : RecoveryOutcome::kStuck;
}

// ---------------------------------------------------------------- with boxes

std::string NotReplacedText(const ReplacementFiles& r, const ReplaceResult& res) {
  std::string t = "Die Datei < " + r.table + " > konnte nicht ersetzt werden !\r\n";
  // kStuck gets the names of both generations; any other outcome says the old file is unchanged
  // and the work table is kept.
  if (res.outcome == ReplaceOutcome::kStuck) {
    t += "Der alte Zustand konnte nicht wiederhergestellt werden !\r\n"
         "Die alten Dateien liegen unter A_" + Base(r.table) + ", die neuen unter " + Base(r.work) + ".\r\n"
         "Beim n\xE4" "chsten Programmstart wird der alte Zustand erneut hergestellt.";
  } else {
    t += "Die alte Datei bleibt unver\xE4ndert, die Arbeitsdatei " + r.work + " bleibt zur Pr\xFC" "fung erhalten.";
  }
  if (!res.failed_step.empty()) t += "\r\n( " + res.failed_step + " )";
  return t;
}

namespace {

// Tells the user about a recovery that did something; false when stuck.
bool ReportRecovery(RecoveryOutcome o, const std::string& table, const std::string& leftovers) {
  // Returns false only for kStuck, so the caller can tell whether the directory is in order.
  switch (o) {
    case RecoveryOutcome::kNothing:
      return true;
    case RecoveryOutcome::kFinished:
      ui::MSGINFO("Eine unterbrochene Ersetzung der Datei < " + table + " > wurde abgeschlossen !", txt::kAchtung);
      return true;
    case RecoveryOutcome::kRolledBack:
      ui::MSGALERT("Eine unterbrochene Ersetzung der Datei < " + table +
                       " > wurde r\xFC" "ckg\xE4ngig gemacht !\r\nDie alte Datei ist wieder vorhanden." + leftovers,
                   txt::kAchtung);
      return true;
    case RecoveryOutcome::kStuck:
      ui::MSGSTOP("Eine unterbrochene Ersetzung der Datei < " + table +
                      " > konnte nicht bereinigt werden !\r\nBitte die Dateien A_* und K_* im Datenverzeichnis "
                      "pr\xFC" "fen !",
                  txt::kFehler);
      return false;
  }
  // Reached only for a value outside the enum.
  return false;
}

}  // namespace

bool ReplaceByWorkTable(ProgramState& state) {
  DBS_PROC("ReplaceByWorkTable", state.flagx);
  ReplacementFiles r = ReplacementOfGroup(state.c_pfad, state.flagx);
  // An unknown group returns false without a box.
  if (r.table.empty()) return false;
  ReplaceResult res = ReplaceTableFiles(r);
  if (res.outcome != ReplaceOutcome::kReplaced) {
    ui::MSGSTOP(NotReplacedText(r, res), txt::kStrukturAnpassung);
    return false;
  }
  // Only group "10" keeps a copy in BACKUP.
  if (SameText(state.flagx, "10")) {
    ReplaceResult b = ReplaceBackupCopy(state.c_pfad);
    // A box appears only when a step failed; the result stays true because the main table is
    // already in place.
    if (!b.failed_step.empty()) {
      std::string t =
          "Die Sicherung " + platform::DisplayPath("BACKUP/S_ZEKTR.DBF") + " konnte nicht ersetzt werden !\r\n";
      t += b.outcome == ReplaceOutcome::kStuck
               ? "Die alte Sicherung liegt unter " + platform::DisplayPath("BACKUP/A_S_ZEKTR.DBF") + "."
               : "Die alte Sicherung bleibt unver\xE4ndert.";
      t += "\r\n( " + b.failed_step + " )";
      ui::MSGALERT(t, txt::kStrukturAnpassung);
    }
  }
  return true;
}

bool RecoverReplacements(ProgramState& state) {
  DBS_PROC("RecoverReplacements", state.c_pfad);
  // Unfinished generations are removed before any replacement is looked at.
  RemoveUnfinishedGenerations(state.c_pfad);
  bool ok = true;
  for (const TableStructure& s : TableStructures()) {
    ReplacementFiles r = ReplacementOfGroup(state.c_pfad, s.group);
    RecoveryOutcome o = RecoverReplacement(r);
    // The note about the kept work table appears only after a rollback, the one outcome that
    // leaves it.
    std::string leftovers = o == RecoveryOutcome::kRolledBack
                                ? "\r\nDie Arbeitsdatei " + r.work + " bleibt zur Pr\xFC" "fung erhalten."
                                : "";
    // `&& ok` comes last so every group is still recovered and reported after one gets stuck.
    ok = ReportRecovery(o, r.table, leftovers) && ok;
  }
  ok = ReportRecovery(RecoverBackupCopy(state.c_pfad), platform::DisplayPath("BACKUP/S_ZEKTR.DBF"), "") && ok;
  for (const TagGroup& g : TagCatalogue()) {
    switch (RecoverIndexBuild(state.c_pfad, g.group)) {
      case RecoveryOutcome::kNothing:
      // RecoverIndexBuild never returns kRolledBack; it is listed only to cover the enum.
      case RecoveryOutcome::kRolledBack:
        break;
      case RecoveryOutcome::kFinished:
        ui::MSGALERT("Ein unterbrochener Index-Aufbau der Datei < " + g.table +
                         " > wurde bereinigt !\r\nDer unvollst\xE4ndige Index " + g.cdx_file +
                         " wurde gel\xF6scht, bitte den Index neu aufbauen !",
                     txt::kAchtung);
        break;
      case RecoveryOutcome::kStuck:
        ui::MSGSTOP("Ein unterbrochener Index-Aufbau der Datei < " + g.table +
                        " > konnte nicht bereinigt werden !\r\nBitte " + g.cdx_file + " und " +
                        platform::BaseName(IndexBuildMarkerPath(state.c_pfad, g.group)) +
                        " im Datenverzeichnis pr\xFC" "fen !",
                    txt::kFehler);
        ok = false;
        break;
    }
  }
  return ok;
}

}  // namespace dbs::app
