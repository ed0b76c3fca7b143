/*
 * Builds dialog windows from an in-memory template or a resource template, routes their messages
 * to a handler held by each DialogWindow, and keeps one stack of modal windows for the thread.
 * ModalScope pushes a window onto that stack and disables its owner, OwnerWindow and DispatchOne
 * read the top, and RunModal wraps a scope around a GetMessage loop that calls the idle hook
 * whenever the queue is empty. The stack and the hook are function-local statics, so all dialogs
 * on the thread share them.
 */
#include "ui/win32/window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/win32/text.h"

namespace dbs::ui::win32 {

namespace {

// Built on first call, so it exists before any caller uses it, whatever the order of static
// initialisation.
std::function<void()>& IdleHook() {
  static std::function<void()> hook;
  return hook;
}

// The back is the innermost modal window; scopes push and pop strictly last in, first out.
std::vector<HWND>& ModalStack() {
  static std::vector<HWND> stack;
  return stack;
}

// An in-memory DLGTEMPLATE without controls: style, position and size 0,
// no menu, the default class, the caption, the font.
std::vector<WORD> EmptyTemplate(const std::wstring& caption, DWORD style) {
  // The item count, position and size stay 0: the window is sized later by SetClientSize and
  // positioned by Centre.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE head{};
  head.style = style | DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  std::memcpy(t.data(), &head, sizeof head);
  t.push_back(0);  // menu
  t.push_back(0);  // class
  for (wchar_t c : caption) t.push_back(static_cast<WORD>(c));
  t.push_back(0);
  t.push_back(8);  // point size
  for (wchar_t c : std::wstring(L"MS Shell Dlg")) t.push_back(static_cast<WORD>(c));
  t.push_back(0);
  if (t.size() % 2) t.push_back(0);  // DWORD alignment (no items follow)
  return t;
}

}  // namespace

// WM_INITDIALOG carries `this` from CreateDialog*ParamW; it is stored in DWLP_USER and hwnd_ is
// set before the handler runs, so hwnd() already works there.
INT_PTR CALLBACK DialogWindow::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* self = reinterpret_cast<DialogWindow*>(lp);
    ::SetWindowLongPtrW(w, DWLP_USER, lp);
    self->hwnd_ = w;
  }
  auto* self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(w, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find no object and go to the dialog manager; TRUE
  // for WM_INITDIALOG lets it set the default focus.
  if (!self || !self->handler_) return msg == WM_INITDIALOG ? TRUE : FALSE;
  std::optional<INT_PTR> r = self->handler_(w, msg, wp, lp);
  if (!r) return msg == WM_INITDIALOG ? TRUE : FALSE;
  // Answers of messages that return a value go through DWLP_MSGRESULT.
  if (msg == WM_NOTIFY || msg == WM_GETMINMAXINFO || msg == WM_SETCURSOR) {
    ::SetWindowLongPtrW(w, DWLP_MSGRESULT, *r);
    return TRUE;
  }
  // Other messages return the handler's value directly, such as TRUE for a handled WM_COMMAND.
  return *r;
}

DialogWindow::DialogWindow(HWND owner, const std::string& caption, DWORD style, MessageHandler handler)
    : handler_(std::move(handler)) {
  std::vector<WORD> t = EmptyTemplate(Wide(caption), style);
  ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), owner,
                               &DialogWindow::Proc, reinterpret_cast<LPARAM>(this));
}

DialogWindow::DialogWindow(HWND owner, const std::wstring& name, MessageHandler handler)
    : handler_(std::move(handler)) {
  ::CreateDialogParamW(::GetModuleHandleW(nullptr), name.c_str(), owner, &DialogWindow::Proc,
                       reinterpret_cast<LPARAM>(this));
}

// DWLP_USER is cleared first, so the messages DestroyWindow sends no longer reach the handler of
// an object being destroyed.
DialogWindow::~DialogWindow() {
  if (hwnd_) {
    ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
    ::DestroyWindow(hwnd_);
  }
}

void DialogWindow::SetClientSize(int width, int height) {
  // AdjustWindowRectEx grows the client rectangle by the current frame and caption, giving the
  // outer size SetWindowPos needs.
  RECT r{0, 0, width, height};
  auto style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  auto ex = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  ::AdjustWindowRectEx(&r, style, FALSE, ex);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void DialogWindow::Centre() {
  RECT area{};
  HWND owner = ::GetWindow(hwnd_, GW_OWNER);
  if (owner && ::IsWindowVisible(owner))
    ::GetWindowRect(owner, &area);
  else
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT me{};
  ::GetWindowRect(hwnd_, &me);
  int w = me.right - me.left, h = me.bottom - me.top;
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // With a work area of 0 to 1920 and a window 400 wide centred at 1700, x is clamped to 1520; the
  // max keeps the upper bound at least the lower one when the window is wider than the work area,
  // which then pins it to the left edge.
  int x = std::clamp<int>(area.left + (area.right - area.left - w) / 2, work.left, std::max(work.left, work.right - w));
  int y = std::clamp<int>(area.top + (area.bottom - area.top - h) / 2, work.top, std::max(work.top, work.bottom - h));
  ::SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND DialogWindow::AddChild(const wchar_t* cls, const std::wstring& text, DWORD style, int x, int y, int w, int h,
                            int id, DWORD ex_style) {
  HWND c = ::CreateWindowExW(ex_style, cls, text.c_str(), style | WS_CHILD | WS_VISIBLE, x, y, w, h, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  // FALSE: the control takes the dialog font without repainting now.
  if (c) ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
  return c;
}

HWND OwnerWindow() {
  if (!ModalStack().empty()) return ModalStack().back();
  return ::GetActiveWindow();
}

int ModalDepth() { return static_cast<int>(ModalStack().size()); }

void SetIdleHook(std::function<void()> hook) { IdleHook() = std::move(hook); }

ModalScope::ModalScope(HWND w) {
  owner_ = ::GetWindow(w, GW_OWNER);
  // Only an owner this scope disabled is enabled again, so a nested scope whose owner is already
  // disabled leaves it disabled.
  owner_was_enabled_ = owner_ && ::IsWindowEnabled(owner_);
  if (owner_was_enabled_) ::EnableWindow(owner_, FALSE);
  ModalStack().push_back(w);
  ::ShowWindow(w, SW_SHOW);
  ::UpdateWindow(w);
}

ModalScope::~ModalScope() {
  HWND w = ModalStack().back();
  ModalStack().pop_back();
  // The owner is enabled before the window goes, so that it gets the
  // activation back.
  if (owner_was_enabled_) ::EnableWindow(owner_, TRUE);
  ::ShowWindow(w, SW_HIDE);
}

void DispatchOne(MSG& msg) {
  HWND top = ModalStack().empty() ? nullptr : ModalStack().back();
  // The innermost modal window gets Tab, Enter and Escape first.
  if (top && ::IsDialogMessageW(top, &msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

void RunModal(HWND w, const bool& done) {
  ModalScope scope(w);
  MSG msg;
  while (!done) {
    // PM_NOREMOVE only looks: the hook runs when nothing is queued, just before GetMessage blocks.
    if (IdleHook() && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) IdleHook()();
    BOOL r = ::GetMessageW(&msg, nullptr, 0, 0);
    // GetMessage returns 0 for WM_QUIT and -1 on failure; both end the loop.
    if (r == 0) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (r < 0) break;
    DispatchOne(msg);
  }
}

SIZE TextExtent(HWND w, HFONT font, const std::wstring& text) {
  HDC dc = ::GetDC(w);
  HGDIOBJ old = ::SelectObject(dc, font);
  // With a zero-width rectangle and no DT_WORDBREAK, DT_CALCRECT breaks only at line ends and
  // widens the rectangle to the longest line.
  RECT r{0, 0, 0, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(w, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace dbs::ui::win32
