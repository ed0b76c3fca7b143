/*
 * Connects the main dialog to the program state. Bindings gives the dialog lambdas that read and
 * write ProgramState and call the button actions. RunMainDialog fills the two lists' rows, builds
 * the dialog, keeps pointers to its controls in the MainWindow while it runs, and clears them
 * afterwards. MAIN applies the settings, recovers interrupted replacements, runs the dialog, then
 * closes every table and runs DAT_TEST.
 */
#include "app/main_dialog.h"

#include "app/dat_test.h"
#include "app/driver.h"
#include "app/replace.h"
#include "app/texts.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"
#include "ui/main_window.h"

namespace dbs::app {

namespace {

// SameText ignores trailing blanks, so the " " that marks "no group" matches "" here.
bool NoGroup(const ProgramState& st) { return SameText(st.flagx, ""); }

ui::Rows TableRows(const ProgramState& st) {
  ui::Rows rows;
  for (const TableListRow& r : st.IND_ARRAY)
    rows.push_back({Value::Char(r[0]), Value::Char(r[1]), Value::Char(r[2]), Value::Char(r[3])});
  return rows;
}

// Buttons 2 and 3.
void StructureButton(MainWindow& w, bool convert) {
  ProgramState& st = *w.state;
  // The structure actions work only in mode " Einzeln". Mode " Komplett" is announced and reset
  // before the group check, so the reset happens even when no group is selected.
  if (st.nKomplett == 2) ui::MSGALERT(txt::kKeinKomplett, txt::kAchtung);
  // The radio group is not refreshed here: it shows " Komplett" until the
  // next refresh.
  st.nKomplett = 1;
  if (NoGroup(st)) {
    ui::MSGALERT(txt::kKeineGruppe, txt::kAchtung);
    return;
  }
  // NEUINDEX1 reads lStrukt and lKONVERT to choose between a structure adjustment and a
  // conversion.
  st.lStrukt = true;
  st.lKONVERT = convert;
  NEUINDEX1(st, w.dialog, w.meter);
}

}  // namespace

void ButtonIndexAufbau(MainWindow& w) {
  DBS_PROC("I_BUILDBAR", 1);
  ProgramState& st = *w.state;
  if (NoGroup(st)) {
    ui::MSGALERT(txt::kKeineGruppe, txt::kAchtung);
    return;
  }
  if (w.radio) w.radio->Refresh();
  // In mode " Komplett" the build starts from position 0. ButtonIndexTest later makes up for this
  // reset.
  if (st.nKomplett == 2) st.nPOSIT = 0;
  st.lStrukt = false;
  NEUINDEX1(st, w.dialog, w.meter);
  if (w.table_list) w.table_list->SetFocus();
}

void ButtonStrukturAnpassung(MainWindow& w) {
  DBS_PROC("I_BUILDBAR", 2);
  StructureButton(w, false);
}

void ButtonKonvert(MainWindow& w) {
  DBS_PROC("I_BUILDBAR", 3);
  StructureButton(w, true);
}

void ButtonInfos(MainWindow& /*w*/) {
  DBS_PROC("I_BUILDBAR", 4);
  TOOL_INFO();
}

void ButtonIndexTest(MainWindow& w) {
  DBS_PROC("I_BUILDBAR", 5);
  ProgramState& st = *w.state;
  // After a build in mode " Komplett" nPOSIT is 0 while the cursor still
  // stands on its row: the test is made for the row the user sees.
  if (st.nPOSIT == 0 && w.table_list && w.table_list->CurrentRow() > 0)
    OnTableListRowChange(st, w.table_list->CurrentRow());
  // The browse runs only when MIT_INDEX opened a table and the current row is a tag row.
  if (MIT_INDEX(st) && st.lINDEX) BROWSE3(st);
  // Nothing stays open once the browse is closed.
  DBCLOSEALL();
}

void ButtonFeldInfos(MainWindow& w) {
  DBS_PROC("I_BUILDBAR", 6);
  ZEIGEFELD(*w.state, &w.field_list);
  if (w.field_list.browse) w.field_list.browse->SetFocus();
}

void ButtonEnde(MainWindow& w) {
  if (w.dialog) w.dialog->End();
}

void OnTableListChange(MainWindow& w) {
  if (w.table_list) OnTableListRowChange(*w.state, w.table_list->CurrentRow());
}

ui::MainDialogBindings Bindings(MainWindow& w) {
  ProgramState& st = *w.state;
  ui::MainDialogBindings b;
  b.table_rows = &w.table_rows;
  b.field_rows = &w.field_list.rows;
  b.get_mode = [&st] { return st.nKomplett; };
  b.set_mode = [&st](int v) { st.nKomplett = v; };
  b.get_percent = [&st] { return static_cast<double>(st.NPROZENT); };
  b.on_table_row = [&st](int row) { OnTableListRowChange(st, row); };
  // The slots follow the buttons top to bottom. Slot 7 is nullptr, so button 7 has no action.
  b.buttons = {[&w] { ButtonIndexAufbau(w); },
               [&w] { ButtonStrukturAnpassung(w); },
               [&w] { ButtonKonvert(w); },
               [&w] { ButtonInfos(w); },
               [&w] { ButtonIndexTest(w); },
               [&w] { ButtonFeldInfos(w); },
               nullptr,
               [&w] { ButtonEnde(w); }};
  return b;
}

void RunMainDialog(MainWindow& w) {
  w.table_rows = TableRows(*w.state);
  w.field_list.rows = FieldListRows(w.state->FELD_ARRAY);
  ui::MainDialog md(ui::GetToolkit(), Bindings(w));
  // The pointers refer to controls owned by the local `md`. They are cleared after Run, because
  // `md` is destroyed on return and the pointers would dangle otherwise.
  w.dialog = &md.dialog();
  w.table_list = &md.table_list();
  w.field_list.browse = &md.field_list();
  w.meter = &md.meter();
  w.radio = &md.mode();
  md.Run();
  w.dialog = nullptr;
  w.table_list = nullptr;
  w.field_list.browse = nullptr;
  w.meter = nullptr;
  w.radio = nullptr;
}

int MAIN(const std::string& program_file) {
  DBS_PROC("MAIN");
  ApplyGlobalSettings();
  ProgramState state = NewProgramState(DataDirectoryOf(program_file));
  // An interrupted replacement is recovered before the dialog can show or change any table.
  RecoverReplacements(state);
  MainWindow w;
  w.state = &state;
  RunMainDialog(w);
  DBCLOSEALL();
  DAT_TEST(state);
  return 0;
}

}  // namespace dbs::app
