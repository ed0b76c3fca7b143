// The main dialog of the maintenance program, built on any toolkit: the
// dialog template "INDEX" with the table list (110), the field list (120),
// the meter (130), the mode selector (140, 141) and the button bar at the
// right edge. The program binds it to its state through the callbacks and
// getters below; the actions of the eight bar buttons are the program's.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit.h"

namespace dbs::ui {

inline constexpr const char* kMainDialogCaption =
    "Datenbank-Service und  NTX ==>> CDX Konvertierung         ==>>  Version 2a";

struct MainDialogBindings {
  const Rows* table_rows = nullptr;  // the table list's rows (four texts each)
  const Rows* field_rows = nullptr;  // the field list's rows (four values each)
  std::function<int()> get_mode;     // 1 " Einzeln", 2 " Komplett"
  std::function<void(int)> set_mode;
  std::function<double()> get_percent;  // the meter, 0 to 100
  // The table list's current row changed to `row` (from 1).
  std::function<void(int row)> on_table_row;
  // Actions of bar buttons 1 to 8, top to bottom. Button 7 is hidden; an
  // empty action of button 8 closes the dialog.
  std::array<std::function<void()>, 8> buttons;
};

class MainDialog {
 public:
  MainDialog(Toolkit& toolkit, MainDialogBindings bindings);
  ~MainDialog();
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Shows the dialog modally until it is closed; `on_start` runs after the
  // button bar has been built.
  void Run(std::function<void()> on_start = nullptr);
  void Close() { dialog_->End(); }

  Dialog& dialog() { return *dialog_; }
  ArrayBrowse& table_list() { return *table_list_; }
  ArrayBrowse& field_list() { return *field_list_; }
  Meter& meter() { return *meter_; }
  RadioGroup& mode() { return *mode_; }
  // nullptr until the dialog has been shown.
  ButtonBar* bar() { return bar_; }

 private:
  void BuildBar();

  MainDialogBindings b_;
  std::unique_ptr<Dialog> dialog_;
  ArrayBrowse* table_list_ = nullptr;
  ArrayBrowse* field_list_ = nullptr;
  Meter* meter_ = nullptr;
  RadioGroup* mode_ = nullptr;
  ButtonBar* bar_ = nullptr;
};

}  // namespace dbs::ui
