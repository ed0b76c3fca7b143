// The kept generation of a table: what a replacement replaces is kept.
//
// Before the work table of a structure adjustment or a conversion takes the
// place of a table, the table's files as they are — T.DBF, T.FPT where the
// replacement replaces it, T.CDX — are copied into a folder of the subfolder
// SICHERUNG of the data directory, named after the table and the moment:
// SICHERUNG\FAKTURA_20240305_140709 (a second one within the same second
// gets "_2" appended, see NextGenerationName). One generation is kept per table: once a new one is
// complete, the older ones are deleted. Restoring puts the newest one back
// (app/restore.h).
//
// The copies are written into SICHERUNG\FAKTURA.NEU and synced; only the
// rename of that folder to its dated name makes the generation count, and
// the replacement starts only after that rename. A process that dies while
// copying leaves the previous generation as it was, beside a .NEU folder the
// next run removes; one that dies after the rename leaves the new
// generation complete and perhaps an older one half deleted, which is never
// the newest. So at every moment the previous state of the table is whole
// either under the table's own name or in its newest kept generation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/replace.h"

namespace dbs::app {

inline constexpr const char* kKeptFolder = "SICHERUNG";

struct KeptGeneration {
  std::string name;                // "FAKTURA_20240305_140709"
  std::string path;                // its folder
  std::vector<std::string> files;  // the names of the files it holds
};

// The folder of the kept generations in `dir` (whatever its letter case).
std::string KeptFolder(const std::string& dir);

// The name of a generation of `table` ("FAKTURA.DBF") taken at `seconds`
// (Env::WallClockSeconds), by the local clock: "FAKTURA_20240305_140709".
std::string GenerationName(const std::string& table, int64_t seconds);

// The name the next generation of `table` in `dir` gets at `seconds`: by
// the moment, or, when the newest kept one is not older (the same second, a
// clock put back), that one's name counted on ("_2", "_3", ...), so that the
// newest generation always has the last name.
std::string NextGenerationName(const std::string& dir, const std::string& table, int64_t seconds);

// The complete generations of `table` in `dir`, oldest first; the last one
// is the newest.
std::vector<KeptGeneration> KeptGenerations(const std::string& dir, const std::string& table);

// The file of a generation whose name is `name` (letter case ignored); ""
// when it holds no such file.
std::string FileOfGeneration(const KeptGeneration& g, const std::string& name);

// Told the bytes copied so far and the bytes of all files; false cancels.
using KeepProgress = std::function<bool(uint64_t done, uint64_t total)>;

enum class KeepOutcome {
  kKept,           // a new generation is complete
  kNothingToKeep,  // the table does not exist; the kept generations stay as they are
  kCancelled,      // stopped through the progress callback; nothing changed
  kFailed,         // a copy, the folder or its rename failed; nothing changed
};

struct KeepResult {
  KeepOutcome outcome = KeepOutcome::kFailed;
  std::string generation;   // the new generation's name
  std::string failed_step;  // in the program's words, when it failed
};

// Keeps the files the replacement `r` replaces as a new generation and
// deletes the older ones. No boxes.
KeepResult KeepGenerationOf(const ReplacementFiles& r, const KeepProgress& progress = nullptr);

// Removes the .NEU folders a process left that died while it took a
// generation. Quietly: they hold nothing that counts.
void RemoveUnfinishedGenerations(const std::string& dir);

// ---- with the user's boxes

// Keeps the table of state.flagx before its replacement, inside a progress
// box whose Cancel stops it. False when it failed or was cancelled: the user
// has been told, and nothing may be replaced then.
bool KeepBeforeReplacement(ProgramState& state);

}  // namespace dbs::app
