// The toolkit of the desktop program over Win32 and the common controls.
// Runs on the thread that created it. Boxes and dialogs are modal; long
// actions inside a progress box or a run box keep the windows alive by
// calling SysRefresh(), which dispatches pending messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/toolkit.h"
#include "ui/win32/win32.h"

namespace dbs::ui::win32 {

struct Win32ToolkitOptions {
  // Opens a text file in the system's editor; the default asks the shell to
  // open it, and starts Notepad with it when no program is registered.
  std::function<void(const std::string& path)> open_text_file;
  // Milliseconds a wait box stays for `seconds`; tests shorten it.
  std::function<unsigned(double seconds)> wait_ms;
  // The clock of SysRefresh's interval (milliseconds); tests inject one.
  std::function<uint64_t()> now_ms;
  // SysRefresh() calls within this time of the previous one do not dispatch
  // again: a loop that calls it once per record repaints some hundred times
  // a second instead of once per record. 0: every call dispatches.
  unsigned refresh_interval_ms = 10;
};

class Win32Toolkit final : public Toolkit {
 public:
  explicit Win32Toolkit(Win32ToolkitOptions options = {});
  ~Win32Toolkit() override;
  Win32Toolkit(const Win32Toolkit&) = delete;
  Win32Toolkit& operator=(const Win32Toolkit&) = delete;

  void MessageBox(BoxKind kind, const std::string& text, const std::string& caption) override;
  bool YesNo(const std::string& text, const std::string& caption) override;
  void Wait(const std::string& text, const std::string& caption, double seconds) override;
  void Run(const std::string& text, const std::string& caption, const std::function<void()>& action) override;
  bool Progress(const MeterAction& action, const std::string& text, const std::string& caption) override;
  void CursorWait() override;
  void SysRefresh() override;
  std::unique_ptr<Dialog> NewDialog(const DialogSpec& spec) override;
  ErrorChoice ShowErrorDialog(const ErrorDialogSpec& spec) override;
  void OpenTextFile(const std::string& path) override;
  std::vector<std::string> TopLevelWindowTitles() override;
  int FreeResourcePercent(ResourceKind kind) override;
  bool EventLoopRunning() const override;
  void PostQuit() override;

  // Whether the hourglass cursor is shown; it goes when a modal loop waits
  // for the user again.
  bool cursor_waiting() const { return cursor_waiting_; }
  // Puts the hourglass back while the program works (WM_SETCURSOR of the
  // toolkit's windows); true when it did.
  bool KeepWaitCursor();
  void RestoreCursor();

 private:
  Win32ToolkitOptions options_;
  bool cursor_waiting_ = false;
  uint64_t last_refresh_ = 0;
  bool refreshed_ = false;
  int running_boxes_ = 0;  // run and progress boxes being shown
};

// The toolkit the windows of this thread belong to (the one last created).
Win32Toolkit* CurrentWin32Toolkit();

}  // namespace dbs::ui::win32
