/*
 * Builds Win32 dialogs and binds the toolkit's controls to their windows. A dialog is loaded from
 * a resource template or created empty, its font is measured into a UnitScale that turns toolkit
 * rectangles into pixels, and its client size is fitted to the screen's work area. Each control
 * wraps one or more HWNDs and registers them with Route, so Handle can pass WM_COMMAND and
 * WM_NOTIFY to the control that sent them. The record browse reports a shrinking source by posting
 * kShrinkMessage, which Handle applies later. Activate lays out, places and runs the modal loop
 * until End sets ended_.
 */
#include "ui/win32/win32_dialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/workarea/api.h"
#include "ui/layout.h"
#include "ui/value_text.h"
#include "ui/meter_scale.h"
#include "ui/win32/bitmaps.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_toolkit.h"
#include "ui/work_area_source.h"

namespace dbs::ui::win32 {

namespace {

// Posted to a dialog when a record browse found its source shorter than its
// count while the view was drawing.
constexpr UINT kShrinkMessage = WM_APP + 1;

// Rounds halves away from zero, e.g. 2.5 to 3 and -2.5 to -3.
int Round(double v) { return static_cast<int>(std::lround(v)); }

// Upper-cases byte by byte. The cast to unsigned char keeps bytes above 127 valid arguments to
// toupper.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// Dialog units and text cells of the font `font` in the window `w`.
UnitScale ScaleOf(HWND w, HFONT font) {
  HDC dc = ::GetDC(w);
  HGDIOBJ old = ::SelectObject(dc, font);
  static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE s{};
  ::GetTextExtentPoint32W(dc, kLetters, 52, &s);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(w, dc);
  // The dialog base unit: the average width of the 52 letters, rounded the
  // way the dialog manager rounds it, and the font's height.
  double base_x = std::floor((s.cx / 26.0 + 1.0) / 2.0);
  double base_y = tm.tmHeight;
  UnitScale u;
  // Worked example: if the 52 letters measure 312 px, base_x = floor((12 + 1) / 2) = 6, so a
  // dialog unit across is 1.5 px and a text column is 6 px. With a 13 px font height, a dialog
  // unit down is 1.625 px and a row is round(18.2) = 18 px.
  u.dialog_x = base_x / 4.0;
  u.dialog_y = base_y / 8.0;
  u.column = s.cx / 52.0;
  // A row leaves room for a control's frame around a line of text.
  u.row = std::round(base_y * 1.4);
  return u;
}

// The cell of the system font (8 x 16 at 96 dpi) for dialog windows given in
// text rows and columns.
UnitScale WindowScale() {
  // Only column and row are set; the dialog fields keep the struct's defaults, so only text units
  // are scaled from the screen's dpi.
  UnitScale u;
  HDC dc = ::GetDC(nullptr);
  double k = ::GetDeviceCaps(dc, LOGPIXELSY) / 96.0;
  ::ReleaseDC(nullptr, dc);
  // Example: a screen of 144 logical dpi gives k = 1.5 and a cell of 12 by 24 pixels.
  u.column = 8 * k;
  u.row = 16 * k;
  return u;
}

// Position and size may use different units: left and top are scaled by pos_unit, width and height
// by size_unit. Any unit other than kText or kDialog passes through as pixels. The right and
// bottom edges add the rounded size to the rounded position, e.g. left 10 and width 20 in text
// units with a 6 px column give left 60 and right 180.
RECT ToPixels(const Rect& r, const UnitScale& s) {
  auto x = [&](double v, Unit u) { return u == Unit::kText ? v * s.column : u == Unit::kDialog ? v * s.dialog_x : v; };
  auto y = [&](double v, Unit u) { return u == Unit::kText ? v * s.row : u == Unit::kDialog ? v * s.dialog_y : v; };
  int left = Round(x(r.left, r.pos_unit));
  int top = Round(y(r.top, r.pos_unit));
  return RECT{left, top, left + Round(x(r.width, r.size_unit)), top + Round(y(r.height, r.size_unit))};
}

HFONT FontOf(const FontSpec& spec) {
  LOGFONTW lf{};
  lf.lfHeight = spec.height != 0 ? spec.height : -11;
  // Only face and height come from the spec; the weight is always normal.
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wstring face = spec.face.empty() ? std::wstring(L"MS Shell Dlg") : Wide(spec.face);
  // The face is cut to LF_FACESIZE - 1 characters, so the zero-initialised array keeps its
  // terminator.
  face.resize(std::min<size_t>(face.size(), LF_FACESIZE - 1));
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return ::CreateFontIndirectW(&lf);
}

// Room the window's title bar and borders take around its client area.
SIZE FrameSize(HWND w) {
  // Grows a 100 x 100 client rectangle by the window's current styles; the growth on each axis is
  // the frame. The styles are read on each call, so a frame made resizable later is counted.
  RECT r{0, 0, 100, 100};
  ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(w, GWL_EXSTYLE)));
  return SIZE{r.right - r.left - 100, r.bottom - r.top - 100};
}

}  // namespace

// ---------------------------------------------------------------- radio group

Win32RadioGroup::Win32RadioGroup(Win32Dialog& dialog, RadioGroupSpec spec, std::vector<HWND> buttons)
    : Win32Control(dialog, buttons.empty() ? nullptr : buttons.front()), spec_(std::move(spec)), buttons_(std::move(buttons)) {
  // Every button is routed to this group, so a click on any of them reaches OnCommand.
  for (HWND b : buttons_) dialog.Route(b, this);
  Refresh();
}

void Win32RadioGroup::Refresh() {
  // Values count from 1; 0, or a missing getter, leaves every button unchecked. Button i is
  // checked when i + 1 equals the value.
  shown_ = spec_.get ? spec_.get() : 0;
  for (size_t i = 0; i < buttons_.size(); ++i)
    ::SendMessageW(buttons_[i], BM_SETCHECK, static_cast<int>(i) + 1 == shown_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32RadioGroup::Hide() {
  for (HWND b : buttons_) ::ShowWindow(b, SW_HIDE);
}

// Writes the clicked button's position (from 1) through set. Refresh then reads get again, so the
// checks show what the spec's value became, not simply the click.
void Win32RadioGroup::OnCommand(HWND from, WORD code) {
  if (code != BN_CLICKED) return;
  auto it = std::find(buttons_.begin(), buttons_.end(), from);
  if (it == buttons_.end()) return;
  if (spec_.set) spec_.set(static_cast<int>(it - buttons_.begin()) + 1);
  Refresh();
}

// ---------------------------------------------------------------- array browse

Win32ArrayBrowse::Win32ArrayBrowse(Win32Dialog& dialog, HWND list, const ArrayBrowseSpec& spec)
    : Win32Control(dialog, list),
      spec_(spec),
      grid_(
          list,
          [this](int64_t row, int col) -> std::wstring {
            // Rows outside the spec's data, or no data at all, show empty cells; so do columns
            // beyond a row's length.
            if (!spec_.rows || row < 0 || row >= static_cast<int64_t>(spec_.rows->size())) return {};
            const auto& cells = (*spec_.rows)[static_cast<size_t>(row)];
            return static_cast<size_t>(col) < cells.size() ? Wide(ValueText(cells[static_cast<size_t>(col)])) : L"";
          },
          spec.highlight_cell, spec.full_height_dividers) {
  dialog.Route(list, this);
  if (!spec_.horizontal_scroll) ::ShowScrollBar(list, SB_HORZ, FALSE);
  for (size_t col = 0; col < spec_.columns.size(); ++col) {
    const BrowseColumn& c = spec_.columns[col];
    std::wstring h = Wide(c.header);
    // A width of 0 or less means the header's width plus a 12 px margin. With fit_cells, every row
    // is measured too, not just a sample.
    int w = c.width_px > 0 ? c.width_px : grid_.TextWidth(h) + 12;
    // Wider where a cell needs it, so that no text is cut off.
    if (c.fit_cells && spec_.rows)
      for (const auto& row : *spec_.rows)
        if (col < row.size()) w = std::max(w, grid_.TextWidth(Wide(ValueText(row[col]))) + 12);
    grid_.AddColumn({h, w, c.colors});
  }
  // quiet_ stops OnNotify from calling on_change for focus notifications that setting the count
  // may send. last_row_ starts at 1 when there are rows and 0 otherwise.
  quiet_ = true;
  grid_.SetRowCount(RowCount());
  last_row_ = RowCount() > 0 ? 1 : 0;
  quiet_ = false;
}

int Win32ArrayBrowse::RowCount() const { return spec_.rows ? static_cast<int>(spec_.rows->size()) : 0; }

// Rows here count from 1, and 0 means an empty grid. When the view has no current row, the last
// row seen is returned instead, at least 1.
int Win32ArrayBrowse::CurrentRow() const {
  if (grid_.RowCount() == 0) return 0;
  int64_t r = grid_.CurrentRow();
  return r < 0 ? std::max(last_row_, 1) : static_cast<int>(r) + 1;
}

// The row is clamped to 1..count, e.g. 0 becomes 1, and 99 in a 10-row grid becomes 10. The grid's
// own focus notification is silenced, so on_change runs once here. It also runs when the grid is
// empty and nothing moved.
void Win32ArrayBrowse::GoToRow(int row) {
  if (grid_.RowCount() > 0) {
    int r = std::clamp<int>(row, 1, static_cast<int>(grid_.RowCount()));
    quiet_ = true;
    grid_.SetCurrentRow(r - 1);
    quiet_ = false;
    last_row_ = r;
  }
  if (spec_.on_change) spec_.on_change();
}

// last_row_ is read back after the count changes, so it follows wherever the view kept its row.
void Win32ArrayBrowse::Refresh() {
  quiet_ = true;
  grid_.SetRowCount(RowCount());
  quiet_ = false;
  last_row_ = CurrentRow();
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

std::optional<LRESULT> Win32ArrayBrowse::OnNotify(NMHDR* hdr) {
  // Only the row that gains the focus counts: the one losing it is told
  // first, while no row has it.
  int row = 0;
  if (hdr->code == LVN_ITEMCHANGED) {
    auto* lv = reinterpret_cast<NMLISTVIEW*>(hdr);
    if (lv->iItem >= 0 && (lv->uNewState & LVIS_FOCUSED) && !(lv->uOldState & LVIS_FOCUSED)) row = lv->iItem + 1;
  } else if (hdr->code == LVN_ODSTATECHANGED) {
    auto* od = reinterpret_cast<NMLVODSTATECHANGE*>(hdr);
    // For a range change in the owner-data view, the first row of the range, iFrom, is taken.
    if ((od->uNewState & LVIS_FOCUSED) && !(od->uOldState & LVIS_FOCUSED)) row = od->iFrom + 1;
  }
  // Both item-change notifications are consumed here, returning 0, whether or not the row moved.
  // on_change runs only on a real move outside refreshes. Every other notification goes on to the
  // grid.
  if (hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_ODSTATECHANGED) {
    if (!quiet_ && row != 0 && row != last_row_) {
      last_row_ = row;
      if (spec_.on_change) spec_.on_change();
    }
    return 0;
  }
  return grid_.OnNotify(hdr);
}

// ---------------------------------------------------------------- record browse

Win32RecordBrowse::Win32RecordBrowse(Win32Dialog& dialog, Win32Toolkit& toolkit, HWND list,
                                     const RecordBrowseSpec& spec)
    : Win32Control(dialog, list),
      toolkit_(toolkit),
      spec_(spec),
      window_(spec.source ? *spec.source : WorkAreaSource(SELECT())),
      grid_(
          list,
          [this](int64_t row, int col) -> std::wstring {
            // Cells come from window_'s rows; columns that a row lacks show empty.
            const std::vector<std::string>& cells = window_.Row(row);
            return static_cast<size_t>(col) < cells.size() ? Wide(cells[static_cast<size_t>(col)]) : L"";
          },
          true, true) {
  dialog.Route(list, this);
  // The shrink is not applied inside this callback, which can run while the view is drawing. One
  // message is posted, and shrink_posted_ holds back further ones until ApplyShrink clears it.
  window_.OnShrink([this](int64_t) {
    if (shrink_posted_) return;
    shrink_posted_ = true;
    dialog_.PostShrink(this);
  });
  // Columns as wide as their header or the widest of the first rows.
  const int64_t sample = std::min<int64_t>(window_.count(), 20);
  for (size_t c = 0; c < window_.columns(); ++c) {
    std::wstring h = Wide(window_.headers()[c]);
    int w = grid_.TextWidth(h);
    for (int64_t r = 0; r < sample; ++r) {
      const auto& cells = window_.Row(r);
      if (c < cells.size()) w = std::max(w, grid_.TextWidth(Wide(cells[c])));
    }
    grid_.AddColumn({h, std::min(w + 12, 320), std::nullopt});
  }
  grid_.SetRowCount(window_.count());
}

// Reloads, then sets the count again, so the view asks for its rows anew.
void Win32RecordBrowse::Refresh() {
  window_.Reload();
  grid_.SetRowCount(window_.count());
}

// The flag is cleared first, so a later shrink can post again. Here the count only ever drops,
// never grows.
void Win32RecordBrowse::ApplyShrink() {
  shrink_posted_ = false;
  if (window_.count() < grid_.RowCount()) grid_.SetRowCount(window_.count());
}

std::optional<LRESULT> Win32RecordBrowse::OnNotify(NMHDR* hdr) {
  if (hdr->code == LVN_COLUMNCLICK) {
    // Columns are passed on counted from 1. Without a handler, a fixed information box is shown
    // instead.
    int column = reinterpret_cast<NMLISTVIEW*>(hdr)->iSubItem + 1;
    if (spec_.on_header_click)
      spec_.on_header_click(column);
    else
      toolkit_.MessageBox(BoxKind::kInfo, "Column action", kInfoCaption);
    return 0;
  }
  return grid_.OnNotify(hdr);
}

// ---------------------------------------------------------------- meter

Win32Meter::Win32Meter(Win32Dialog& dialog, HWND bar, std::function<double()> get, double total)
    : Win32Control(dialog, bar), get_(std::move(get)), total_(total) {
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
  Refresh();
}

// The bar's range is 0 to 1000, set in the constructor. MeterPermille maps the position against
// the total into that range. The bar is sent a position only when that value changes, and shown_
// starting at -1 makes the first Show always send.
void Win32Meter::Show() {
  int v = MeterPermille(pos_, total_);
  if (v == shown_) return;
  shown_ = v;
  ::SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(v), 0);
}

// Both setters store the value and redraw through Show; neither calls the getter.
void Win32Meter::SetTotal(double total) {
  total_ = total;
  Show();
}

void Win32Meter::Set(double position) {
  pos_ = position;
  Show();
}

void Win32Meter::Refresh() {
  if (get_) pos_ = get_();
  Show();
  // Drawn at once: callers refresh the meter between long steps that
  // dispatch no window messages.
  ::UpdateWindow(hwnd_);
}

// ---------------------------------------------------------------- static text, list box

Win32StaticText::Win32StaticText(Win32Dialog& dialog, HWND hwnd, const StaticTextSpec& spec)
    : Win32Control(dialog, hwnd) {
  SetText(spec.text);
}

void Win32StaticText::SetText(const std::string& text) {
  text_ = text;
  SetWindowText1252(hwnd_, text);
}

Win32ListBox::Win32ListBox(Win32Dialog& dialog, HWND hwnd, const ListBoxSpec& spec)
    : Win32Control(dialog, hwnd), spec_(spec) {
  dialog.Route(hwnd, this);
  Refresh();
}

// Redraw is switched off while the list is rebuilt and repainted once afterwards. The stored
// selection, from 1, is applied again only when it lies within the new count; otherwise the box
// shows no selection, but the stored value stays.
void Win32ListBox::Refresh() {
  ::SendMessageW(hwnd_, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
  if (spec_.items)
    for (const std::string& s : *spec_.items)
      ::SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(s).c_str()));
  int sel = Selection();
  int n = static_cast<int>(::SendMessageW(hwnd_, LB_GETCOUNT, 0, 0));
  if (sel >= 1 && sel <= n) ::SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(sel - 1), 0);
  ::SendMessageW(hwnd_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

// The selection lives in the caller's storage when the spec gives a pointer; otherwise it is in
// own_selection_, which starts at 1.
int Win32ListBox::Selection() const { return spec_.selection ? *spec_.selection : own_selection_; }

void Win32ListBox::Select(int index) {
  int n = static_cast<int>(::SendMessageW(hwnd_, LB_GETCOUNT, 0, 0));
  // Clamped to 1..count, or 0 when the box is empty, e.g. 7 in a 5-item box stores 5.
  int v = n == 0 ? 0 : std::clamp(index, 1, n);
  if (spec_.selection)
    *spec_.selection = v;
  else
    own_selection_ = v;
  if (v > 0) ::SendMessageW(hwnd_, LB_SETCURSEL, static_cast<WPARAM>(v - 1), 0);
}

// A selection change only stores the new row, from 1. A double click also selects it and then runs
// on_double_click. A negative current selection means none, and it is ignored.
void Win32ListBox::OnCommand(HWND, WORD code) {
  int row = static_cast<int>(::SendMessageW(hwnd_, LB_GETCURSEL, 0, 0));
  if (code == LBN_SELCHANGE && row >= 0) {
    if (spec_.selection)
      *spec_.selection = row + 1;
    else
      own_selection_ = row + 1;
  }
  if (code == LBN_DBLCLK && row >= 0) {
    Select(row + 1);
    if (spec_.on_double_click) spec_.on_double_click();
  }
}

// ---------------------------------------------------------------- dialog

Win32Dialog::Win32Dialog(Win32Toolkit& toolkit, const DialogSpec& spec) : toolkit_(toolkit), spec_(spec) {
  // The template named by the upper-cased resource is tried first. If it yields no window, an
  // empty dialog with the spec's caption is made instead; from_template_ records which happened.
  auto handler = [this](HWND w, UINT msg, WPARAM wp, LPARAM lp) { return Handle(w, msg, wp, lp); };
  HWND owner = OwnerWindow();
  if (!spec_.resource.empty()) {
    window_ = std::make_unique<DialogWindow>(owner, Wide(Upper(spec_.resource)), handler);
    from_template_ = window_->hwnd() != nullptr;
  }
  if (!from_template_) window_ = std::make_unique<DialogWindow>(owner, spec_.caption, 0, handler);
  HWND w = window_->hwnd();
  // A font from the spec is created and owned by the dialog, and deleted in the destructor.
  if (spec_.font) {
    own_font_ = FontOf(*spec_.font);
    ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(own_font_), FALSE);
  }
  // The scale is measured in the final font, so dialog units follow it.
  scale_ = ScaleOf(w, font());
  // design_ is the client size the layout was made for: the template's client area as created, or
  // the spec's rectangle in pixels. Text-unit rectangles use the system-font cell, others the
  // dialog font.
  if (from_template_) {
    RECT c{};
    ::GetClientRect(w, &c);
    design_ = SIZE{c.right, c.bottom};
    if (!spec_.caption.empty()) SetWindowText1252(w, spec_.caption);
  } else {
    RECT px = spec_.rect.size_unit == Unit::kText ? ToPixels(spec_.rect, WindowScale()) : ToPixels(spec_.rect, scale_);
    design_ = SIZE{px.right - px.left, px.bottom - px.top};
  }
  // An empty or negative design falls back to 400 x 300.
  if (design_.cx <= 0 || design_.cy <= 0) design_ = SIZE{400, 300};
  // Adding a thick frame changes the frame size. SWP_FRAMECHANGED applies it before FrameSize
  // measures it below.
  if (spec_.resizable) {
    LONG_PTR style = ::GetWindowLongPtrW(w, GWL_STYLE);
    ::SetWindowLongPtrW(w, GWL_STYLE, style | WS_THICKFRAME | WS_MAXIMIZEBOX);
    ::SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
  }
  // Never larger than the screen's work area.
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SIZE frame = FrameSize(w);
  PixelSize fitted = FittedClientSize({design_.cx, design_.cy}, {frame.cx, frame.cy},
                                      {work.right - work.left, work.bottom - work.top}, {100, 80});
  window_->SetClientSize(fitted.width, fitted.height);
}

// Routes and bar pointers are cleared first because they point into the controls. The controls go
// next, then the window, and the font only once no window uses it.
Win32Dialog::~Win32Dialog() {
  routes_.clear();
  bars_.clear();
  controls_.clear();
  window_.reset();
  if (own_font_) ::DeleteObject(own_font_);
}

HFONT Win32Dialog::font() const { return own_font_ ? own_font_ : window_->font(); }

RECT Win32Dialog::PixelsOf(const Rect& rect) const { return ToPixels(rect, scale_); }

HWND Win32Dialog::AddChild(const wchar_t* cls, const std::wstring& text, DWORD style, const RECT& r, DWORD ex_style) {
  // Children get ids counting up from 1000, one per call, and the dialog's font.
  HWND c = window_->AddChild(cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top, next_id_++, ex_style);
  ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
  return c;
}

void Win32Dialog::SetCaption(const std::string& caption) { SetWindowText1252(hwnd(), caption); }

std::string Win32Dialog::Caption() const { return WindowText(hwnd()); }

// Ids with no control in the template are skipped, so the group's positions count only the buttons
// found.
RadioGroup* Win32Dialog::AddRadioGroup(const RadioGroupSpec& spec) {
  std::vector<HWND> buttons;
  for (int id : spec.ids)
    if (HWND b = ::GetDlgItem(hwnd(), id)) buttons.push_back(b);
  return Keep(std::make_unique<Win32RadioGroup>(*this, spec, std::move(buttons)));
}

ArrayBrowse* Win32Dialog::AddArrayBrowse(const ArrayBrowseSpec& spec) {
  // A template list is used when id names one; otherwise a list view is created at the spec's
  // rectangle, with no horizontal scroll style.
  HWND list = spec.id ? ::GetDlgItem(hwnd(), spec.id) : nullptr;
  if (!list)
    list = AddChild(WC_LISTVIEWW, L"", LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP |
                                           WS_VSCROLL | WS_BORDER,
                    PixelsOf(spec.rect));
  return Keep(std::make_unique<Win32ArrayBrowse>(*this, list, spec));
}

// The record browse always gets a new list view.
RecordBrowse* Win32Dialog::AddRecordBrowse(const RecordBrowseSpec& spec) {
  HWND list = AddChild(WC_LISTVIEWW, L"", LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP |
                                              WS_VSCROLL | WS_HSCROLL | WS_BORDER,
                       PixelsOf(spec.rect));
  return Keep(std::make_unique<Win32RecordBrowse>(*this, toolkit_, list, spec));
}

Meter* Win32Dialog::AddMeter(int id, const Rect& rect, std::function<double()> get, double total) {
  // Makes the same template-or-new choice as the array browse. The meter is owned by controls_ and
  // returned as its Meter side.
  HWND bar = id ? ::GetDlgItem(hwnd(), id) : nullptr;
  if (!bar) bar = AddChild(PROGRESS_CLASSW, L"", WS_BORDER, PixelsOf(rect));
  auto m = std::make_unique<Win32Meter>(*this, bar, std::move(get), total);
  Meter* meter = m.get();
  controls_.push_back(std::move(m));
  return meter;
}

ButtonBar* Win32Dialog::AddButtonBar(const ButtonBarSpec& spec) {
  Win32ButtonBar* bar = Keep(std::make_unique<Win32ButtonBar>(*this, spec));
  bars_.push_back(bar);
  // The bar lies over whatever the dialog shows at its right edge (a list
  // the screen leaves no room for): it stays on top, and the controls under
  // it do not paint over it.
  for (HWND c = ::GetWindow(hwnd(), GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    ::SetWindowLongPtrW(c, GWL_STYLE, ::GetWindowLongPtrW(c, GWL_STYLE) | WS_CLIPSIBLINGS);
  ::SetWindowPos(bar->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RECT c{};
  ::GetClientRect(hwnd(), &c);
  // Docked at once for the current client size; Resized docks it again on each resize.
  bar->Dock(c.right, c.bottom);
  return bar;
}

StaticText* Win32Dialog::AddStaticText(const StaticTextSpec& spec) {
  DWORD style = (spec.centred ? SS_CENTER : SS_LEFT) | (spec.no_prefix ? SS_NOPREFIX : 0);
  HWND h = AddChild(L"STATIC", L"", style, PixelsOf(spec.rect));
  return Keep(std::make_unique<Win32StaticText>(*this, h, spec));
}

PushButton* Win32Dialog::AddPushButton(const PushButtonSpec& spec) {
  HWND h = AddChild(L"BUTTON", Wide(spec.caption), (spec.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                    PixelsOf(spec.rect));
  // DM_SETDEFID makes Enter press this button.
  if (spec.is_default) ::SendMessageW(hwnd(), DM_SETDEFID, static_cast<WPARAM>(::GetDlgCtrlID(h)), 0);
  auto* b = Keep(std::make_unique<Win32PushButton>(*this, h, spec.action));
  Route(h, b);
  return b;
}

ListBox* Win32Dialog::AddListBox(const ListBoxSpec& spec) {
  HWND h = AddChild(L"LISTBOX", L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_BORDER,
                    PixelsOf(spec.rect));
  return Keep(std::make_unique<Win32ListBox>(*this, h, spec));
}

void Win32Dialog::AddBitmap(const BitmapSpec& spec) {
  bitmaps_.push_back(spec);
  ::InvalidateRect(hwnd(), nullptr, TRUE);
}

void Win32Dialog::PostShrink(Win32RecordBrowse* browse) {
  ::PostMessageW(hwnd(), kShrinkMessage, 0, reinterpret_cast<LPARAM>(browse));
}

// Example: one bar needing 90 x 300 gives a minimum of 330 x 300. Without bars, the minimum is 120
// x 80.
SIZE Win32Dialog::MinimumClient() const {
  SIZE need{120, 80};
  for (const Win32ButtonBar* bar : bars_) {
    SIZE s = bar->NeededSize();
    // The bar and a list beside it.
    need.cx = std::max<LONG>(need.cx, s.cx + 240);
    need.cy = std::max(need.cy, s.cy);
  }
  return need;
}

// Only template dialogs anchor, and a missing id is ignored. The control's current rectangle is
// stored as its design place, and anchoring is applied at once for the current client size.
void Win32Dialog::Anchor(int id, unsigned anchors) {
  HWND c = ::GetDlgItem(hwnd(), id);
  if (!c || !from_template_) return;
  // The dialog manager put the control at its template place, for the
  // design size; fitting the dialog to the screen moved nothing yet.
  RECT r{};
  ::GetWindowRect(c, &r);
  ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
  RECT now{};
  ::GetClientRect(hwnd(), &now);
  PixelRect design{r.left, r.top, r.right - r.left, r.bottom - r.top};
  anchored_.push_back({c, RECT{design.x, design.y, design.x + design.width, design.y + design.height}, anchors});
  ApplyAnchors(now.right, now.bottom);
}

// Each control is placed from its stored design rectangle, related to design_ and the new size by
// Anchored. The design rectangles never change, so repeated resizes do not build up error.
void Win32Dialog::ApplyAnchors(int width, int height) {
  for (const Anchoring& a : anchored_) {
    PixelRect d{a.design.left, a.design.top, a.design.right - a.design.left, a.design.bottom - a.design.top};
    PixelRect r = Anchored(d, {design_.cx, design_.cy}, {width, height}, a.anchors);
    ::MoveWindow(a.hwnd, r.x, r.y, r.width, r.height, TRUE);
  }
}

// Applies the anchors, then the bars, then the caller's callback, which sees the controls already
// in place.
void Win32Dialog::Resized(int width, int height) {
  ApplyAnchors(width, height);
  for (Win32ButtonBar* bar : bars_) bar->Dock(width, height);
  if (on_resize_) on_resize_(width, height);
}

void Win32Dialog::Paint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(hwnd(), &ps);
  // Only registered bitmaps are drawn; with none, WM_PAINT is left to default handling.
  for (const BitmapSpec& b : bitmaps_) DrawTransparent(dc, ResourceBitmap(b.resource), b.x, b.y);
  ::EndPaint(hwnd(), &ps);
}

std::optional<INT_PTR> Win32Dialog::Handle(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      auto from = reinterpret_cast<HWND>(lp);
      // IDCANCEL with no control handle comes from Escape or the close box. A control sending
      // IDCANCEL that no route claims also ends the dialog, while a routed one goes to its
      // control.
      if (!from && (LOWORD(wp) == IDCANCEL)) {
        End();  // Escape or the close box
        return TRUE;
      }
      if (from && LOWORD(wp) == IDCANCEL && routes_.find(from) == routes_.end()) {
        End();
        return TRUE;
      }
      auto it = routes_.find(from);
      if (it != routes_.end()) {
        it->second->OnCommand(from, HIWORD(wp));
        return TRUE;
      }
      // Enter without a default button of the program's: nothing.
      return LOWORD(wp) == IDOK ? std::optional<INT_PTR>(TRUE) : std::nullopt;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      // Notifications from unrouted windows, or ones the control leaves, go to default handling.
      auto it = routes_.find(hdr->hwndFrom);
      if (it == routes_.end()) return std::nullopt;
      std::optional<LRESULT> r = it->second->OnNotify(hdr);
      if (!r) return std::nullopt;
      return static_cast<INT_PTR>(*r);
    }
    case WM_SIZE:
      // A minimize leaves the layout as it was.
      if (wp != SIZE_MINIMIZED) Resized(LOWORD(lp), HIWORD(lp));
      return TRUE;
    case WM_GETMINMAXINFO: {
      // Can arrive while window_ is still being built, before it holds the window.
      if (!window_ || !hwnd()) return std::nullopt;
      SIZE need = MinimumClient();
      SIZE frame = FrameSize(hwnd());
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      // The smallest tracking size is the minimum client plus the frame, so every bar button stays
      // in the window.
      mmi->ptMinTrackSize.x = need.cx + frame.cx;
      mmi->ptMinTrackSize.y = need.cy + frame.cy;
      return 0;
    }
    case WM_SETCURSOR:
      // While the toolkit keeps the wait cursor, the dialog does not let the cursor be reset.
      if (toolkit_.KeepWaitCursor()) return TRUE;
      return std::nullopt;
    case WM_PAINT:
      if (bitmaps_.empty()) return std::nullopt;
      Paint();
      return TRUE;
    case kShrinkMessage: {
      auto* browse = reinterpret_cast<Win32RecordBrowse*>(lp);
      // The posted pointer is used only if it is still one of this dialog's controls.
      for (const auto& c : controls_)
        if (c.get() == browse) browse->ApplyShrink();
      return TRUE;
    }
    default:
      return std::nullopt;
  }
}

// Template and centred dialogs are centred. Others go to the spec's top-left in system-font cells,
// relative to the owner's top-left when there is an owner.
void Win32Dialog::Place() {
  if (spec_.centred || from_template_) {
    window_->Centre();
    return;
  }
  RECT at = ToPixels(spec_.rect, WindowScale());
  POINT p{at.left, at.top};
  if (HWND owner = ::GetWindow(hwnd(), GW_OWNER)) {
    RECT o{};
    ::GetWindowRect(owner, &o);
    p.x += o.left;
    p.y += o.top;
  }
  ::SetWindowPos(hwnd(), nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// on_start runs before the modal loop and may call End, in which case the modal loop never runs.
// Otherwise the client is grown to fit the bars, the layout is applied to the final size, the
// dialog is placed, and RunModal runs until ended_.
void Win32Dialog::Activate(std::function<void()> on_start) {
  if (!hwnd()) return;
  active_ = true;
  ended_ = false;
  if (on_start) on_start();
  if (!ended_) {
    // Every button of a bar stays in the window.
    SIZE need = MinimumClient();
    RECT c{};
    ::GetClientRect(hwnd(), &c);
    if (!bars_.empty() && (c.right < need.cx || c.bottom < need.cy))
      window_->SetClientSize(std::max<int>(c.right, need.cx), std::max<int>(c.bottom, need.cy));
    ::GetClientRect(hwnd(), &c);
    Resized(c.right, c.bottom);
    Place();
    toolkit_.RestoreCursor();
    RunModal(hwnd(), ended_);
  }
  active_ = false;
}

void Win32Dialog::End() {
  ended_ = true;
  // Wakes the modal loop should it be waiting for a message.
  if (hwnd()) ::PostMessageW(hwnd(), WM_NULL, 0, 0);
}

}  // namespace dbs::ui::win32
