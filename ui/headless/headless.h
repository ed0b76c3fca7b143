// Dialogs and controls without a screen: each control keeps its state in
// memory (current row, caption, meter position, hidden buttons, ...) and
// offers the user's actions as calls (click a radio button, move the
// browse, press a button). The console and scripted toolkits build on it;
// the scripted one lets a test play the user inside a modal dialog.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace dbs::ui {

class HeadlessToolkit;

// Implements the common control operations for an interface `Base`.
template <class Base>
class HeadlessControl : public Base {
 public:
  void Refresh() override { ++refreshes_; }
  void SetFocus() override { ++focus_count_; }
  void Move(const Rect& rect) override { rect_ = rect; }
  void Hide() override { visible_ = false; }
  bool Visible() const override { return visible_; }

  const Rect& rect() const { return rect_; }
  int refreshes() const { return refreshes_; }
  int focus_count() const { return focus_count_; }

 protected:
  Rect rect_;
  int refreshes_ = 0;
  int focus_count_ = 0;
  bool visible_ = true;
};

class HeadlessRadioGroup final : public HeadlessControl<RadioGroup> {
 public:
  explicit HeadlessRadioGroup(RadioGroupSpec spec);
  void Refresh() override;
  int Shown() const override { return shown_; }
  // The user clicks button `value` (1, 2, ...).
  void Click(int value);
  const RadioGroupSpec& spec() const { return spec_; }

 private:
  RadioGroupSpec spec_;
  int shown_ = 0;
};

class HeadlessArrayBrowse final : public HeadlessControl<ArrayBrowse> {
 public:
  explicit HeadlessArrayBrowse(ArrayBrowseSpec spec);
  int CurrentRow() const override;
  void GoToRow(int row) override;
  void Refresh() override;
  // The user moves the cursor by `n` rows (the change callback runs when
  // the row changes).
  void Skip(int n);
  int RowCount() const;
  // The cell as shown (value text), row and column from 1.
  std::string Cell(int row, int col) const;
  const ArrayBrowseSpec& spec() const { return spec_; }

 private:
  ArrayBrowseSpec spec_;
  int row_ = 1;
};

class HeadlessRecordBrowse final : public HeadlessControl<RecordBrowse> {
 public:
  explicit HeadlessRecordBrowse(RecordBrowseSpec spec);
  // The column headers.
  std::vector<std::string> Headers() const;
  // The first `max_rows` rows as shown (cells as value text), read from the
  // top in the browse's order.
  std::vector<std::vector<std::string>> Lines(size_t max_rows = 1000) const;
  void ClickHeader(int column);
  int area() const { return area_; }
  const RecordBrowseSpec& spec() const { return spec_; }

 private:
  RecordBrowseSpec spec_;
  int area_ = 0;  // the work area browsed when there is no source
};

// A meter control of a dialog.
class HeadlessMeter final : public HeadlessControl<Control>, public Meter {
 public:
  HeadlessMeter(std::function<double()> get, double total) : get_(std::move(get)), total_(total) {}
  void SetTotal(double total) override { total_ = total; }
  double Total() const override { return total_; }
  void Set(double position) override { pos_ = position; }
  double Position() const override { return pos_; }
  void Refresh() override;

 private:
  std::function<double()> get_;
  double total_ = 0;
  double pos_ = 0;
};

class HeadlessButtonBar final : public HeadlessControl<ButtonBar> {
 public:
  explicit HeadlessButtonBar(ButtonBarSpec spec);
  int Count() const override { return static_cast<int>(spec_.buttons.size()); }
  void HideButton(int index) override;
  bool ButtonVisible(int index) const override;
  // The user presses button `index` (from 1); a hidden button does nothing.
  void Press(int index);
  const ButtonBarSpec& spec() const { return spec_; }

 private:
  ButtonBarSpec spec_;
  std::vector<bool> visible_buttons_;
};

class HeadlessStaticText final : public HeadlessControl<StaticText> {
 public:
  explicit HeadlessStaticText(StaticTextSpec spec) : spec_(std::move(spec)) {}
  void SetText(const std::string& text) override { spec_.text = text; }
  std::string Text() const override { return spec_.text; }
  const StaticTextSpec& spec() const { return spec_; }

 private:
  StaticTextSpec spec_;
};

class HeadlessPushButton final : public HeadlessControl<PushButton> {
 public:
  explicit HeadlessPushButton(PushButtonSpec spec) : spec_(std::move(spec)) {}
  void Press();
  const PushButtonSpec& spec() const { return spec_; }

 private:
  PushButtonSpec spec_;
};

class HeadlessListBox final : public HeadlessControl<ListBox> {
 public:
  explicit HeadlessListBox(ListBoxSpec spec);
  int Selection() const override;
  void Select(int index) override;
  void DoubleClick(int index);
  const ListBoxSpec& spec() const { return spec_; }

 private:
  ListBoxSpec spec_;
  int own_selection_ = 1;
};

class HeadlessDialog final : public Dialog {
 public:
  HeadlessDialog(HeadlessToolkit& toolkit, DialogSpec spec);
  ~HeadlessDialog() override;

  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }

  RadioGroup* AddRadioGroup(const RadioGroupSpec& spec) override;
  ArrayBrowse* AddArrayBrowse(const ArrayBrowseSpec& spec) override;
  RecordBrowse* AddRecordBrowse(const RecordBrowseSpec& spec) override;
  Meter* AddMeter(int id, const Rect& rect, std::function<double()> get, double total) override;
  ButtonBar* AddButtonBar(const ButtonBarSpec& spec) override;
  StaticText* AddStaticText(const StaticTextSpec& spec) override;
  PushButton* AddPushButton(const PushButtonSpec& spec) override;
  ListBox* AddListBox(const ListBoxSpec& spec) override;
  void AddBitmap(const BitmapSpec& spec) override { bitmaps_.push_back(spec); }
  void OnResize(std::function<void(int, int)> fn) override { on_resize_ = std::move(fn); }
  void Anchor(int id, unsigned anchors) override { anchors_[id] = anchors; }
  // The edges template control `id` is tied to (0: none).
  unsigned anchors(int id) const {
    auto it = anchors_.find(id);
    return it == anchors_.end() ? 0 : it->second;
  }

  void Activate(std::function<void()> on_start) override;
  void End() override { active_ = false; }
  bool Active() const override { return active_; }

  // The user resizes the dialog to a client size in pixels.
  void Resize(int width, int height);

  const DialogSpec& spec() const { return spec_; }
  // Every caption the dialog has had, the first one included.
  const std::vector<std::string>& caption_history() const { return captions_; }
  bool was_activated() const { return activations_ > 0; }

  // Controls of a kind, in the order they were added.
  std::vector<HeadlessRadioGroup*> radio_groups() const { return Raw(radios_); }
  std::vector<HeadlessArrayBrowse*> array_browses() const { return Raw(browses_); }
  std::vector<HeadlessRecordBrowse*> record_browses() const { return Raw(record_browses_); }
  std::vector<HeadlessMeter*> meters() const { return Raw(meters_); }
  std::vector<HeadlessButtonBar*> button_bars() const { return Raw(bars_); }
  std::vector<HeadlessStaticText*> static_texts() const { return Raw(texts_); }
  std::vector<HeadlessPushButton*> push_buttons() const { return Raw(buttons_); }
  std::vector<HeadlessListBox*> list_boxes() const { return Raw(lists_); }
  const std::vector<BitmapSpec>& bitmaps() const { return bitmaps_; }
  // The push button whose caption is `caption`; nullptr when there is none.
  HeadlessPushButton* Button(const std::string& caption) const;

 private:
  template <class T>
  static std::vector<T*> Raw(const std::vector<std::unique_ptr<T>>& v) {
    std::vector<T*> out;
    for (const auto& p : v) out.push_back(p.get());
    return out;
  }

  HeadlessToolkit& toolkit_;
  DialogSpec spec_;
  std::string caption_;
  std::vector<std::string> captions_;
  bool active_ = false;
  int activations_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::function<void(int, int)> on_resize_;
  std::map<int, unsigned> anchors_;
  std::vector<std::unique_ptr<HeadlessRadioGroup>> radios_;
  std::vector<std::unique_ptr<HeadlessArrayBrowse>> browses_;
  std::vector<std::unique_ptr<HeadlessRecordBrowse>> record_browses_;
  std::vector<std::unique_ptr<HeadlessMeter>> meters_;
  std::vector<std::unique_ptr<HeadlessButtonBar>> bars_;
  std::vector<std::unique_ptr<HeadlessStaticText>> texts_;
  std::vector<std::unique_ptr<HeadlessPushButton>> buttons_;
  std::vector<std::unique_ptr<HeadlessListBox>> lists_;
  std::vector<BitmapSpec> bitmaps_;
};

// The parts of a toolkit that need no screen: dialogs of headless controls,
// the count of running modal loops, the window list, the quit request.
class HeadlessToolkit : public Toolkit {
 public:
  std::unique_ptr<Dialog> NewDialog(const DialogSpec& spec) override;
  void CursorWait() override { ++cursor_waits_; }
  std::vector<std::string> TopLevelWindowTitles() override;
  bool EventLoopRunning() const override { return main_loop_ || !open_windows_.empty(); }
  void PostQuit() override { quit_posted_ = true; }

  // The program's main message loop is running (set by the program's start).
  void SetMainLoopRunning(bool running) { main_loop_ = running; }
  bool quit_posted() const { return quit_posted_; }
  int cursor_waits() const { return cursor_waits_; }

  // Called by HeadlessDialog::Activate after the start callback: plays the
  // user while the dialog is open. The default closes it at once.
  virtual void Interact(HeadlessDialog& dialog);

  // Windows that are shown now (modal dialogs and boxes), innermost last.
  void WindowOpened(const std::string* title);
  void WindowClosed(const std::string* title);

  // Dialogs that exist now, in the order they were created.
  const std::vector<HeadlessDialog*>& live_dialogs() const { return live_dialogs_; }
  void DialogCreated(HeadlessDialog* d) { live_dialogs_.push_back(d); }
  void DialogDestroyed(HeadlessDialog* d);

 private:
  std::vector<HeadlessDialog*> live_dialogs_;
  bool main_loop_ = false;
  bool quit_posted_ = false;
  int cursor_waits_ = 0;
  std::vector<const std::string*> open_windows_;
};

// Opens and closes a window entry for the lifetime of the object.
class ShownWindow {
 public:
  ShownWindow(HeadlessToolkit& t, const std::string* title) : t_(t), title_(title) { t_.WindowOpened(title_); }
  ~ShownWindow() { t_.WindowClosed(title_); }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;

 private:
  HeadlessToolkit& t_;
  const std::string* title_;
};

}  // namespace dbs::ui
