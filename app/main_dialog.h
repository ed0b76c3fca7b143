// The program's start and its main dialog: the global settings, the program
// state, the table list and field list, the meter, the mode selector and the
// button bar whose eight buttons start every maintenance action.
#pragma once

#include <string>

#include "app/inspect.h"
#include "app/program_settings.h"
#include "app/program_state.h"
#include "ui/main_window.h"
#include "ui/toolkit.h"

namespace dbs::app {

// The main dialog's controls as the button actions use them. Every pointer
// may be null where there is no screen (headless commands).
struct MainWindow {
  ProgramState* state = nullptr;
  ui::Dialog* dialog = nullptr;
  ui::ArrayBrowse* table_list = nullptr;
  FieldListView field_list;
  ui::RadioGroup* radio = nullptr;
  ui::Meter* meter = nullptr;
  ui::Rows table_rows;  // what the table list shows (IND_ARRAY)
};

// The button actions, top to bottom.
void ButtonIndexAufbau(MainWindow& w);        // 1 "Index\r\nAufbau"
void ButtonStrukturAnpassung(MainWindow& w);  // 2 "Struktur\r\nAnpassung"
void ButtonKonvert(MainWindow& w);            // 3 "NTX > CDX\r\nKonvert."
void ButtonInfos(MainWindow& w);              // 4 "Infos"
void ButtonIndexTest(MainWindow& w);          // 5 "Index\r\nTest"
void ButtonFeldInfos(MainWindow& w);          // 6 "Feld\r\nInfos"
void ButtonEnde(MainWindow& w);               // 8 "Ende"

// The change callback of the table list: the current row has changed.
void OnTableListChange(MainWindow& w);

// The main dialog's bindings to the program state and the button actions.
ui::MainDialogBindings Bindings(MainWindow& w);

// Creates the main dialog (ui::MainDialog) bound to `w.state`, runs it
// modally and returns when it has been closed.
void RunMainDialog(MainWindow& w);

// The entry point: settings, program state (c_pfad from `program_file`),
// recovery of an interrupted table replacement, the main dialog; then all
// tables closed and the completeness check. Returns the exit code.
int MAIN(const std::string& program_file);

}  // namespace dbs::app
