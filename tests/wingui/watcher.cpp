/*
 * Runs a step function from a thread timer until the step reports it is done. Each tick finds its
 * Watcher in a process-wide map keyed by timer id, which the constructor fills and the destructor
 * empties. A step that has not succeeded within the limit ends the process.
 */
#include "tests/wingui/watcher.h"

#include <cstdio>
#include <map>

#include "tests/wingui/windows_found.h"

namespace dbs::test {

namespace {
std::map<UINT_PTR, Watcher*>& Watchers() {
  static std::map<UINT_PTR, Watcher*> m;
  return m;
}
}  // namespace

Watcher::Watcher(std::function<bool()> step, unsigned limit_ms)
    : step_(std::move(step)), limit_ms_(limit_ms), start_(::GetTickCount64()) {
  timer_ = ::SetTimer(nullptr, 0, 10, &Watcher::Tick);
  Watchers()[timer_] = this;
}

Watcher::~Watcher() {
  ::KillTimer(nullptr, timer_);
  Watchers().erase(timer_);
}

void CALLBACK Watcher::Tick(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Watchers().find(id);
  if (it == Watchers().end()) return;
  Watcher* w = it->second;
  // in_step_ keeps a step that itself runs a message loop, such as a modal box, from being
  // re-entered by later ticks.
  if (w->done_ || w->in_step_) return;
  w->in_step_ = true;
  w->done_ = w->step_();
  w->in_step_ = false;
  // The time limit is checked only after a step has returned false; when exceeded, the process
  // ends with exit code 3.
  if (!w->done_ && ::GetTickCount64() - w->start_ > w->limit_ms_) {
    std::fprintf(stderr, "watcher: the expected window did not come within %u ms\n", w->limit_ms_);
    std::fflush(stderr);
    ::ExitProcess(3);
  }
}

void Press(HWND button) {
  ::PostMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

HWND ThreadWindow(const std::wstring& caption) {
  for (HWND w : VisibleWindows(0, ::GetCurrentThreadId()))
    if (TextOf(w) == caption) return w;
  return nullptr;
}

}  // namespace dbs::test
