#include "errors/error_sys.h"

#include <algorithm>
#include <optional>

#include "engine/cdx/cdx_fatal.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "errors/error_report.h"
#include "errors/error_text.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace dbs {

namespace {

ErrorSysOptions& Options() {
  static ErrorSysOptions o;
  return o;
}

std::optional<uint64_t> g_start_ms;
// Reports being built or shown; a second entry while one runs ends the program.
int g_reporting = 0;
// An unrecoverable index failure has been reported: the program is ending,
// and what fails while it closes shows no further box.
bool g_unrecoverable = false;
// The line of ERRORDIALOG being run, for the guard's stop box.
int g_line = 0;
#define DBS_STEP() (g_line = __LINE__)

class DialogHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord& e) override { return ERRORDIALOG(e); }
};
DialogHandler g_dialog_handler;

// Replaces the handler while a report is built and shown: any error there
// shows a stop box and ends the program.
class GuardHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord& e) override {
    ui::MSGSTOP(ERRORMESSAGE(e) + " von Errorsys, Zeile :" + errtext::Num(g_line, 3));
    EndProgramAfterError();
  }
};
GuardHandler g_guard;

// Lets everything fail quietly while the program closes its tables on the
// way out.
class QuietHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord&) override { return ErrorAnswer::Default(); }
};

// One report in progress: the guard is installed for its duration and the
// previous handler put back at its end, however it ends.
class ReportScope {
 public:
  ReportScope() : prev_(SetErrorHandler(&g_guard)) { ++g_reporting; }
  ~ReportScope() {
    --g_reporting;
    SetErrorHandler(prev_);
  }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;

 private:
  ErrorHandler* prev_;
};

uint64_t StartMillis() {
  if (!g_start_ms) g_start_ms = platform::Env::Default()->NowMillis();
  return *g_start_ms;
}

ReportInput Gather(std::vector<ProcInfo> stack) {
  ReportInput in;
  const ErrorSysOptions& o = Options();
  in.facts = o.probe ? o.probe() : ProbeSystem();
  uint64_t now = platform::Env::Default()->NowMillis();
  uint64_t start = StartMillis();
  in.elapsed_ms = now >= start ? now - start : 0;
  in.stack = std::move(stack);
  ui::Toolkit& tk = ui::GetToolkit();
  for (const std::string& t : tk.TopLevelWindowTitles())
    if (std::find(in.windows.begin(), in.windows.end(), t) == in.windows.end()) in.windows.push_back(t);
  in.free_system = tk.FreeResourcePercent(ui::ResourceKind::kSystem);
  in.free_gdi = tk.FreeResourcePercent(ui::ResourceKind::kGdi);
  in.free_user = tk.FreeResourcePercent(ui::ResourceKind::kUser);
  return in;
}

std::string LogDirectory() {
  const std::string& d = Options().log_directory;
  return d.empty() ? platform::ProgramDirectory() : d;
}

// Writes the report of `e` to the next error log; the log's path, or ""
// when none could be chosen.
std::string WriteReport(const ErrorRecord& e) {
  DBS_STEP();
  std::vector<ProcInfo> stack = CallStack();
  ReportInput in = Gather(stack);
  DBS_STEP();
  std::vector<std::string> lines = ReportLines(e, in);
  DBS_STEP();
  std::string path = ChooseLogFile(LogDirectory());
  // A log that cannot be written is given up; the box is shown all the same.
  DBS_STEP();
  WriteLogFile(path, LogFileBytes(lines));
  return path;
}

// An unrecoverable failure of an index file (Unrecoverable, engine/cdx):
// the report goes to the next error log like any other error's, and the stop
// box names the failed check, the file and the way to mend it. The engine
// ends the program when this returns.
void ReportUnrecoverable(const cdx::UnrecoverableError& u) {
  // A failure while the first one is reported, or while the program
  // closes after it: the program just ends.
  if (g_unrecoverable) return;
  g_unrecoverable = true;
  ErrorRecord e;
  e.gen_code = gen::kCorruption;
  e.sub_code = static_cast<int>(u.number);
  e.subsystem = "DBFCDX";
  e.description = u.text;
  e.file_name = u.file;
  std::string log;
  {
    ReportScope scope;
    log = WriteReport(e);
  }
  ui::MSGSTOP(UnrecoverableText(u, log), u.title);
}

}  // namespace

std::string UnrecoverableText(const cdx::UnrecoverableError& u, const std::string& log_path) {
  std::string t = u.text + "\r\n\r\n";
  if (platform::EqualsIgnoreCase(platform::Extension(u.file), ".cdx")) {
    t += "Die Indexdatei\r\n" + platform::DisplayPath(u.file) +
         "\r\nist besch\xE4" "digt. \"Index Aufbau\" baut sie neu auf.\r\n\r\n";
  } else if (!u.file.empty()) {
    t += "Datei : " + platform::DisplayPath(u.file) + "\r\n\r\n";
  }
  if (!log_path.empty()) t += "Der Fehler steht in " + platform::BaseName(log_path) + ".\r\n";
  t += "Das Programm wird beendet.";
  return t;
}

void SetErrorSysOptions(ErrorSysOptions options) { Options() = std::move(options); }
const ErrorSysOptions& GetErrorSysOptions() { return Options(); }

void ERRORSYS() {
  g_start_ms = platform::Env::Default()->NowMillis();
  g_unrecoverable = false;
  SetErrorHandler(&g_dialog_handler);
  cdx::SetUnrecoverableHook(ReportUnrecoverable);
}

void ERRORLINK() {}

ErrorHandler* ErrorDialogHandler() { return &g_dialog_handler; }

void EndProgramAfterError() {
  static QuietHandler quiet;
  struct Restore {
    ErrorHandler* prev;
    ~Restore() { SetErrorHandler(prev); }
  } restore{SetErrorHandler(&quiet)};
  GetSettings().quitting = true;
  DBCLOSEALL();
  ui::GetToolkit().PostQuit();
  platform::TerminateProgram(1);
}

ui::ErrorDialogSpec BuildErrorDialogSpec(const ErrorRecord& e, const std::string& log_path,
                                         const std::vector<std::string>& stack_lines) {
  using ui::ButtonSlot;
  using ui::ErrorChoice;
  ui::ErrorDialogSpec s;
  s.caption = "Zek32  Fehlermeldungen";
  s.width = 400;
  s.height = 410;
  s.bitmap = "Ende_5";
  s.message = "   Fehler Beschreibung : " + ERRORMESSAGE(e) + "\r\n";
  s.log_button_caption = platform::BaseName(log_path) + " - Datei \xF6" "ffnen";
  s.log_path = log_path;
  s.stack_label = "&Stack Liste :";
  s.stack_lines = stack_lines;
  const ui::ErrorDialogButton cancel{"&Abbruch", ErrorChoice::kNone, ButtonSlot::kMiddle, false};
  const ui::ErrorDialogButton retry{"&neuer Versuch", ErrorChoice::kRetry, ButtonSlot::kRight, false};
  const ui::ErrorDialogButton keep{"&alter Zustand", ErrorChoice::kDefault, ButtonSlot::kRight, false};
  if (e.can_retry && e.can_default) {
    s.buttons = {retry, cancel, keep};
    s.buttons[0].slot = ButtonSlot::kLeft;
    s.buttons[1].is_default = true;
  } else if (e.can_retry || e.can_default) {
    s.buttons = {cancel, e.can_retry ? retry : keep};
    s.buttons[1].is_default = true;
  } else {
    s.buttons = {cancel};
    s.buttons[0].is_default = true;
  }
  s.footer = {"Schicken Sie uns bitte die : < FEHLER_1.log bis 10  >  DATEIEN ", Options().support_line,
              "um den / die aufgetretenen Fehler  zu beheben !!!"};
  return s;
}

ErrorAnswer ERRORDIALOG(const ErrorRecord& e) {
  // Silent answers.
  if (e.gen_code == gen::kZeroDiv) return ErrorAnswer::Substitute(Value::Integer(0));
  if (e.gen_code == gen::kOpen && e.can_default &&
      (e.os_code == platform::oserr::kSharingViolation || e.os_code == platform::oserr::kAccessDenied)) {
    NETERR(true);
    return ErrorAnswer::Default();
  }
  if (e.gen_code == gen::kAppendLock && e.can_default) {
    NETERR(true);
    return ErrorAnswer::Default();
  }

  // Entered again from within a report of its own.
  if (g_reporting > 0) EndProgramAfterError();

  ReportScope scope;
  std::string path = WriteReport(e);
  DBS_STEP();
  ui::ErrorDialogSpec spec = BuildErrorDialogSpec(e, path, StackLines(CallStack()));
  ui::Toolkit& tk = ui::GetToolkit();
  DBS_STEP();
  ui::ErrorChoice choice = tk.ShowErrorDialog(spec);
  DBS_STEP();
  // A retry needs a running user interface to come back to.
  if (choice == ui::ErrorChoice::kNone || (choice == ui::ErrorChoice::kRetry && !tk.EventLoopRunning()))
    EndProgramAfterError();
  return choice == ui::ErrorChoice::kRetry ? ErrorAnswer::Retry() : ErrorAnswer::Default();
}

}  // namespace dbs
