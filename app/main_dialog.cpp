#include "app/main_dialog.h"

#include "app/dat_test.h"
#include "app/driver.h"
#include "app/replace.h"
#include "app/texts.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "errors/proc_frame.h"

namespace dbs::app {

namespace {

constexpr ui::Rgb kWhite = 16777215;
constexpr ui::Rgb kGreen = 32768;
constexpr ui::Rgb kDarkRed = 128;
constexpr ui::Rgb kDarkBlue = 8388608;

std::string Padded(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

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
  if (st.nKomplett == 2) ui::MSGALERT(txt::kKeinKomplett, txt::kAchtung);
  // The radio group is not refreshed here: it shows " Komplett" until the
  // next refresh.
  st.nKomplett = 1;
  if (NoGroup(st)) {
    ui::MSGALERT(txt::kKeineGruppe, txt::kAchtung);
    return;
  }
  st.lStrukt = true;
  st.lKONVERT = convert;
  NEUINDEX1(st, w.dialog, w.meter);
}

}  // namespace

void ApplyGlobalSettings() {
  Settings& s = GetSettings();
  // The date format is set while the century is off and widened when it is
  // switched on: day.month.four-digit year.
  s.century = false;
  s.date_format = "DD.MM.YY";
  s.century = true;
  s.date_format = "DD.MM.YYYY";
  s.epoch = 2000;
  s.exact = true;
  s.soft_seek = true;
  s.shared_default = true;
  RDDSETDEFAULT("DBFCDX");
}

void ButtonIndexAufbau(MainWindow& w) {
  DBS_PROC("I_BUILDBAR", 1);
  ProgramState& st = *w.state;
  if (NoGroup(st)) {
    ui::MSGALERT(txt::kKeineGruppe, txt::kAchtung);
    return;
  }
  if (w.radio) w.radio->Refresh();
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
  if (MIT_INDEX(st) && st.lINDEX) BROWSE3(st);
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

void I_BUILDBAR(MainWindow& w) {
  if (!w.dialog) return;
  ui::ButtonBarSpec spec;
  spec.button_width = 55;
  spec.button_height = 85;
  spec.three_d = true;
  spec.buttons = {
      {"AKTUALIS_5", "Index\r\nAufbau", [&w] { ButtonIndexAufbau(w); }},
      {"AKTUALIS_5", "Struktur\r\nAnpassung", [&w] { ButtonStrukturAnpassung(w); }},
      {"AKTUALIS_5", "NTX > CDX\r\nKonvert.", [&w] { ButtonKonvert(w); }},
      {"INFO_5", "Infos", [&w] { ButtonInfos(w); }},
      {"SERVICE_5", "Index\r\nTest", [&w] { ButtonIndexTest(w); }},
      {"INFO_5", "Feld\r\nInfos", [&w] { ButtonFeldInfos(w); }},
      {"NULL_5", "", nullptr},
      {"ENDE_5", "Ende", [&w] { ButtonEnde(w); }},
  };
  w.bar = w.dialog->AddButtonBar(spec);
  w.bar->HideButton(7);
}

void RunMainDialog(MainWindow& w) {
  ProgramState& st = *w.state;
  ui::DialogSpec spec;
  spec.resource = "INDEX";
  spec.caption = txt::kMainCaption;
  spec.centred = true;
  std::unique_ptr<ui::Dialog> dlg = ui::GetToolkit().NewDialog(spec);
  w.dialog = dlg.get();

  w.table_rows = TableRows(st);
  ui::ArrayBrowseSpec tl;
  tl.id = 110;
  tl.rows = &w.table_rows;
  tl.columns = {{Padded("Datenbank / Index", 35), 0, ui::ColorPair{kWhite, kGreen}},
                {Padded("Ausdruck", 120), 0, std::nullopt},
                {Padded("MEMO", 8), 0, ui::ColorPair{kWhite, kDarkRed}},
                {Padded("INDEX", 8), 0, ui::ColorPair{kWhite, kDarkBlue}}};
  tl.on_change = [&w] { OnTableListChange(w); };
  w.table_list = dlg->AddArrayBrowse(tl);

  w.field_list.rows = FieldListRows(st.FELD_ARRAY);
  ui::ArrayBrowseSpec fl;
  fl.id = 120;
  fl.rows = &w.field_list.rows;
  fl.columns = {{Padded("Bezeichnung", 16), 0, ui::ColorPair{kWhite, kGreen}},
                {Padded("Typ", 7), 0, std::nullopt},
                {Padded("Lg.", 7), 0, std::nullopt},
                {Padded("Dez.", 7), 0, std::nullopt}};
  w.field_list.browse = dlg->AddArrayBrowse(fl);

  w.meter = dlg->AddMeter(130, ui::Rect{}, [&st] { return static_cast<double>(st.NPROZENT); }, 100);

  ui::RadioGroupSpec rg;
  rg.ids = {140, 141};
  rg.get = [&st] { return st.nKomplett; };
  rg.set = [&st](int v) { st.nKomplett = v; };
  w.radio = dlg->AddRadioGroup(rg);

  dlg->Activate([&w] { I_BUILDBAR(w); });
  w.dialog = nullptr;
  w.table_list = nullptr;
  w.field_list.browse = nullptr;
  w.meter = nullptr;
  w.radio = nullptr;
  w.bar = nullptr;
}

int MAIN(const std::string& program_file) {
  DBS_PROC("MAIN");
  ApplyGlobalSettings();
  ProgramState state = NewProgramState(DataDirectoryOf(program_file));
  RecoverReplacements(state);
  MainWindow w;
  w.state = &state;
  RunMainDialog(w);
  DBCLOSEALL();
  DAT_TEST(state);
  return 0;
}

}  // namespace dbs::app
