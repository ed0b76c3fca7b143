// Putting a rebuilt table in place of the old one.
//
// The structure step writes the new table as a work table (K_PROD.DBF with
// K_PROD.FPT); the replacement gives it the table's name. Old files are never
// deleted before the new ones are in place: they are first renamed to backup
// names (A_PRODUKT.DBF, A_PRODUKT.FPT, A_PRODUKT.CDX), and removed only after
// the work table has taken the table's name. A marker file (K_PROD.ERS) lives
// from before the first rename until the backups are gone, so that an
// interrupted replacement can be recognised later.
//
// The renames run in this order:
//   1. T.DBF -> A_T.DBF      the table disappears from its name first,
//   2. T.FPT -> A_T.FPT      so that no moment shows T.DBF beside a memo
//   3. T.CDX -> A_T.CDX      file or index of the other generation;
//   4. K.FPT -> T.FPT
//   5. K.DBF -> T.DBF        the commit: from here on the new pair is in place;
//   6. the backups and the marker are deleted.
// A failure before step 5 puts the old files back; the work table stays for
// inspection. A process that dies at any point leaves, under the table's
// name, either the complete old pair, the complete new pair, or no table at
// all (between steps 1 and 5), and every file of the other generation under
// its backup or work name: RecoverReplacement, run at start-up and before
// every structure run, finishes a replacement that got past step 5 and
// rolls back one that did not.
#pragma once

#include <string>

#include "app/program_state.h"

namespace dbs::app {

// Work table of a file group ("K_PROD.DBF" for "1"); "" for no group.
std::string WorkTableOfGroup(std::string_view group);

// The files one replacement works on.
struct ReplacementFiles {
  std::string dir;           // the data directory (as c_pfad, backslashes allowed)
  std::string table;         // "PRODUKT.DBF"
  std::string work;          // "K_PROD.DBF"
  bool memo_handled = false;  // the table's FPT file is replaced too (groups "1" to "7")
  bool work_memo = false;     // the work table has a memo file (its structure has memo fields)
};

// The replacement of file group `group` in `dir`; nullopt-like empty table
// name for a text that names no group.
ReplacementFiles ReplacementOfGroup(const std::string& dir, std::string_view group);

// Names derived from a replacement: "A_" + table base + ext, work base + ext,
// the marker work base + ".ERS". Full paths with '/' separators.
std::string TablePath(const ReplacementFiles& r, const std::string& ext);
std::string WorkPath(const ReplacementFiles& r, const std::string& ext);
std::string BackupPath(const ReplacementFiles& r, const std::string& ext);
std::string MarkerPath(const ReplacementFiles& r);

// Deletes the work table of `r` and its memo file (what is not there is no
// error).
void RemoveWorkTable(const ReplacementFiles& r);

enum class ReplaceOutcome {
  kReplaced,    // the work table is in place (leftover backups, if any, go at the next recovery)
  kUnchanged,   // refused before anything was renamed; every file as it was
  kRolledBack,  // a step failed; the old files are back under their names
  kStuck,       // a step failed and putting the old files back failed too; the marker stays
};

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kUnchanged;
  // The step that failed, in the program's words ("Umbenennen von X in Y
  // (Fehler 5)"); empty on success.
  std::string failed_step;
};

// Replaces the table by the work table as described above. No boxes.
ReplaceResult ReplaceTableFiles(const ReplacementFiles& r);

enum class RecoveryOutcome {
  kNothing,     // no interrupted replacement
  kFinished,    // it had got past the commit: the backups were removed
  kRolledBack,  // it had not: the old files are back, the work table stays
  kStuck,       // the directory could not be put in order; the marker stays
};

// Finishes or rolls back an interrupted replacement of `r`. No boxes.
RecoveryOutcome RecoverReplacement(const ReplacementFiles& r);

// The copy kept in the subfolder BACKUP for group "10": BACKUP\K_ZEKTR.DBF
// takes the place of BACKUP\S_ZEKTR.DBF, the old file moved aside first.
// Nothing happens when BACKUP\K_ZEKTR.DBF does not exist.
ReplaceResult ReplaceBackupCopy(const std::string& dir);
RecoveryOutcome RecoverBackupCopy(const std::string& dir);

// An index build in progress. The tag builder writes the marker T.IAB
// (T the table's name) before it deletes the old CDX file and removes it
// once the last tag is built. A process that dies in between leaves the
// marker beside a CDX file that may be cut off in the middle or lack tags:
// such a file can keep the table from opening, and a program that opens it
// misses tags. The recovery then deletes that CDX file (and the marker), so
// that the table opens without an index until the index is built again.
std::string IndexBuildMarkerPath(const std::string& dir, std::string_view group);
// Writes the marker (synced); false with the step in *failed.
bool WriteIndexBuildMarker(const std::string& dir, std::string_view group, std::string* failed);
void RemoveIndexBuildMarker(const std::string& dir, std::string_view group);
// kFinished when an interrupted build was cleaned up, kStuck when the CDX
// file or the marker could not be deleted.
RecoveryOutcome RecoverIndexBuild(const std::string& dir, std::string_view group);

// ---- with the user's boxes

// The box text of a replacement that did not happen: what became of the old
// and the new files, and the step that failed.
std::string NotReplacedText(const ReplacementFiles& r, const ReplaceResult& res);

// Replaces the table of state.flagx by its work table (and, for group "10",
// the BACKUP copy). On failure the user is told what happened in a box
// titled "STRUKTUR-ANPASSUNG". True when the new table is in place.
bool ReplaceByWorkTable(ProgramState& state);

// Looks for interrupted replacements of all sixteen groups (and the BACKUP
// copy) and for interrupted index builds in state.c_pfad and puts each in
// order, telling the user what was done. Returns false when one could not
// be put in order.
bool RecoverReplacements(ProgramState& state);

}  // namespace dbs::app
