// Answers the boxes and dialogs a test opens on its own thread: a thread
// timer calls a step function every few milliseconds while any message loop
// of the thread dispatches (the modal loops of boxes and dialogs do), until
// the function reports that it is done. A test that waits too long for a
// window is ended with a message instead of hanging.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace dbs::test {

class Watcher {
 public:
  // `step` returns true when it has done its work; `limit_ms` bounds the
  // whole wait.
  explicit Watcher(std::function<bool()> step, unsigned limit_ms = 30000);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  bool done() const { return done_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD);
  std::function<bool()> step_;
  unsigned limit_ms_;
  ULONGLONG start_;
  UINT_PTR timer_ = 0;
  bool done_ = false;
  bool in_step_ = false;
};

// Presses `button` the way a click does: its parent gets BN_CLICKED, through
// the message queue.
void Press(HWND button);
// The visible top-level window of this thread with caption `caption`.
HWND ThreadWindow(const std::wstring& caption);

}  // namespace dbs::test
