/*
 * Holds the program-wide toolkit pointer and forwards each box operation to whichever toolkit is
 * current, after converting its arguments to text through Shown.
 */
#include "ui/toolkit.h"

#include "ui/console/console_toolkit.h"
#include "ui/value_text.h"

namespace dbs::ui {

namespace {
Toolkit* g_toolkit = nullptr;

Toolkit& DefaultToolkit() {
  // Built on first use and kept for the program's life, so GetToolkit has a toolkit to return even
  // before SetToolkit is called.
  static ConsoleToolkit console;
  return console;
}
}  // namespace

Toolkit* SetToolkit(Toolkit* toolkit) {
  // Returning the previous pointer lets ScopedToolkit reinstall it; nullptr there falls back to
  // the console toolkit.
  Toolkit* prev = g_toolkit;
  g_toolkit = toolkit;
  return prev;
}

Toolkit& GetToolkit() { return g_toolkit ? *g_toolkit : DefaultToolkit(); }

// Non-text values become their ValueText form; e.g. MSGINFO(42) passes through Value::Integer and
// then this constructor.
Shown::Shown(const Value& v) : text_(ValueText(v)) {}

void MSGALERT(const Shown& text, const Shown& caption) {
  GetToolkit().MessageBox(BoxKind::kAlert, text.str(), caption.str());
}

void NMSGBOX(const Shown& text, const Shown& caption) {
  GetToolkit().MessageBox(BoxKind::kNMsgBox, text.str(), caption.str());
}

void MSGINFO(const Shown& text, const Shown& caption) {
  GetToolkit().MessageBox(BoxKind::kInfo, text.str(), caption.str());
}

void MSGSTOP(const Shown& text, const Shown& caption) {
  GetToolkit().MessageBox(BoxKind::kStop, text.str(), caption.str());
}

bool MSGYESNO(const Shown& text, const Shown& caption) { return GetToolkit().YesNo(text.str(), caption.str()); }

void MSGWAIT(const Shown& text, const Shown& caption, double seconds) {
  GetToolkit().Wait(text.str(), caption.str(), seconds);
}

void MSGRUN(const Shown& text, const Shown& caption, const std::function<void()>& action) {
  GetToolkit().Run(text.str(), caption.str(), action);
}

bool MSGMETER(const MeterAction& action, const Shown& text, const Shown& caption) {
  return GetToolkit().Progress(action, text.str(), caption.str());
}

void CURSORWAIT() { GetToolkit().CursorWait(); }

void SYSREFRESH() { GetToolkit().SysRefresh(); }

}  // namespace dbs::ui
