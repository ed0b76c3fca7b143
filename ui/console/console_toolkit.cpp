/*
 * Writes every message, question, wait, progress and error box as plain lines on `options_.out`.
 * Each text first passes through ForTerminal, which turns CR LF and lone CR into line feeds and
 * converts Windows-1252 to UTF-8. Write is the common sink for all boxes. Questions and the error
 * dialog are answered from ConsoleOptions rather than from input. ConsoleMeter serves as meter,
 * text line and box in one object, so Progress hands the same instance to all three parameters of
 * the action.
 */
#include "ui/console/console_toolkit.h"

#include "platform/cp1252.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace dbs::ui {

namespace {

// CR LF and lone CR become line feeds for the terminal.
std::string ForTerminal(const std::string& cp1252) {
  std::string s;
  for (size_t i = 0; i < cp1252.size(); ++i) {
    if (cp1252[i] == '\r') {
      s += '\n';
      // A CR followed by LF yields one line feed, so "a\r\nb" and "a\rb" both become "a\nb".
      if (i + 1 < cp1252.size() && cp1252[i + 1] == '\n') ++i;
    } else {
      s += cp1252[i];
    }
  }
  return platform::Cp1252ToUtf8(s);
}

// The meter, text line and box of a progress box on the terminal.
struct ConsoleMeter final : Meter, TextLine, ProgressBox {
  explicit ConsoleMeter(std::FILE* out) : out_(out) {}
  void SetTotal(double total) override { total_ = total; }
  double Total() const override { return total_; }
  void Set(double position) override { pos_ = position; }
  double Position() const override { return pos_; }
  void Refresh() override {}
  void SetText(const std::string& text) override {
    // Only a changed text is printed, so an action that sets the same status line on every step
    // writes it once.
    if (text != text_) std::fprintf(out_, "  %s\n", ForTerminal(text).c_str());
    text_ = text;
  }
  std::string Text() const override { return text_; }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }

  std::FILE* out_;
  double total_ = 0;
  double pos_ = 0;
  std::string text_;
  std::string caption_;
};

}  // namespace

// An empty caption prints the text alone; otherwise "caption: text". Flushing makes each box
// appear at once even when `out` is a buffered file.
void ConsoleToolkit::Write(const std::string& caption, const std::string& text) {
  if (caption.empty())
    std::fprintf(options_.out, "%s\n", ForTerminal(text).c_str());
  else
    std::fprintf(options_.out, "%s: %s\n", ForTerminal(caption).c_str(), ForTerminal(text).c_str());
  std::fflush(options_.out);
}

void ConsoleToolkit::MessageBox(BoxKind /*kind*/, const std::string& text, const std::string& caption) {
  Write(caption, text);
}

bool ConsoleToolkit::YesNo(const std::string& text, const std::string& caption) {
  Write(caption, text);
  // The answer is echoed ("Ja" or "Nein") so the log shows which way the question went.
  std::fprintf(options_.out, "  -> %s\n", options_.assume_yes ? "Ja" : "Nein");
  return options_.assume_yes;
}

// The duration is ignored: nothing pauses, the text is only written.
void ConsoleToolkit::Wait(const std::string& text, const std::string& caption, double /*seconds*/) {
  Write(caption, text);
}

void ConsoleToolkit::Run(const std::string& text, const std::string& caption, const std::function<void()>& action) {
  Write(caption, text);
  // `title` is declared before `shown` and `shown` is given its address, so the string outlives
  // the registration.
  std::string title = caption;
  ShownWindow shown(*this, &title);
  if (action) action();
}

bool ConsoleToolkit::Progress(const MeterAction& action, const std::string& text, const std::string& caption) {
  Write(caption, text);
  ConsoleMeter m(options_.out);
  m.caption_ = caption;
  // Seeding `text_` with the text Write has just printed stops a first SetText with the same text
  // from printing it a second time.
  m.text_ = text;
  ShownWindow shown(*this, &m.caption_);
  bool end = false;
  if (action) action(m, m, m, end);
  // Stays false when there is no action or the action never sets `end`.
  return end;
}

ErrorChoice ConsoleToolkit::ShowErrorDialog(const ErrorDialogSpec& spec) {
  Write(spec.caption, spec.message);
  for (const std::string& line : spec.stack_lines) std::fprintf(options_.out, "  %s\n", ForTerminal(line).c_str());
  if (!spec.log_path.empty()) std::fprintf(options_.out, "  Log: %s\n", ForTerminal(spec.log_path).c_str());
  // The first button whose choice equals the configured answer is taken. If no button matches,
  // including when `error_choice` is kNone, the result is kNone.
  for (const ErrorDialogButton& b : spec.buttons) {
    if (b.choice == options_.error_choice) {
      std::fprintf(options_.out, "  -> %s\n", ForTerminal(b.caption).c_str());
      return b.choice;
    }
  }
  return ErrorChoice::kNone;
}

void ConsoleToolkit::OpenTextFile(const std::string& path) {
  // When no viewer can be started, the path is printed so the user can open the file by hand.
  if (!platform::StartTextViewer(path)) std::fprintf(options_.out, "%s\n", ForTerminal(path).c_str());
}

int ConsoleToolkit::FreeResourcePercent(ResourceKind kind) {
  // A terminal program holds no window resources, so those are all free.
  if (kind != ResourceKind::kSystem) return 100;
  // An unreadable memory figure counts as 0 percent free.
  return platform::FreeMemoryPercent().value_or(0);
}

}  // namespace dbs::ui
