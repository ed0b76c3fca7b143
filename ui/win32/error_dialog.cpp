#include "ui/win32/error_dialog.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/layout.h"
#include "ui/win32/bitmaps.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_toolkit.h"
#include "ui/win32/window.h"

namespace dbs::ui::win32 {

namespace {

constexpr int kLogId = 200;
constexpr int kStackId = 201;
constexpr int kFirstChoiceId = 300;

// Dialog units of the font `font` in pixels (horizontal, vertical).
std::pair<double, double> DialogUnit(HWND w, HFONT font) {
  HDC dc = ::GetDC(w);
  HGDIOBJ old = ::SelectObject(dc, font);
  SIZE s{};
  ::GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &s);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(w, dc);
  return {std::floor((s.cx / 26.0 + 1.0) / 2.0) / 4.0, tm.tmHeight / 8.0};
}

// A control with its place at the dialog's design size and the edges it
// follows when the dialog is resized.
struct Placed {
  HWND hwnd;
  PixelRect design;
  unsigned anchors;
};

// The smallest client area the dialog may be given, as in the other
// toolkit: the design size, but no more than 320 pixels either way.
constexpr int kMinimumSide = 320;

}  // namespace

ErrorChoice RunErrorDialog(Win32Toolkit& toolkit, const ErrorDialogSpec& spec) {
  bool done = false;
  ErrorChoice choice = ErrorChoice::kNone;
  std::vector<ErrorChoice> choices;
  HBITMAP bitmap = ResourceBitmap(spec.bitmap);
  const int w = spec.width > 0 ? spec.width : 400;
  const int h = spec.height > 0 ? spec.height : 410;
  // Resizable: texts and buttons keep their places against the top and the
  // bottom edge, the call-stack list takes what the dialog gains.
  std::vector<Placed> placed;
  auto place_all = [&](int width, int height) {
    for (const Placed& p : placed) {
      PixelRect r = Anchored(p.design, {w, h}, {width, height}, p.anchors);
      ::MoveWindow(p.hwnd, r.x, r.y, r.width, r.height, TRUE);
    }
  };
  DialogWindow dialog(OwnerWindow(), spec.caption, WS_THICKFRAME, [&](HWND win, UINT msg, WPARAM wp, LPARAM lp) -> std::optional<INT_PTR> {
    if (msg == WM_SIZE) {
      if (wp != SIZE_MINIMIZED) place_all(LOWORD(lp), HIWORD(lp));
      return TRUE;
    }
    if (msg == WM_GETMINMAXINFO) {
      RECT r{0, 0, std::min(w, kMinimumSide), std::min(h, kMinimumSide)};
      ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(win, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(::GetWindowLongPtrW(win, GWL_EXSTYLE)));
      auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
      mmi->ptMinTrackSize.x = r.right - r.left;
      mmi->ptMinTrackSize.y = r.bottom - r.top;
      return 0;
    }
    if (msg == WM_COMMAND) {
      int id = LOWORD(wp);
      if (id == IDCANCEL) {
        done = true;  // the close box and Escape: no choice
      } else if (id == kLogId) {
        toolkit.OpenTextFile(spec.log_path);
      } else if (id >= kFirstChoiceId && id < kFirstChoiceId + static_cast<int>(choices.size())) {
        choice = choices[static_cast<size_t>(id - kFirstChoiceId)];
        done = true;
      }
      return TRUE;
    }
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      HDC dc = ::BeginPaint(win, &ps);
      DrawTransparent(dc, bitmap, 6, 6);
      ::EndPaint(win, &ps);
      return TRUE;
    }
    if (msg == WM_SETCURSOR) return std::nullopt;
    return std::nullopt;
  });
  dialog.SetClientSize(w, h);
  HFONT font = dialog.font();
  const int line_h = TextExtent(dialog.hwnd(), font, L"Ag").cy;
  auto [dux, duy] = DialogUnit(dialog.hwnd(), font);
  // Adds a control laid out for the design size w x h.
  auto add = [&](const wchar_t* cls, const std::string& text, DWORD style, PixelRect r, int id, unsigned anchors) {
    HWND c = dialog.AddChild(cls, Wide(text), style, r.x, r.y, r.width, r.height, id);
    placed.push_back({c, r, anchors});
    return c;
  };
  using namespace anchor;

  // 2. the error text, centred, "&" shown as it is
  add(L"STATIC", spec.message, SS_CENTER | SS_NOPREFIX | SS_SUNKEN, {46, 6, w - 46 - 8, 58}, 100,
      kLeft | kTop | kRight);
  // 3. the log file button
  add(L"BUTTON", spec.log_button_caption, BS_PUSHBUTTON | WS_TABSTOP, {46, 72, w - 46 - 8, line_h + 12}, kLogId,
      kLeft | kTop | kRight);

  // 6. the footer, from the bottom up
  const int footer_top = h - 8 - 3 * line_h;
  for (size_t i = 0; i < spec.footer.size() && i < 3; ++i)
    add(L"STATIC", spec.footer[i], SS_CENTER | SS_NOPREFIX, {4, footer_top + static_cast<int>(i) * line_h, w - 8, line_h},
        110 + static_cast<int>(i), kLeft | kRight | kBottom);

  // 5. the row of choice buttons (sizes in dialog units)
  int bw = 0, bh = 0;
  for (const ErrorDialogButton& b : spec.buttons) {
    bw = std::max(bw, static_cast<int>(std::lround(b.width * dux)));
    bh = std::max(bh, static_cast<int>(std::lround(b.height * duy)));
  }
  bh = std::max(bh, line_h + 6);
  const int buttons_top = footer_top - 12 - bh;
  const int gap = 24;
  HWND focus = nullptr;
  for (const ErrorDialogButton& b : spec.buttons) {
    int bw1 = static_cast<int>(std::lround(b.width * dux));
    int x = (w - bw1) / 2;
    if (b.slot == ButtonSlot::kLeft) x = (w - bw1) / 2 - bw - gap;
    if (b.slot == ButtonSlot::kRight) x = (w - bw1) / 2 + bw + gap;
    int id = kFirstChoiceId + static_cast<int>(choices.size());
    choices.push_back(b.choice);
    HWND button = add(L"BUTTON", b.caption, (b.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                      {x, buttons_top, bw1, bh}, id, kCentre | kBottom);
    if (b.is_default) {
      ::SendMessageW(dialog.hwnd(), DM_SETDEFID, static_cast<WPARAM>(id), 0);
      focus = button;
    }
  }

  // 4. the call stack with its label
  const int label_top = 72 + line_h + 12 + 10;
  add(L"STATIC", spec.stack_label, SS_LEFT, {10, label_top, w - 20, line_h + 2}, 120, kLeft | kTop | kRight);
  const int list_top = label_top + line_h + 4;
  HWND list = add(L"LISTBOX", "", LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_BORDER,
                  {10, list_top, w - 20, std::max(line_h * 3, buttons_top - 12 - list_top)}, kStackId, kAll);
  for (const std::string& s : spec.stack_lines)
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(s).c_str()));
  if (!spec.stack_lines.empty()) ::SendMessageW(list, LB_SETCURSEL, 0, 0);

  dialog.Centre();
  if (focus) ::SetFocus(focus);
  toolkit.RestoreCursor();
  RunModal(dialog.hwnd(), done);
  return choice;
}

}  // namespace dbs::ui::win32
