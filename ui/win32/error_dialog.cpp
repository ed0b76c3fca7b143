#include "ui/win32/error_dialog.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

ErrorChoice RunErrorDialog(Win32Toolkit& toolkit, const ErrorDialogSpec& spec) {
  bool done = false;
  ErrorChoice choice = ErrorChoice::kNone;
  std::vector<ErrorChoice> choices;
  HBITMAP bitmap = ResourceBitmap(spec.bitmap);
  DialogWindow dialog(OwnerWindow(), spec.caption, 0, [&](HWND w, UINT msg, WPARAM wp, LPARAM) -> std::optional<INT_PTR> {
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
      HDC dc = ::BeginPaint(w, &ps);
      DrawTransparent(dc, bitmap, 6, 6);
      ::EndPaint(w, &ps);
      return TRUE;
    }
    if (msg == WM_SETCURSOR) return std::nullopt;
    return std::nullopt;
  });
  const int w = spec.width > 0 ? spec.width : 400;
  const int h = spec.height > 0 ? spec.height : 410;
  dialog.SetClientSize(w, h);
  HFONT font = dialog.font();
  const int line_h = TextExtent(dialog.hwnd(), font, L"Ag").cy;
  auto [dux, duy] = DialogUnit(dialog.hwnd(), font);

  // 2. the error text, centred, "&" shown as it is
  dialog.AddChild(L"STATIC", Wide(spec.message), SS_CENTER | SS_NOPREFIX | SS_SUNKEN, 46, 6, w - 46 - 8, 58, 100);
  // 3. the log file button
  dialog.AddChild(L"BUTTON", Wide(spec.log_button_caption), BS_PUSHBUTTON | WS_TABSTOP, 46, 72, w - 46 - 8,
                  line_h + 12, kLogId);

  // 6. the footer, from the bottom up
  const int footer_top = h - 8 - 3 * line_h;
  for (size_t i = 0; i < spec.footer.size() && i < 3; ++i)
    dialog.AddChild(L"STATIC", Wide(spec.footer[i]), SS_CENTER | SS_NOPREFIX, 4,
                    footer_top + static_cast<int>(i) * line_h, w - 8, line_h, 110 + static_cast<int>(i));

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
    HWND button = dialog.AddChild(L"BUTTON", Wide(b.caption), (b.is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                                  x, buttons_top, bw1, bh, id);
    if (b.is_default) {
      ::SendMessageW(dialog.hwnd(), DM_SETDEFID, static_cast<WPARAM>(id), 0);
      focus = button;
    }
  }

  // 4. the call stack with its label
  const int label_top = 72 + line_h + 12 + 10;
  dialog.AddChild(L"STATIC", Wide(spec.stack_label), SS_LEFT, 10, label_top, w - 20, line_h + 2, 120);
  const int list_top = label_top + line_h + 4;
  HWND list = dialog.AddChild(L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP | WS_BORDER, 10, list_top,
                              w - 20, std::max(line_h * 3, buttons_top - 12 - list_top), kStackId);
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
