#include "app/driver.h"

#include "app/kept_generation.h"
#include "app/replace.h"
#include "app/structure_step.h"
#include "app/structures.h"
#include "app/tag_builders.h"
#include "app/texts.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"

namespace dbs::app {

std::string TableOfGroup(std::string_view group) {
  const TableStructure* s = StructureOfGroup(group);
  return s ? s->file : "";
}

bool NEUINDEX1(ProgramState& st, ui::Dialog* dialog, ui::Meter* meter) {
  DBS_PROC("NEUINDEX1", st.flagx, st.nKomplett, st.lStrukt, st.lKONVERT);
  const TableStructure* s = StructureOfGroup(st.flagx);
  if (s == nullptr) return false;
  int g = std::stoi(s->group);
  // 1: the groups without tags have no index build.
  if (!st.lStrukt && g >= 14) return false;
  // 2-3
  st.cDATEI = s->file;
  if (!ui::MSGYESNO(txt::kPrompt, txt::kPromptCaption + st.cDATEI)) {
    ui::MSGALERT(txt::kAbgebrochen, txt::kAchtungBang);
    return false;
  }
  // 4
  DBCLOSEALL();
  RDDSETDEFAULT("DBFCDX");
  ui::CURSORWAIT();
  // A replacement interrupted earlier is put in order first; when that is
  // impossible nothing is built on the half-replaced files.
  if (!RecoverReplacements(st)) {
    st.lStrukt = false;
    return false;
  }
  bool ok = false;
  std::string closing;
  if (st.nKomplett == 2 && !st.lStrukt) {
    // 5: NEU_IND1 builds group "1" and calls the builders of the others.
    DBS_LINE();
    ok = NEU_IND1(st, dialog, meter);
    ui::SYSREFRESH();
    closing = ok ? txt::kKomplett : txt::kKomplettNicht;
  } else if (!st.lStrukt) {
    // 6, index only.
    DBS_LINE();
    ok = NEU_IND(st, g, dialog, meter);
    ui::SYSREFRESH();
    closing = ok ? txt::kGruppenIndex : txt::kGruppenIndexNicht;
  } else {
    // 6, structure: the step, the kept generation, the replacement, the tags.
    DBS_LINE();
    STRUKTUR(st, dialog);
    // Nothing is replaced unless the table's files are kept first; without
    // them the work table is of no use.
    if (st.lStrukt && !KeepBeforeReplacement(st)) {
      RemoveWorkTable(ReplacementOfGroup(st.c_pfad, st.flagx));
      st.lStrukt = false;
    }
    if (st.lStrukt) {
      if (ReplaceByWorkTable(st)) {
        ui::MSGALERT(txt::kStrukturDerDatei + s->file + txt::kAngepasst, txt::kStrukturAnpassung);
        if (g <= 13) {
          ok = NEU_IND(st, g, dialog, meter);
          closing = ok ? txt::kStrukturUndIndex : txt::kStrukturIndexNicht;
        } else {
          ok = true;
          closing = txt::kStrukturAufgebaut;
        }
      } else {
        // The replacement has told the user; the table stays as it was.
        st.lStrukt = false;
      }
    } else {
      ui::MSGALERT(txt::kStrukturDerDatei + s->file + txt::kNichtAngepasst, txt::kStrukturAnpassung);
    }
    ui::SYSREFRESH();
  }
  // 7: no success text follows a failure.
  if (!closing.empty()) ui::MSGALERT(closing, txt::kAchtung);
  // 8
  st.NPROZENT = 0;
  if (meter) meter->Refresh();
  // The tag builder's table was opened exclusively: left open, it would keep
  // the business application out of it for as long as this program stays
  // open without a further action.
  DBCLOSEALL();
  return ok;
}

}  // namespace dbs::app
