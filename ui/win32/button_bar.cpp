// The button bar: a child window docked at the right edge of its dialog,
// holding one owner-drawn button per entry (its bitmap above its caption of
// one or two lines), one below the other; hidden buttons leave no gap. Tab
// reaches the buttons, and the underlined letter of a caption is its Alt
// shortcut.
#include <algorithm>

#include "ui/win32/bitmaps.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_dialog.h"

namespace dbs::ui::win32 {

namespace {

constexpr wchar_t kBarClass[] = L"DbsButtonBar";

void RegisterBarClass(WNDPROC proc) {
  static bool done = false;
  if (done) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kBarClass;
  ::RegisterClassExW(&wc);
  done = true;
}

// The widest line of `text` in `font`, without the accelerator marks.
int WidestLine(HWND w, HFONT font, const std::wstring& text) {
  HDC dc = ::GetDC(w);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT);
  ::SelectObject(dc, old);
  ::ReleaseDC(w, dc);
  return r.right - r.left;
}

}  // namespace

Win32ButtonBar::Win32ButtonBar(Win32Dialog& dialog, const ButtonBarSpec& spec)
    : Win32Control(dialog, nullptr), spec_(spec) {
  RegisterBarClass(&Win32ButtonBar::Proc);
  // A control parent: the dialog's Tab and Alt keys reach the buttons inside.
  hwnd_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kBarClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                            spec_.button_width + 4, 4, dialog.hwnd(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HFONT font = dialog.font();
  int widest = 0;
  for (const BarButton& b : spec_.buttons) widest = std::max(widest, WidestLine(hwnd_, font, Wide(b.caption)));
  if (widest > spec_.button_width - 8) {
    // Captions that do not fit get a smaller face of the same font.
    LOGFONTW lf{};
    ::GetObjectW(font, sizeof lf, &lf);
    lf.lfHeight = lf.lfHeight * (spec_.button_width - 8) / std::max(1, widest);
    small_font_ = ::CreateFontIndirectW(&lf);
  }
  int id = 1;
  for (const BarButton& b : spec_.buttons) {
    HWND button = ::CreateWindowExW(0, L"BUTTON", Wide(b.caption).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                    2, 2, spec_.button_width, spec_.button_height, hwnd_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), ::GetModuleHandleW(nullptr), nullptr);
    ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(small_font_ ? small_font_ : font), FALSE);
    buttons_.push_back(button);
  }
  Layout();
}

Win32ButtonBar::~Win32ButtonBar() {
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (small_font_) ::DeleteObject(small_font_);
}

LRESULT CALLBACK Win32ButtonBar::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<Win32ButtonBar*>(::GetWindowLongPtrW(w, GWLP_USERDATA));
  if (self) {
    if (msg == WM_DRAWITEM) {
      self->Draw(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
      return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
      int index = LOWORD(wp);
      if (index >= 1 && index <= self->Count()) {
        // The action may end the dialog and so the bar: a copy runs.
        std::function<void()> action = self->spec_.buttons[static_cast<size_t>(index - 1)].action;
        if (action) action();
      }
      return 0;
    }
    if (msg == WM_SETCURSOR) {
      // The dialog decides on the hourglass.
      if (LRESULT r = ::SendMessageW(::GetParent(w), WM_SETCURSOR, wp, lp)) return r;
    }
  }
  return ::DefWindowProcW(w, msg, wp, lp);
}

void Win32ButtonBar::Draw(const DRAWITEMSTRUCT& di) {
  HDC dc = di.hDC;
  RECT r = di.rcItem;
  const bool pushed = (di.itemState & ODS_SELECTED) != 0;
  if (spec_.three_d) {
    ::DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
  } else {
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    if (pushed) ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  }
  const int shift = pushed ? 1 : 0;
  size_t index = static_cast<size_t>(di.CtlID) - 1;
  HBITMAP bm = index < spec_.buttons.size() ? ResourceBitmap(spec_.buttons[index].bitmap) : nullptr;
  SIZE bs = BitmapSize(bm);
  const int bitmap_top = r.top + 10;
  DrawTransparent(dc, bm, r.left + (r.right - r.left - bs.cx) / 2 + shift, bitmap_top + shift);
  std::wstring caption = index < spec_.buttons.size() ? Wide(spec_.buttons[index].caption) : L"";
  RECT text{r.left + 2 + shift, bitmap_top + std::max<int>(bs.cy, 32) + 6 + shift, r.right - 2 + shift, r.bottom - 4 + shift};
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor((di.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &text, DT_CENTER | DT_TOP | DT_WORDBREAK);
  if (di.itemState & ODS_FOCUS) {
    RECT f = r;
    ::InflateRect(&f, -4, -4);
    ::DrawFocusRect(dc, &f);
  }
}

HWND Win32ButtonBar::button(int index) const {
  return index >= 1 && index <= Count() ? buttons_[static_cast<size_t>(index - 1)] : nullptr;
}

void Win32ButtonBar::HideButton(int index) {
  if (HWND b = button(index)) {
    ::ShowWindow(b, SW_HIDE);
    Layout();
  }
}

bool Win32ButtonBar::ButtonVisible(int index) const {
  HWND b = button(index);
  return b && (::GetWindowLongPtrW(b, GWL_STYLE) & WS_VISIBLE) != 0;
}

SIZE Win32ButtonBar::NeededSize() const {
  int visible = 0;
  for (int i = 1; i <= Count(); ++i) visible += ButtonVisible(i) ? 1 : 0;
  return SIZE{spec_.button_width + 4, 4 + visible * spec_.button_height};
}

void Win32ButtonBar::Layout() {
  int y = 2;
  for (int i = 1; i <= Count(); ++i) {
    if (!ButtonVisible(i)) continue;
    ::MoveWindow(button(i), 2, y, spec_.button_width, spec_.button_height, TRUE);
    y += spec_.button_height;
  }
}

void Win32ButtonBar::Dock(int client_width, int client_height) {
  const int width = spec_.button_width + 4;
  ::MoveWindow(hwnd_, client_width - width, 0, width, client_height, TRUE);
}

}  // namespace dbs::ui::win32
