#include "app/restore.h"

#include <utility>
#include <vector>

#include "app/kept_generation.h"
#include "app/replace.h"
#include "app/structures.h"
#include "app/tag_builders.h"
#include "app/tags.h"
#include "app/texts.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "platform/copy_file.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "ui/toolkit.h"

namespace dbs::app {

namespace {

platform::Env* E() { return platform::Env::Default(); }

struct Copy {
  std::string from;
  std::string to;
  uint64_t size = 0;
};

enum class CopyOutcome { kCopied, kCancelled, kFailed };

// Copies the files one after the other inside a progress box; a copy that
// did not finish leaves nothing behind.
CopyOutcome CopyInBox(std::vector<Copy>& copies, const std::string& table, std::string* failed) {
  uint64_t total = 0;
  for (Copy& c : copies) {
    if (!platform::FileSize(*E(), c.from, &c.size)) {
      *failed = "Lesen von " + platform::BaseName(c.from);
      return CopyOutcome::kFailed;
    }
    total += c.size;
  }
  CopyOutcome outcome = CopyOutcome::kCopied;
  ui::MSGMETER(
      [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox& /*box*/, bool& end) {
        meter.SetTotal(static_cast<double>(total));
        uint64_t before = 0;
        for (const Copy& c : copies) {
          text.SetText(txt::kDateiDoppelpunkt + platform::BaseName(c.from));
          bool stopped = false;
          platform::Status s = platform::CopyFile(
              *E(), c.from, c.to,
              [&](uint64_t copied) {
                meter.Set(static_cast<double>(before + copied));
                ui::SYSREFRESH();
                return !end;
              },
              &stopped);
          if (!s.ok()) {
            outcome = stopped ? CopyOutcome::kCancelled : CopyOutcome::kFailed;
            *failed = "Kopieren von " + platform::BaseName(c.from) + " (Fehler " + std::to_string(s.code) + ")";
            return;
          }
          before += c.size;
        }
      },
      txt::kDateiDoppelpunkt + table, txt::kRueckholung + table + " >");
  return outcome;
}

// Copies the generation's index into place. The index-build marker lives
// while it is written: a copy cut off by a killed process is removed by the
// next recovery, which tells the user to build the index anew.
bool RestoreIndex(const ProgramState& st, const std::string& kept_cdx, std::string* failed) {
  if (!WriteIndexBuildMarker(st.c_pfad, st.flagx, failed)) return false;
  std::string to = DataPath(st, platform::BaseName(kept_cdx));
  platform::Status s = platform::CopyFile(*E(), kept_cdx, to);
  RemoveIndexBuildMarker(st.c_pfad, st.flagx);
  if (s.ok()) return true;
  *failed = "Kopieren von " + platform::BaseName(kept_cdx) + " (Fehler " + std::to_string(s.code) + ")";
  return false;
}

}  // namespace

bool RestoreKeptGeneration(ProgramState& st) {
  DBS_PROC("RestoreKeptGeneration", st.flagx);
  const TableStructure* s = StructureOfGroup(st.flagx);
  if (s == nullptr) return false;
  st.cDATEI = s->file;
  ReplacementFiles r = ReplacementOfGroup(st.c_pfad, st.flagx);
  const std::string base = platform::StripExtension(s->file);

  // The newest complete generation, with every file the table needs.
  std::vector<KeptGeneration> gens = KeptGenerations(st.c_pfad, s->file);
  if (gens.empty()) {
    ui::MSGSTOP(txt::kKeineSicherung1 + s->file + txt::kKeineSicherung2, txt::kSicherungTitle);
    return false;
  }
  const KeptGeneration& g = gens.back();
  std::string dbf = FileOfGeneration(g, s->file);
  std::string fpt = FileOfGeneration(g, base + ".FPT");
  std::string cdx = FileOfGeneration(g, base + ".CDX");
  std::string missing = dbf.empty() ? s->file : r.work_memo && fpt.empty() ? base + ".FPT" : "";
  if (!missing.empty()) {
    ui::MSGSTOP(txt::kUnvollstaendig1 + g.name + txt::kUnvollstaendig2 + missing + txt::kFehlt, txt::kSicherungTitle);
    return false;
  }

  // Nobody else may work with the table while it is replaced.
  if (!ui::MSGYESNO(txt::kPrompt, txt::kRueckholenCaption + s->file)) {
    ui::MSGALERT(txt::kVorgangAbgebrochen, txt::kAchtung);
    return false;
  }
  DBCLOSEALL();
  ui::CURSORWAIT();
  if (!RecoverReplacements(st)) return false;

  // The generation under the work table's names, then the replacement.
  RemoveWorkTable(r);
  std::vector<Copy> copies = {{dbf, WorkPath(r, ".DBF"), 0}};
  if (r.work_memo) copies.push_back({fpt, WorkPath(r, ".FPT"), 0});
  std::string failed;
  switch (CopyInBox(copies, s->file, &failed)) {
    case CopyOutcome::kCopied:
      break;
    case CopyOutcome::kCancelled:
      RemoveWorkTable(r);
      ui::MSGALERT(txt::kVorgangBeendet, txt::kSicherungTitle);
      return false;
    case CopyOutcome::kFailed:
      RemoveWorkTable(r);
      ui::MSGSTOP(txt::kDieDateiOffen + s->file + txt::kNichtZurueckgeholt + "\r\n( " + failed + " )",
                  txt::kSicherungTitle);
      return false;
  }
  ReplaceResult res = ReplaceTableFiles(r);
  if (res.outcome != ReplaceOutcome::kReplaced) {
    ui::MSGSTOP(NotReplacedText(r, res), txt::kSicherungTitle);
    return false;
  }

  // The index: the kept one, or the tags built anew.
  bool ok = true;
  if (TagGroupOfGroup(st.flagx) != nullptr) {
    if (!cdx.empty()) {
      ok = RestoreIndex(st, cdx, &failed);
      if (!ok) ui::MSGSTOP(txt::kIndexNichtZurueck + "\r\n( " + failed + " )", txt::kSicherungTitle);
    } else {
      st.nKomplett = 1;
      ok = NEU_IND(st, std::stoi(s->group), nullptr, nullptr);
    }
  }
  DBCLOSEALL();
  if (ok)
    ui::MSGINFO(txt::kDieDateiOffen + s->file + txt::kZurueckgeholt + g.name + " >", txt::kSicherungTitle);
  return ok;
}

}  // namespace dbs::app
