// Dialog windows and modality. Every window of the toolkit is a dialog of
// the system's dialog manager (keyboard navigation, default button, Escape),
// made from a resource template or from an empty template built in memory;
// its messages go to a handler function. A modal window disables its owner
// and runs a message loop until its done flag is set.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/win32/win32.h"

namespace dbs::ui::win32 {

// Answers a message, or nullopt to leave it to the dialog manager.
using MessageHandler = std::function<std::optional<INT_PTR>(HWND, UINT, WPARAM, LPARAM)>;

class DialogWindow {
 public:
  // An empty dialog with a caption in the dialog font ("MS Shell Dlg" 8 pt),
  // hidden until shown.
  DialogWindow(HWND owner, const std::string& caption, DWORD style, MessageHandler handler);
  // A dialog from the resource template `name`; hwnd() is null when there
  // is no such template.
  DialogWindow(HWND owner, const std::wstring& name, MessageHandler handler);
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  HFONT font() const { return reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0)); }
  // Sets the client area to `width` x `height` pixels.
  void SetClientSize(int width, int height);
  // Centres the window on its owner (the screen's work area without one).
  void Centre();
  // A child control of the dialog's font; `x`, `y`, `w`, `h` in pixels.
  HWND AddChild(const wchar_t* cls, const std::wstring& text, DWORD style, int x, int y, int w, int h, int id,
                DWORD ex_style = 0);

 private:
  static INT_PTR CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
  MessageHandler handler_;
  HWND hwnd_ = nullptr;
};

// The window new boxes and dialogs belong to: the innermost modal window of
// the toolkit, else the thread's active window.
HWND OwnerWindow();

// Shows `w` modally: its owner is disabled and messages are dispatched until
// `done` is set (or the quit message arrives, which is posted again for the
// loop outside). The window is hidden, not destroyed, at the end.
void RunModal(HWND w, const bool& done);

// How many modal loops and shown boxes are running.
int ModalDepth();

// Runs whenever a modal loop has dispatched everything and waits for the
// user again (the toolkit takes the hourglass away there).
void SetIdleHook(std::function<void()> hook);

// Keeps `w` the owner of new windows while the object lives (boxes that are
// shown while an action runs, without a loop of their own).
class ModalScope {
 public:
  explicit ModalScope(HWND w);
  ~ModalScope();
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  HWND owner_ = nullptr;
  bool owner_was_enabled_ = false;
};

// Dispatches one message the way the modal loops do (dialog keys first).
void DispatchOne(MSG& msg);

// The pixel size of text in `font` (several lines when it holds CR LF).
SIZE TextExtent(HWND w, HFONT font, const std::wstring& text);

}  // namespace dbs::ui::win32
