#include "ui/win32/win32_toolkit.h"

#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "platform/machine.h"
#include "platform/process.h"
#include "platform/win32_text.h"
#include "ui/meter_scale.h"
#include "ui/win32/error_dialog.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_dialog.h"
#include "ui/win32/window.h"

namespace dbs::ui::win32 {

namespace {

Win32Toolkit* g_current = nullptr;
int g_system_boxes = 0;  // message boxes of the system being shown

constexpr int kTextId = 100;
constexpr int kMeterId = 101;

// Gives the Yes/No box its German buttons: the system's box labels them in
// the language of the installation.
HHOOK g_box_hook = nullptr;
LRESULT CALLBACK BoxHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wp);
    if (HWND yes = ::GetDlgItem(box, IDYES)) ::SetWindowTextW(yes, L"&Ja");
    if (HWND no = ::GetDlgItem(box, IDNO)) ::SetWindowTextW(no, L"&Nein");
  }
  return ::CallNextHookEx(g_box_hook, code, wp, lp);
}

int SystemBox(const std::string& text, const std::string& caption, UINT type) {
  HWND owner = OwnerWindow();
  if (!owner) type |= MB_TASKMODAL;
  ++g_system_boxes;
  g_box_hook = ::SetWindowsHookExW(WH_CBT, BoxHook, nullptr, ::GetCurrentThreadId());
  int r = ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), type | MB_SETFOREGROUND);
  if (g_box_hook) ::UnhookWindowsHookEx(g_box_hook);
  g_box_hook = nullptr;
  --g_system_boxes;
  return r;
}

// A box of one centred text and no buttons (wait and run boxes).
struct TextBox {
  TextBox(const std::string& text, const std::string& caption, MessageHandler handler)
      : window(OwnerWindow(), caption, 0, std::move(handler)) {
    std::wstring t = Wide(text);
    SIZE s = TextExtent(window.hwnd(), window.font(), t);
    int w = std::max<int>(260, s.cx + 48);
    int h = s.cy + 36;
    window.SetClientSize(w, h);
    window.AddChild(L"STATIC", t, SS_CENTER | SS_NOPREFIX, 24, 18, w - 48, s.cy, kTextId);
    window.Centre();
  }
  DialogWindow window;
};

// What the progress box's action works with.
class ProgressState final : public Meter, public TextLine, public ProgressBox {
 public:
  ProgressState(HWND window, HWND text, HWND bar) : window_(window), text_(text), bar_(bar) {}
  void SetTotal(double total) override {
    total_ = total;
    Show();
  }
  double Total() const override { return total_; }
  void Set(double position) override {
    pos_ = position;
    Show();
  }
  double Position() const override { return pos_; }
  void Refresh() override {
    Show();
    ::UpdateWindow(bar_);
  }
  void SetText(const std::string& text) override {
    if (text == line_) return;
    line_ = text;
    SetWindowText1252(text_, text);
  }
  std::string Text() const override { return line_; }
  std::string Caption() const override { return WindowText(window_); }
  void SetCaption(const std::string& caption) override { SetWindowText1252(window_, caption); }

 private:
  void Show() {
    int v = MeterPermille(pos_, total_);
    if (v != shown_) {
      shown_ = v;
      ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(v), 0);
    }
  }
  HWND window_;
  HWND text_;
  HWND bar_;
  std::string line_;
  double total_ = 0;
  double pos_ = 0;
  int shown_ = -1;
};

// Counts a box that is shown while an action runs, outside of a loop of its own.
struct RunningBox {
  explicit RunningBox(int& n) : n_(n) { ++n_; }
  ~RunningBox() { --n_; }
  RunningBox(const RunningBox&) = delete;
  RunningBox& operator=(const RunningBox&) = delete;
  int& n_;
};

uint64_t TickMs() { return ::GetTickCount64(); }

}  // namespace

Win32Toolkit* CurrentWin32Toolkit() { return g_current; }

Win32Toolkit::Win32Toolkit(Win32ToolkitOptions options) : options_(std::move(options)) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
  if (!options_.now_ms) options_.now_ms = TickMs;
  g_current = this;
  // The hourglass stays while the program works and goes when it waits for
  // the user again.
  SetIdleHook([this] { RestoreCursor(); });
}

Win32Toolkit::~Win32Toolkit() {
  SetIdleHook(nullptr);
  RestoreCursor();
  if (g_current == this) g_current = nullptr;
}

void Win32Toolkit::MessageBox(BoxKind kind, const std::string& text, const std::string& caption) {
  UINT icon = MB_ICONWARNING;
  if (kind == BoxKind::kInfo) icon = MB_ICONINFORMATION;
  if (kind == BoxKind::kStop) icon = MB_ICONSTOP;
  RestoreCursor();
  SystemBox(text, caption, MB_OK | icon);
}

bool Win32Toolkit::YesNo(const std::string& text, const std::string& caption) {
  RestoreCursor();
  return SystemBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void Win32Toolkit::Wait(const std::string& text, const std::string& caption, double seconds) {
  bool done = false;
  TextBox box(text, caption, [&done](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<INT_PTR> {
    if (msg == WM_TIMER || (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL)) {
      done = true;
      return TRUE;
    }
    return std::nullopt;
  });
  unsigned ms = 0;
  if (options_.wait_ms)
    ms = options_.wait_ms(seconds);
  else if (std::isfinite(seconds) && seconds > 0)
    ms = static_cast<unsigned>(std::min(seconds, 86400.0) * 1000);
  ::SetTimer(box.window.hwnd(), 1, std::max(1u, ms), nullptr);
  RestoreCursor();
  RunModal(box.window.hwnd(), done);
  ::KillTimer(box.window.hwnd(), 1);
}

void Win32Toolkit::Run(const std::string& text, const std::string& caption, const std::function<void()>& action) {
  TextBox box(text, caption, [](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<INT_PTR> {
    // Only the action ends the box.
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) return TRUE;
    return std::nullopt;
  });
  ModalScope shown(box.window.hwnd());
  RunningBox running(running_boxes_);
  if (action) action();
}

bool Win32Toolkit::Progress(const MeterAction& action, const std::string& text, const std::string& caption) {
  bool end = false;
  // The Cancel button, Escape and the close box all set the end flag; only
  // the action ends the box.
  DialogWindow window(OwnerWindow(), caption, 0, [&end](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<INT_PTR> {
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
      end = true;
      return TRUE;
    }
    return std::nullopt;
  });
  std::wstring t = Wide(text);
  SIZE s = TextExtent(window.hwnd(), window.font(), t);
  // A fixed line: a new text repaints the line alone (the copy loop sets it
  // once per record).
  const int line_w = std::max<int>(328, s.cx + 8);
  const int line_h = std::max<int>(16, s.cy + 4);
  const int w = line_w + 32;
  const int bar_y = 14 + line_h + 10;
  const int button_y = bar_y + 22 + 12;
  const int h = button_y + 26 + 12;
  window.SetClientSize(w, h);
  HWND line = window.AddChild(L"STATIC", t, SS_LEFT | SS_NOPREFIX, 16, 14, line_w, line_h, kTextId);
  HWND bar = window.AddChild(PROGRESS_CLASSW, L"", 0, 16, bar_y, line_w, 22, kMeterId);
  ::SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
  window.AddChild(L"BUTTON", L"&Cancel", BS_DEFPUSHBUTTON | WS_TABSTOP, (w - 90) / 2, button_y, 90, 26, IDCANCEL);
  window.Centre();
  ProgressState state(window.hwnd(), line, bar);
  {
    ModalScope shown(window.hwnd());
    RunningBox running(running_boxes_);
    if (action) action(state, state, state, end);
  }
  return end;
}

void Win32Toolkit::CursorWait() {
  cursor_waiting_ = true;
  ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

bool Win32Toolkit::KeepWaitCursor() {
  if (!cursor_waiting_) return false;
  ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
  return true;
}

void Win32Toolkit::RestoreCursor() {
  if (!cursor_waiting_) return;
  cursor_waiting_ = false;
  POINT p;
  ::GetCursorPos(&p);
  // The window under the mouse chooses the cursor again.
  ::SetCursorPos(p.x, p.y);
  ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
}

void Win32Toolkit::SysRefresh() {
  uint64_t now = options_.now_ms();
  if (options_.refresh_interval_ms > 0 && refreshed_ && now - last_refresh_ < options_.refresh_interval_ms) return;
  // Inside a progress or run box every message is dispatched, so that the
  // box's Cancel button works; the box keeps all other windows from input.
  // Without such a box (an index build shows its progress in the main
  // window) the windows repaint, but the user's input waits: a button of the
  // main window must not start an action in the middle of another one.
  const UINT filter = running_boxes_ > 0 ? 0 : (PM_QS_PAINT | PM_QS_POSTMESSAGE | PM_QS_SENDMESSAGE);
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | filter)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    DispatchOne(msg);
  }
  last_refresh_ = options_.now_ms();
  refreshed_ = true;
}

std::unique_ptr<Dialog> Win32Toolkit::NewDialog(const DialogSpec& spec) {
  return std::make_unique<Win32Dialog>(*this, spec);
}

ErrorChoice Win32Toolkit::ShowErrorDialog(const ErrorDialogSpec& spec) { return RunErrorDialog(*this, spec); }

void Win32Toolkit::OpenTextFile(const std::string& path) {
  if (options_.open_text_file) {
    options_.open_text_file(path);
    return;
  }
  // Paths are UTF-8 inside the program, as everywhere on the platform layer.
  auto r = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(OwnerWindow(), L"open", platform::WidenUtf8(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r <= 32) platform::StartTextViewer(path);
}

std::vector<std::string> Win32Toolkit::TopLevelWindowTitles() {
  std::vector<std::string> out;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND w, LPARAM lp) -> BOOL {
        if (::IsWindowVisible(w) && ::GetWindowTextLengthW(w) > 0)
          reinterpret_cast<std::vector<std::string>*>(lp)->push_back(WindowText(w));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

int Win32Toolkit::FreeResourcePercent(ResourceKind kind) {
  // Window resources are no scarce pool on 64-bit Windows; the report shows
  // the figure the program has always shown for them.
  if (kind != ResourceKind::kSystem) return 90;
  return platform::FreeMemoryPercent().value_or(90);
}

bool Win32Toolkit::EventLoopRunning() const { return ModalDepth() > 0 || g_system_boxes > 0 || running_boxes_ > 0; }

void Win32Toolkit::PostQuit() { ::PostQuitMessage(0); }

}  // namespace dbs::ui::win32
