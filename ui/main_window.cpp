#include "ui/main_window.h"

#include "ui/layout.h"

namespace dbs::ui {

namespace {

std::string Pad(const std::string& s, size_t n) { return s.size() >= n ? s : s + std::string(n - s.size(), ' '); }

// Text on background, as Windows RGB values.
constexpr ColorPair kWhiteOnGreen{16777215, 32768};
constexpr ColorPair kWhiteOnDarkRed{16777215, 128};
constexpr ColorPair kWhiteOnDarkBlue{16777215, 8388608};

}  // namespace

MainDialog::MainDialog(Toolkit& toolkit, MainDialogBindings bindings) : b_(std::move(bindings)) {
  DialogSpec spec;
  spec.resource = "INDEX";
  spec.caption = kMainDialogCaption;
  // Resizable, and never larger than the screen: the lists take what the
  // dialog gains or loses (see the anchors below).
  spec.resizable = true;
  dialog_ = toolkit.NewDialog(spec);

  ArrayBrowseSpec tables;
  tables.id = 110;
  tables.rows = b_.table_rows;
  // Headers padded with blanks, which widens their columns.
  tables.columns = {{Pad("Datenbank / Index", 35), 0, kWhiteOnGreen},
                    {Pad("Ausdruck", 120), 0, std::nullopt},
                    {Pad("MEMO", 8), 0, kWhiteOnDarkRed},
                    {Pad("INDEX", 8), 0, kWhiteOnDarkBlue}};
  tables.on_change = [this] {
    if (b_.on_table_row) b_.on_table_row(table_list_->CurrentRow());
  };
  table_list_ = dialog_->AddArrayBrowse(tables);

  ArrayBrowseSpec fields;
  fields.id = 120;
  fields.rows = b_.field_rows;
  fields.columns = {{Pad("Bezeichnung", 16), 0, kWhiteOnGreen},
                    {Pad("Typ", 7), 0, std::nullopt},
                    {Pad("Lg.", 7), 0, std::nullopt},
                    {Pad("Dez.", 7), 0, std::nullopt}};
  field_list_ = dialog_->AddArrayBrowse(fields);

  meter_ = dialog_->AddMeter(130, {}, b_.get_percent, 100);
  mode_ = dialog_->AddRadioGroup({{140, 141}, b_.get_mode, b_.set_mode});

  // The table list grows with the dialog in both directions; the field list
  // grows in height and keeps to the right; the meter and the mode selector
  // stay at the bottom below them. The button bar docks at the right edge.
  dialog_->Anchor(110, anchor::kAll);
  dialog_->Anchor(120, anchor::kTop | anchor::kBottom | anchor::kRight);
  dialog_->Anchor(130, anchor::kLeft | anchor::kRight | anchor::kBottom);
  dialog_->Anchor(140, anchor::kRight | anchor::kBottom);
  dialog_->Anchor(141, anchor::kRight | anchor::kBottom);
}

MainDialog::~MainDialog() = default;

void MainDialog::BuildBar() {
  static constexpr const char* kBitmaps[8] = {"AKTUALIS_5", "AKTUALIS_5", "AKTUALIS_5", "INFO_5",
                                              "SERVICE_5",  "INFO_5",     "NULL_5",     "ENDE_5"};
  // The underlined letter ("&") of each caption is its Alt shortcut.
  static constexpr const char* kCaptions[8] = {"Index\r\n&Aufbau", "&Struktur\r\nAnpassung", "NTX > CDX\r\n&Konvert.",
                                               "&Infos",           "Index\r\n&Test",         "&Feld\r\nInfos",
                                               "",                 "&Ende"};
  ButtonBarSpec spec;
  spec.button_width = 55;
  spec.button_height = 85;
  spec.three_d = true;
  for (size_t i = 0; i < 8; ++i) {
    std::function<void()> action = b_.buttons[i];
    if (i == 7 && !action) action = [this] { dialog_->End(); };
    spec.buttons.push_back({kBitmaps[i], kCaptions[i], std::move(action)});
  }
  bar_ = dialog_->AddButtonBar(spec);
  bar_->HideButton(7);
}

void MainDialog::Run(std::function<void()> on_start) {
  dialog_->Activate([this, &on_start] {
    if (!bar_) BuildBar();
    if (on_start) on_start();
  });
}

}  // namespace dbs::ui
