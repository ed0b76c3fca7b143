#include "ui/headless/headless.h"

#include <algorithm>

#include "engine/workarea/api.h"
#include "ui/value_text.h"
#include "ui/work_area_source.h"

namespace dbs::ui {

// ---------------------------------------------------------------- radio group

HeadlessRadioGroup::HeadlessRadioGroup(RadioGroupSpec spec) : spec_(std::move(spec)) {
  // `shown_` mirrors what `get` returns, read at construction and on every Refresh.
  if (spec_.get) shown_ = spec_.get();
}

void HeadlessRadioGroup::Refresh() {
  ++refreshes_;
  if (spec_.get) shown_ = spec_.get();
}

void HeadlessRadioGroup::Click(int value) {
  if (spec_.set) spec_.set(value);
  // Re-reading after `set` makes `shown_` reflect the value the getter actually reports, not the
  // clicked one.
  Refresh();
}

// ---------------------------------------------------------------- array browse

HeadlessArrayBrowse::HeadlessArrayBrowse(ArrayBrowseSpec spec) : spec_(std::move(spec)) {}

int HeadlessArrayBrowse::RowCount() const { return spec_.rows ? static_cast<int>(spec_.rows->size()) : 0; }

// Empty rows give 0; otherwise a row beyond a shrunken list is reported as the last row.
int HeadlessArrayBrowse::CurrentRow() const { return RowCount() == 0 ? 0 : std::min(row_, RowCount()); }

void HeadlessArrayBrowse::GoToRow(int row) {
  int n = RowCount();
  // Out-of-range rows clamp (5 rows, GoToRow(9) gives 5). With no rows the row becomes 1.
  // `on_change` fires even when the row did not move.
  row_ = n == 0 ? 1 : std::clamp(row, 1, n);
  if (spec_.on_change) spec_.on_change();
}

void HeadlessArrayBrowse::Refresh() {
  ++refreshes_;
  int n = RowCount();
  // Pulls the row back after the rows shrank, e.g. row 7 with 4 rows left becomes 4.
  if (n > 0 && row_ > n) row_ = n;
}

void HeadlessArrayBrowse::Skip(int n) {
  int before = CurrentRow();
  int count = RowCount();
  if (count == 0) return;
  // Moves from the current row and stops at the ends: at row 3 of 5, Skip(10) lands on 5. A Skip
  // that does not move fires no `on_change`.
  row_ = std::clamp(before + n, 1, count);
  if (row_ != before && spec_.on_change) spec_.on_change();
}

std::string HeadlessArrayBrowse::Cell(int row, int col) const {
  // Any row or column outside the data gives an empty string rather than an error.
  if (!spec_.rows || row < 1 || row > RowCount()) return "";
  const auto& r = (*spec_.rows)[static_cast<size_t>(row - 1)];
  if (col < 1 || col > static_cast<int>(r.size())) return "";
  return ValueText(r[static_cast<size_t>(col - 1)]);
}

// ---------------------------------------------------------------- record browse

HeadlessRecordBrowse::HeadlessRecordBrowse(RecordBrowseSpec spec) : spec_(std::move(spec)) {
  // Without a source the browse binds to the work area selected at construction time, not at
  // display time.
  if (!spec_.source) area_ = SELECT();
}

std::vector<std::string> HeadlessRecordBrowse::Headers() const {
  if (spec_.source) return spec_.source->headers;
  std::vector<std::string> out;
  if (WorkArea* wa = WorkAreaNumbered(area_))
    for (const FieldDef& f : wa->Fields()) out.push_back(f.name);
  return out;
}

std::vector<std::vector<std::string>> HeadlessRecordBrowse::Lines(size_t max_rows) const {
  std::vector<std::vector<std::string>> out;
  if (spec_.source) {
    const RecordSource& s = *spec_.source;
    // A source lacking any of the three navigation callbacks yields no lines. `row_count` is
    // optional, and -1 means unknown.
    if (!s.line || !s.go_top || !s.skip) return out;
    int64_t rows = s.row_count ? s.row_count() : -1;
    if (rows == 0) return out;
    // The source's position is left wherever reading stopped; it is not restored.
    s.go_top();
    while (out.size() < max_rows) {
      out.push_back(s.line());
      // This check comes before skip so a known count stops reading without stepping past the last
      // row. For example, max_rows 3 over 10 rows gives 3 lines.
      if (rows >= 0 && static_cast<int64_t>(out.size()) >= rows) break;
      if (s.skip(1) != 1) break;
    }
    return out;
  }
  WorkArea* wa = WorkAreaNumbered(area_);
  if (!wa) return out;
  // Restoring the saved record after the scan leaves the work area's position as the caller had
  // it.
  uint32_t saved = 0;
  wa->RecordNumber(&saved);
  wa->GoTop();
  while (!wa->Eof() && out.size() < max_rows) {
    std::vector<std::string> row;
    for (int i = 1; i <= wa->FieldCount(); ++i) {
      Value v;
      wa->GetValue(i, &v);
      row.push_back(ValueText(v));
    }
    out.push_back(std::move(row));
    if (!wa->Skip(1)) break;
  }
  wa->GoTo(saved);
  return out;
}

void HeadlessRecordBrowse::ClickHeader(int column) {
  if (spec_.on_header_click) spec_.on_header_click(column);
}

// ---------------------------------------------------------------- meter, bar, buttons, list

void HeadlessMeter::Refresh() {
  ++refreshes_;
  // Without a getter the position keeps its last set value.
  if (get_) pos_ = get_();
}

HeadlessButtonBar::HeadlessButtonBar(ButtonBarSpec spec)
    : spec_(std::move(spec)), visible_buttons_(spec_.buttons.size(), true) {}

void HeadlessButtonBar::HideButton(int index) {
  // Out-of-range indices are ignored silently.
  if (index >= 1 && index <= Count()) visible_buttons_[static_cast<size_t>(index - 1)] = false;
}

bool HeadlessButtonBar::ButtonVisible(int index) const {
  return index >= 1 && index <= Count() && visible_buttons_[static_cast<size_t>(index - 1)];
}

void HeadlessButtonBar::Press(int index) {
  // Hidden or out-of-range buttons do nothing when pressed.
  if (!ButtonVisible(index)) return;
  const BarButton& b = spec_.buttons[static_cast<size_t>(index - 1)];
  if (b.action) b.action();
}

void HeadlessPushButton::Press() {
  if (visible_ && spec_.action) spec_.action();
}

HeadlessListBox::HeadlessListBox(ListBoxSpec spec) : spec_(std::move(spec)) {}

int HeadlessListBox::Selection() const { return spec_.selection ? *spec_.selection : own_selection_; }

void HeadlessListBox::Select(int index) {
  int n = spec_.items ? static_cast<int>(spec_.items->size()) : 0;
  // Clamps into the items, so with 3 items Select(0) gives 1. With no items the selection becomes
  // 0. It writes through the caller's pointer when one was given.
  int v = n == 0 ? 0 : std::clamp(index, 1, n);
  if (spec_.selection)
    *spec_.selection = v;
  else
    own_selection_ = v;
}

void HeadlessListBox::DoubleClick(int index) {
  Select(index);
  if (spec_.on_double_click) spec_.on_double_click();
}

// ---------------------------------------------------------------- dialog

HeadlessDialog::HeadlessDialog(HeadlessToolkit& toolkit, DialogSpec spec)
    : toolkit_(toolkit), spec_(std::move(spec)), caption_(spec_.caption), captions_{spec_.caption} {
  // Only pixel sizes are taken over; other units leave the width and height at their defaults.
  if (spec_.rect.size_unit == Unit::kPixel) {
    width_ = static_cast<int>(spec_.rect.width);
    height_ = static_cast<int>(spec_.rect.height);
  }
  toolkit_.DialogCreated(this);
}

HeadlessDialog::~HeadlessDialog() { toolkit_.DialogDestroyed(this); }

void HeadlessDialog::SetCaption(const std::string& caption) {
  caption_ = caption;
  // `captions_` keeps every caption the dialog ever had, starting with the initial one.
  captions_.push_back(caption);
}

RadioGroup* HeadlessDialog::AddRadioGroup(const RadioGroupSpec& spec) {
  radios_.push_back(std::make_unique<HeadlessRadioGroup>(spec));
  return radios_.back().get();
}

ArrayBrowse* HeadlessDialog::AddArrayBrowse(const ArrayBrowseSpec& spec) {
  browses_.push_back(std::make_unique<HeadlessArrayBrowse>(spec));
  browses_.back()->Move(spec.rect);
  return browses_.back().get();
}

RecordBrowse* HeadlessDialog::AddRecordBrowse(const RecordBrowseSpec& spec) {
  record_browses_.push_back(std::make_unique<HeadlessRecordBrowse>(spec));
  record_browses_.back()->Move(spec.rect);
  return record_browses_.back().get();
}

Meter* HeadlessDialog::AddMeter(int /*id*/, const Rect& rect, std::function<double()> get, double total) {
  meters_.push_back(std::make_unique<HeadlessMeter>(std::move(get), total));
  meters_.back()->Move(rect);
  return meters_.back().get();
}

ButtonBar* HeadlessDialog::AddButtonBar(const ButtonBarSpec& spec) {
  bars_.push_back(std::make_unique<HeadlessButtonBar>(spec));
  return bars_.back().get();
}

StaticText* HeadlessDialog::AddStaticText(const StaticTextSpec& spec) {
  texts_.push_back(std::make_unique<HeadlessStaticText>(spec));
  texts_.back()->Move(spec.rect);
  return texts_.back().get();
}

PushButton* HeadlessDialog::AddPushButton(const PushButtonSpec& spec) {
  buttons_.push_back(std::make_unique<HeadlessPushButton>(spec));
  buttons_.back()->Move(spec.rect);
  return buttons_.back().get();
}

ListBox* HeadlessDialog::AddListBox(const ListBoxSpec& spec) {
  lists_.push_back(std::make_unique<HeadlessListBox>(spec));
  lists_.back()->Move(spec.rect);
  return lists_.back().get();
}

void HeadlessDialog::Activate(std::function<void()> on_start) {
  ++activations_;
  active_ = true;
  // The guard clears `active_` on every exit, including an exception from a callback.
  struct Close {
    bool& active;
    ~Close() { active = false; }
  } close{active_};
  ShownWindow shown(toolkit_, &caption_);
  if (on_start) on_start();
  if (on_resize_) on_resize_(width_, height_);
  // `on_start` may already have ended the dialog, in which case no interaction runs.
  if (active_) toolkit_.Interact(*this);
}

void HeadlessDialog::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  if (on_resize_) on_resize_(width, height);
}

HeadlessPushButton* HeadlessDialog::Button(const std::string& caption) const {
  // Returns the first button with exactly this caption, or nullptr.
  for (const auto& b : buttons_)
    if (b->spec().caption == caption) return b.get();
  return nullptr;
}

// ---------------------------------------------------------------- toolkit

std::unique_ptr<Dialog> HeadlessToolkit::NewDialog(const DialogSpec& spec) {
  return std::make_unique<HeadlessDialog>(*this, spec);
}

// The default interaction closes the dialog immediately.
void HeadlessToolkit::Interact(HeadlessDialog& dialog) { dialog.End(); }

std::vector<std::string> HeadlessToolkit::TopLevelWindowTitles() {
  std::vector<std::string> out;
  // Newest window comes first. Titles are read through the stored pointers, so later caption
  // changes show up.
  for (auto it = open_windows_.rbegin(); it != open_windows_.rend(); ++it) out.push_back(**it);
  return out;
}

void HeadlessToolkit::DialogDestroyed(HeadlessDialog* d) {
  live_dialogs_.erase(std::remove(live_dialogs_.begin(), live_dialogs_.end(), d), live_dialogs_.end());
}

void HeadlessToolkit::WindowOpened(const std::string* title) { open_windows_.push_back(title); }

void HeadlessToolkit::WindowClosed(const std::string* title) {
  auto it = std::find(open_windows_.rbegin(), open_windows_.rend(), title);
  // Removes the most recently opened entry for this title. `std::next(it).base()` is the forward
  // iterator to the element `it` refers to.
  if (it != open_windows_.rend()) open_windows_.erase(std::next(it).base());
}

}  // namespace dbs::ui
