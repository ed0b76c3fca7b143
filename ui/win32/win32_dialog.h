// Dialogs and their controls over Win32. A dialog comes from a template of
// the resources (its controls created by the dialog manager at their
// template positions, bound later by id) or is an empty dialog of a size;
// controls added at rectangles are placed in the units of the dialog's font.
// Notifications of the controls reach the dialog and go on to the control
// that sent them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/record_window.h"
#include "ui/toolkit.h"
#include "ui/win32/grid.h"
#include "ui/win32/win32.h"
#include "ui/win32/window.h"

namespace dbs::ui::win32 {

class Win32Dialog;
class Win32Toolkit;

// What the dialog passes on to a control: its commands and notifications.
class Routed {
 public:
  virtual ~Routed() = default;
  virtual void OnCommand(HWND /*from*/, WORD /*code*/) {}
  virtual std::optional<LRESULT> OnNotify(NMHDR* /*hdr*/) { return std::nullopt; }
};

// The common operations of a control on its window.
template <class Base>
class Win32Control : public Base, public Routed {
 public:
  Win32Control(Win32Dialog& dialog, HWND hwnd) : dialog_(dialog), hwnd_(hwnd) {}
  void SetFocus() override {
    if (hwnd_) ::SetFocus(hwnd_);
  }
  void Move(const Rect& rect) override;
  void Hide() override {
    if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
  }
  bool Visible() const override { return hwnd_ && (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }
  HWND hwnd() const { return hwnd_; }

 protected:
  Win32Dialog& dialog_;
  HWND hwnd_;
};

class Win32RadioGroup final : public Win32Control<RadioGroup> {
 public:
  Win32RadioGroup(Win32Dialog& dialog, RadioGroupSpec spec, std::vector<HWND> buttons);
  void Refresh() override;
  int Shown() const override { return shown_; }
  void Hide() override;
  void OnCommand(HWND from, WORD code) override;
  const std::vector<HWND>& buttons() const { return buttons_; }

 private:
  RadioGroupSpec spec_;
  std::vector<HWND> buttons_;
  int shown_ = 0;
};

class Win32ArrayBrowse final : public Win32Control<ArrayBrowse> {
 public:
  Win32ArrayBrowse(Win32Dialog& dialog, HWND list, const ArrayBrowseSpec& spec);
  int CurrentRow() const override;
  void GoToRow(int row) override;
  void Refresh() override;
  std::optional<LRESULT> OnNotify(NMHDR* hdr) override;
  Grid& grid() { return grid_; }

 private:
  int RowCount() const;
  ArrayBrowseSpec spec_;
  Grid grid_;
  int last_row_ = 0;    // the row the change callback saw last
  bool quiet_ = false;  // no change callback while refreshing
};

class Win32RecordBrowse final : public Win32Control<RecordBrowse> {
 public:
  Win32RecordBrowse(Win32Dialog& dialog, Win32Toolkit& toolkit, HWND list, const RecordBrowseSpec& spec);
  void Refresh() override;
  std::optional<LRESULT> OnNotify(NMHDR* hdr) override;
  // The source ended before its count: the view shows fewer rows.
  void ApplyShrink();
  const SourceReads& reads() const { return window_.reads(); }
  Grid& grid() { return grid_; }

 private:
  Win32Toolkit& toolkit_;
  RecordBrowseSpec spec_;
  RecordWindow window_;
  Grid grid_;
  bool shrink_posted_ = false;
};

class Win32Meter final : public Win32Control<Control>, public Meter {
 public:
  Win32Meter(Win32Dialog& dialog, HWND bar, std::function<double()> get, double total);
  void SetTotal(double total) override;
  double Total() const override { return total_; }
  void Set(double position) override;
  double Position() const override { return pos_; }
  void Refresh() override;
  // The position shown, 0 to 1000.
  int Shown() const { return shown_; }

 private:
  void Show();
  std::function<double()> get_;
  double total_ = 0;
  double pos_ = 0;
  int shown_ = -1;
};

class Win32ButtonBar final : public Win32Control<ButtonBar> {
 public:
  Win32ButtonBar(Win32Dialog& dialog, const ButtonBarSpec& spec);
  ~Win32ButtonBar() override;
  void Refresh() override {}
  int Count() const override { return static_cast<int>(buttons_.size()); }
  void HideButton(int index) override;
  bool ButtonVisible(int index) const override;
  // Places the bar at the right edge of a client area of this size.
  void Dock(int client_width, int client_height);
  // The room the visible buttons take.
  SIZE NeededSize() const;
  HWND button(int index) const;  // from 1

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  void Layout();
  void Draw(const DRAWITEMSTRUCT& di);
  ButtonBarSpec spec_;
  std::vector<HWND> buttons_;
  HFONT small_font_ = nullptr;  // captions too wide for the dialog font
};

class Win32StaticText final : public Win32Control<StaticText> {
 public:
  Win32StaticText(Win32Dialog& dialog, HWND hwnd, const StaticTextSpec& spec);
  void Refresh() override {}
  void SetText(const std::string& text) override;
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class Win32PushButton final : public Win32Control<PushButton> {
 public:
  Win32PushButton(Win32Dialog& dialog, HWND hwnd, std::function<void()> action)
      : Win32Control(dialog, hwnd), action_(std::move(action)) {}
  void Refresh() override {}
  void OnCommand(HWND, WORD code) override {
    if (code == BN_CLICKED && action_) action_();
  }

 private:
  std::function<void()> action_;
};

class Win32ListBox final : public Win32Control<ListBox> {
 public:
  Win32ListBox(Win32Dialog& dialog, HWND hwnd, const ListBoxSpec& spec);
  void Refresh() override;
  int Selection() const override;
  void Select(int index) override;
  void OnCommand(HWND from, WORD code) override;

 private:
  ListBoxSpec spec_;
  int own_selection_ = 1;
};

// Pixels per unit of the dialog's font.
struct UnitScale {
  double dialog_x = 1.5;
  double dialog_y = 1.625;
  double column = 6;
  double row = 18;
};

class Win32Dialog final : public Dialog {
 public:
  Win32Dialog(Win32Toolkit& toolkit, const DialogSpec& spec);
  ~Win32Dialog() override;
  Win32Dialog(const Win32Dialog&) = delete;
  Win32Dialog& operator=(const Win32Dialog&) = delete;

  void SetCaption(const std::string& caption) override;
  std::string Caption() const override;
  RadioGroup* AddRadioGroup(const RadioGroupSpec& spec) override;
  ArrayBrowse* AddArrayBrowse(const ArrayBrowseSpec& spec) override;
  RecordBrowse* AddRecordBrowse(const RecordBrowseSpec& spec) override;
  Meter* AddMeter(int id, const Rect& rect, std::function<double()> get, double total) override;
  ButtonBar* AddButtonBar(const ButtonBarSpec& spec) override;
  StaticText* AddStaticText(const StaticTextSpec& spec) override;
  PushButton* AddPushButton(const PushButtonSpec& spec) override;
  ListBox* AddListBox(const ListBoxSpec& spec) override;
  void AddBitmap(const BitmapSpec& spec) override;
  void OnResize(std::function<void(int width, int height)> fn) override { on_resize_ = std::move(fn); }
  void Anchor(int id, unsigned anchors) override;
  void Activate(std::function<void()> on_start) override;
  void End() override;
  bool Active() const override { return active_; }

  HWND hwnd() const { return window_ ? window_->hwnd() : nullptr; }
  HFONT font() const;
  // A rectangle of the toolkit in pixels of the dialog's client area.
  RECT PixelsOf(const Rect& rect) const;
  // The client size the dialog was laid out for.
  SIZE design_size() const { return design_; }
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // A child control in the dialog's font at a pixel rectangle.
  HWND AddChild(const wchar_t* cls, const std::wstring& text, DWORD style, const RECT& r, DWORD ex_style = 0);
  // Sends commands and notifications of `hwnd` to `to`.
  void Route(HWND hwnd, Routed* to) { routes_[hwnd] = to; }
  // Posts the shrink of a record browse for after the current drawing.
  void PostShrink(Win32RecordBrowse* browse);

 private:
  // A template control that follows edges of the dialog.
  struct Anchoring {
    HWND hwnd;
    RECT design;  // pixels of the client area the dialog was laid out for
    unsigned anchors;
  };

  std::optional<INT_PTR> Handle(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  void ApplyAnchors(int width, int height);
  void Resized(int width, int height);
  void Paint();
  void Place();
  // The smallest client size: every visible button of the bars.
  SIZE MinimumClient() const;
  template <class T>
  T* Keep(std::unique_ptr<T> c) {
    T* p = c.get();
    controls_.push_back(std::move(c));
    return p;
  }

  Win32Toolkit& toolkit_;
  DialogSpec spec_;
  bool from_template_ = false;
  std::unique_ptr<DialogWindow> window_;
  HFONT own_font_ = nullptr;
  UnitScale scale_;
  SIZE design_{0, 0};
  std::map<HWND, Routed*> routes_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<Win32ButtonBar*> bars_;
  std::vector<BitmapSpec> bitmaps_;
  std::vector<Anchoring> anchored_;
  std::function<void(int, int)> on_resize_;
  int next_id_ = 1000;
  bool active_ = false;
  bool ended_ = false;
};

template <class Base>
void Win32Control<Base>::Move(const Rect& rect) {
  RECT r = dialog_.PixelsOf(rect);
  if (hwnd_) ::MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

}  // namespace dbs::ui::win32
