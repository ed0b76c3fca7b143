// The toolkit of the desktop program over Qt Widgets. Needs a QApplication
// (created by the program's start) and runs on its thread. Boxes and dialogs
// are modal; long actions inside a progress box or a run box keep the
// windows alive by calling SysRefresh(), which dispatches pending events.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/toolkit.h"

namespace dbs::ui::qt {

struct QtToolkitOptions {
  // Opens a text file in the desktop's viewer; the default starts xdg-open.
  std::function<void(const std::string& path)> open_text_file;
  // SysRefresh() calls that follow the previous one within this time do not
  // dispatch again: a loop that calls it once per record then repaints its
  // box some hundred times a second instead of once per record, and a
  // Cancel click is seen within this time. 0: every call dispatches.
  int refresh_interval_ms = 10;
};

class QtToolkit final : public Toolkit {
 public:
  explicit QtToolkit(QtToolkitOptions options = {});
  ~QtToolkit() override;
  QtToolkit(const QtToolkit&) = delete;
  QtToolkit& operator=(const QtToolkit&) = delete;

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

  // The window new boxes and dialogs belong to: the innermost modal window,
  // else the active window.
  static QWidget* OwnerWindow();
  // Whether the hourglass cursor is shown.
  bool cursor_waiting() const { return cursor_waiting_; }

 private:
  void RestoreCursor();

  QtToolkitOptions options_;
  bool cursor_waiting_ = false;
  int running_boxes_ = 0;  // run and progress boxes being shown
  QElapsedTimer last_refresh_;
  QMetaObject::Connection idle_connection_;
};

}  // namespace dbs::ui::qt
