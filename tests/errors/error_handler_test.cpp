// The error handler's answers: the silent cases, the dialog's buttons and
// texts, what each choice does, the end of the program, re-entry and errors
// inside a report.
#include <gtest/gtest.h>

#include "errors/error_text.h"
#include "errors/proc_frame.h"
#include "tests/errors/error_fixture.h"

namespace dbs::test {
namespace {

using ui::ButtonSlot;
using ui::ErrorChoice;

// Builds a DBFCDX error on a fixed table path with the generic description for `gen`, so each test
// varies only the codes and the retry/default permissions; `operation` and `can_substitute` keep
// their defaults.
ErrorRecord Record(int gen, int sub, int os, bool retry, bool def) {
  ErrorRecord e;
  e.gen_code = gen;
  e.sub_code = sub;
  e.os_code = os;
  e.subsystem = "DBFCDX";
  e.description = GenericDescription(gen);
  e.file_name = "/data/KUNDEN.DBF";
  e.can_retry = retry;
  e.can_default = def;
  return e;
}

// ---------------------------------------------------------------- silent answers

TEST_F(ErrorSysTest, DivisionByZeroYieldsZeroWithoutDialog) {
  // A division by zero that allows substitution gets 0 written into `result` and a false return,
  // with no dialog and no log file; starting `result` at 99 shows that it really was overwritten.
  ErrorRecord e;
  e.gen_code = gen::kZeroDiv;
  e.sub_code = 1340;
  e.subsystem = "BASE";
  e.operation = "/";
  e.can_substitute = true;
  Value result = Value::Integer(99);
  EXPECT_FALSE(Raise(e, &result));
  EXPECT_EQ(result, Value::Integer(0));
  EXPECT_TRUE(tk_.error_dialogs().empty());
  EXPECT_FALSE(FileExists(Log(1)));
}

// Silent only when a default is allowed and the pair is an open error with OS code 32 or 5, or an
// append-lock error with OS code 0 or 33. For example {kOpen, 2, true, false} and {kLock, 33,
// true, false} go to the dialog, which the case answers with retry.
TEST_F(ErrorSysTest, AnotherUsersLockSetsTheNetworkFlagSilently) {
  struct Case {
    int gen, os;
    bool def;
    bool silent;
  } cases[] = {
      {gen::kOpen, 32, true, true},         {gen::kOpen, 5, true, true},
      {gen::kOpen, 2, true, false},         {gen::kOpen, 32, false, false},
      {gen::kAppendLock, 0, true, true},    {gen::kAppendLock, 33, true, true},
      {gen::kAppendLock, 0, false, false},  {gen::kLock, 33, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gen) + "/" + std::to_string(c.os) + (c.def ? " default" : ""));
    // Clears the flag before each case so that a silent case cannot leave it set for the next one.
    NETERR(false);
    tk_.ClearRecords();
    // Only dialog cases get a scripted answer, so ExpectScriptDone below fails both when a silent
    // case shows a dialog and when a dialog case never consumes its answer.
    if (!c.silent) tk_.AnswerErrorDialog({ErrorChoice::kRetry, false, nullptr});
    // With the message loop running, a retry answer comes back as kRetry instead of ending the
    // program (see EndingTheProgramFromTheDialog).
    tk_.SetMainLoopRunning(true);
    ErrorRecord e = Record(c.gen, 1001, c.os, true, c.def);
    ErrorAnswer a = ERRORDIALOG(e);
    EXPECT_EQ(NETERR(), c.silent);
    EXPECT_EQ(tk_.error_dialogs().size(), c.silent ? 0u : 1u);
    EXPECT_EQ(a.kind, c.silent ? ErrorAnswer::Kind::kDefault : ErrorAnswer::Kind::kRetry);
    ExpectScriptDone(tk_);
  }
}

// A table another program holds exclusively: the engine's open error goes
// through the handler, which only sets the flag.
TEST_F(ErrorSysTest, RefusedOpenThroughTheEngineShowsNoDialog) {
  std::string t = data_.File("KUNDEN.DBF");
  ASSERT_TRUE(DBCREATE(t, std::vector<FieldSpec>{{"NAME", "C", 10, 0}}, "DBF"));
  // Every open of KUNDEN now fails with a sharing violation, so the engine raises its open error
  // and DBUSEAREA returns false, leaving the area unused.
  env_.FailAlwaysFor(platform::FaultOp::kOpen, "KUNDEN", platform::oserr::kSharingViolation);
  EXPECT_FALSE(DBUSEAREA(false, "DBF", t, "", false));
  EXPECT_TRUE(NETERR());
  EXPECT_FALSE(USED());
  EXPECT_TRUE(tk_.error_dialogs().empty());
  EXPECT_TRUE(tk_.boxes().empty());
}

// ---------------------------------------------------------------- the dialog

TEST_F(ErrorSysTest, ButtonRules) {
  // The cancel button always sits in the middle slot. With both retry and default, retry goes
  // left, default goes right and cancel is the default button. With only one of them, that one
  // takes the right slot and becomes the default button.
  struct Case {
    bool retry, def;
    std::vector<std::string> captions;
    std::vector<ButtonSlot> slots;
    std::string default_button;
  } cases[] = {
      {false, false, {"&Abbruch"}, {ButtonSlot::kMiddle}, "&Abbruch"},
      {true, true, {"&neuer Versuch", "&Abbruch", "&alter Zustand"},
       {ButtonSlot::kLeft, ButtonSlot::kMiddle, ButtonSlot::kRight}, "&Abbruch"},
      {true, false, {"&Abbruch", "&neuer Versuch"}, {ButtonSlot::kMiddle, ButtonSlot::kRight}, "&neuer Versuch"},
      {false, true, {"&Abbruch", "&alter Zustand"}, {ButtonSlot::kMiddle, ButtonSlot::kRight}, "&alter Zustand"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.retry ? "retry " : "") + (c.def ? "default" : ""));
    ui::ErrorDialogSpec s = BuildErrorDialogSpec(Record(gen::kRead, 1010, 0, c.retry, c.def), "/x/FEHLER_2.log", {});
    std::vector<std::string> captions;
    std::vector<ButtonSlot> slots;
    std::vector<std::string> defaults;
    for (const auto& b : s.buttons) {
      captions.push_back(b.caption);
      slots.push_back(b.slot);
      if (b.is_default) defaults.push_back(b.caption);
      // Every button has the same 50 x 11 size, whatever the case.
      EXPECT_EQ(b.width, 50);
      EXPECT_EQ(b.height, 11);
      // Each button's choice is derived from its caption: cancel gives kNone, retry gives kRetry
      // and the old-state button gives kDefault.
      ErrorChoice want = b.caption == "&Abbruch"         ? ErrorChoice::kNone
                         : b.caption == "&neuer Versuch" ? ErrorChoice::kRetry
                                                         : ErrorChoice::kDefault;
      EXPECT_EQ(b.choice, want);
    }
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(slots, c.slots);
    // Exactly one button per case is marked as the default.
    EXPECT_EQ(defaults, std::vector<std::string>{c.default_button});
  }
}

TEST_F(ErrorSysTest, DialogTextsAndStackList) {
  // Each ProcFrame is on the call stack for its own scope. The stack list shows the innermost
  // frame first, with the module's directory stripped ("access/net_open.cpp" becomes
  // "net_open.cpp").
  ProcFrame main_frame("app/main.cpp", 40, "MAIN");
  ProcFrame use_frame("access/net_open.cpp", 77, "NET_USE");
  // Unlike the other scripted answers this one passes true; the opened_files check below expects
  // the log to have been opened.
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, true, nullptr});
  ErrorRecord e = Record(gen::kCorruption, 1012, 0, false, true);
  EXPECT_EQ(ERRORDIALOG(e).kind, ErrorAnswer::Kind::kDefault);
  ASSERT_EQ(tk_.error_dialogs().size(), 1u);
  const ui::ErrorDialogSpec& s = tk_.error_dialogs()[0];
  EXPECT_EQ(s.caption, "Zek32  Fehlermeldungen");
  EXPECT_EQ(s.width, 400);
  EXPECT_EQ(s.height, 410);
  EXPECT_EQ(s.bitmap, "Ende_5");
  // With os_code 0 the message takes the "Error subsystem/subcode" form with no DOS prefix,
  // followed by the file name and a CRLF.
  EXPECT_EQ(s.message, "   Fehler Beschreibung : Error DBFCDX/1012  Corruption detected: /data/KUNDEN.DBF\r\n");
  // The fixture starts with no log files, so this first report names FEHLER_1.log.
  EXPECT_EQ(s.log_button_caption, W("FEHLER_1.log - Datei öffnen"));
  EXPECT_EQ(s.log_path, Log(1));
  EXPECT_EQ(s.stack_label, "&Stack Liste :");
  EXPECT_EQ(s.stack_lines, (std::vector<std::string>{"   Aufruf von : net_open.cpp => NET_USE(77)",
                                                      "   Aufruf von : main.cpp => MAIN(40)"}));
  EXPECT_EQ(s.footer, (std::vector<std::string>{"Schicken Sie uns bitte die : < FEHLER_1.log bis 10  >  DATEIEN ",
                                                "Fax: 01234 / 56789   E-Mail: support@example.org",
                                                "um den / die aufgetretenen Fehler  zu beheben !!!"}));
  // The log-file button opens the log just written.
  EXPECT_EQ(tk_.opened_files(), std::vector<std::string>{Log(1)});
  EXPECT_TRUE(FileExists(Log(1)));
}

TEST_F(ErrorSysTest, OldStateLetsTheProgramGoOnAndTheNextErrorShowsTheDialogAgain) {
  // Two answers are queued for the two failing opens below. After each error the dialog handler is
  // still installed, and each error writes its own log: 1, then 2.
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  // Two opens of missing tables, each answered with the old state.
  EXPECT_FALSE(DBUSEAREA(true, "DBF", data_.File("MISSING.DBF")));
  EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
  EXPECT_FALSE(DBUSEAREA(true, "DBF", data_.File("MISSING2.DBF")));
  ASSERT_EQ(tk_.error_dialogs().size(), 2u);
  // The missing file gives OS error 2, so the message carries the DOS prefix with subsystem DBF
  // and subcode 1001.
  EXPECT_NE(tk_.error_dialogs()[1].message.find("(DOS Error 2) DBF/1001  Open error: "), std::string::npos);
  EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
  EXPECT_TRUE(FileExists(Log(1)));
  EXPECT_TRUE(FileExists(Log(2)));
  ExpectScriptDone(tk_);
}

TEST_F(ErrorSysTest, RetryRepeatsTheFailingStep) {
  std::string t = data_.File("T.DBF");
  ASSERT_TRUE(DBCREATE(t, std::vector<FieldSpec>{{"NAME", "C", 10, 0}}, "DBF"));
  // Only the first open fails. Answering retry makes the engine repeat the open, and that second
  // attempt succeeds after exactly one dialog.
  env_.FailNth(platform::FaultOp::kOpen, 1, platform::oserr::kGeneric);
  tk_.SetMainLoopRunning(true);
  tk_.AnswerErrorDialog({ErrorChoice::kRetry, false, nullptr});
  EXPECT_TRUE(DBUSEAREA(false, "DBF", t));
  EXPECT_EQ(tk_.error_dialogs().size(), 1u);
  ExpectScriptDone(tk_);
}

// ExitCodeOf returns 1 when the program was ended and -1 when the call returned. Cancel always
// ends the program, retry ends it only when no message loop runs, and old state without a loop
// carries on.
TEST_F(ErrorSysTest, EndingTheProgramFromTheDialog) {
  struct Case {
    const char* name;
    bool retry, def;
    ErrorChoice choice;
    bool loop;
    bool ends;
  } cases[] = {
      {"only Abbruch", false, false, ErrorChoice::kNone, true, true},
      {"Abbruch with options", true, true, ErrorChoice::kNone, true, true},
      {"retry without a message loop", true, true, ErrorChoice::kRetry, false, true},
      {"retry inside the message loop", true, true, ErrorChoice::kRetry, true, false},
      {"old state without a message loop", true, true, ErrorChoice::kDefault, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string t = data_.File("T.DBF");
    ASSERT_TRUE(DBCREATE(t, std::vector<FieldSpec>{{"NAME", "C", 10, 0}}, "DBF"));
    ASSERT_TRUE(DBUSEAREA(false, "DBF", t));
    // A fresh scripted toolkit per case keeps quit_posted and queued answers from carrying over to
    // the next case; ScopedToolkit installs it for this iteration only.
    ui::ScriptedToolkit tk;
    ui::ScopedToolkit use(&tk);
    tk.SetMainLoopRunning(c.loop);
    tk.AnswerErrorDialog({c.choice, false, nullptr});
    ErrorRecord e = Record(gen::kWrite, 1011, 29, c.retry, c.def);
    int code = ExitCodeOf([&] { ERRORDIALOG(e); });
    EXPECT_EQ(code, c.ends ? 1 : -1);
    EXPECT_EQ(tk.quit_posted(), c.ends);
    // Ending the program closes every table, so the area is in use exactly when the program went
    // on.
    EXPECT_EQ(USED(), !c.ends) << "ending closes every table";
    EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
    // Per-case cleanup: closes the table, resets the settings and sets the date format back to
    // DD.MM.YYYY, so each case starts like the first.
    DBCLOSEALL();
    ResetSettings();
    GetSettings().date_format = "DD.MM.YYYY";
  }
}

TEST_F(ErrorSysTest, ReentryFromWithinAReportEndsTheProgram) {
  ErrorRecord inner = Record(gen::kRead, 1010, 0, true, true);
  // The answer's callback runs while the dialog is shown and raises a second error straight into
  // the handler. That nested report ends the program with code 1 and posts quit, with a single
  // dialog and no stop box.
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, [&] { ErrorDialogHandler()->Handle(inner); }});
  ErrorRecord e = Record(gen::kWrite, 1011, 0, true, true);
  EXPECT_EQ(ExitCodeOf([&] { ERRORDIALOG(e); }), 1);
  EXPECT_EQ(tk_.error_dialogs().size(), 1u);
  EXPECT_TRUE(tk_.BoxesOf(ui::BoxKind::kStop).empty());
  EXPECT_TRUE(tk_.quit_posted());
  EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
  // The next error is reported normally again.
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  EXPECT_EQ(ERRORDIALOG(e).kind, ErrorAnswer::Kind::kDefault);
}

TEST_F(ErrorSysTest, AnErrorInsideTheReportShowsTheGuardsStopBox) {
  // While the dialog is shown, the program touches a work area without a table.
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, [] { DBSKIP(1); }});
  ErrorRecord e = Record(gen::kWrite, 1011, 0, true, true);
  EXPECT_EQ(ExitCodeOf([&] { ERRORDIALOG(e); }), 1);
  auto stops = tk_.BoxesOf(ui::BoxKind::kStop);
  ASSERT_EQ(stops.size(), 1u);
  const std::string& text = stops[0].text;
  // The box text is this head followed by exactly three characters holding a positive line number.
  const std::string head = "Error DBCMD/2001  Workarea not in use: DBSKIP von Errorsys, Zeile :";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.size(), head.size() + 3);
  EXPECT_GT(std::stoi(text.substr(head.size())), 0);
  EXPECT_EQ(stops[0].caption, "Stop");
  EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
}

TEST_F(ErrorSysTest, ALogThatCannotBeWrittenStillShowsTheDialog) {
  // Every write to a file whose name contains "FEHLER_" fails with disk full. The dialog still
  // appears and shows the log path it tried to write, and Injected confirms that the fault was
  // hit.
  env_.FailAlwaysFor(platform::FaultOp::kWrite, "FEHLER_", platform::oserr::kDiskFull);
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  ErrorRecord e = Record(gen::kWrite, 1011, 0, false, true);
  EXPECT_EQ(ERRORDIALOG(e).kind, ErrorAnswer::Kind::kDefault);
  ASSERT_EQ(tk_.error_dialogs().size(), 1u);
  EXPECT_EQ(tk_.error_dialogs()[0].log_path, Log(1));
  EXPECT_GT(env_.Injected(), 0);
}

// ---------------------------------------------------------------- log rotation

TEST_F(ErrorSysTest, LogRotation) {
  // With logs 1 to 3 present, the next report goes to log 4 and leaves the older files as they
  // were.
  for (int n = 1; n <= 3; ++n) WriteFileBytes(Log(n), "old " + std::to_string(n));
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  ErrorRecord e = Record(gen::kWrite, 1011, 0, false, true);
  ERRORDIALOG(e);
  EXPECT_TRUE(FileExists(Log(4)));
  EXPECT_EQ(ReadFileBytes(Log(2)), "old 2");
  EXPECT_EQ(tk_.error_dialogs().back().log_button_caption, W("FEHLER_4.log - Datei öffnen"));

  // Once logs 1 to 10 all exist, numbering wraps: the report rewrites log 1, starting with the
  // "Anwendung" header line, and logs 2 to 10 are removed.
  for (int n = 5; n <= 10; ++n) WriteFileBytes(Log(n), "old " + std::to_string(n));
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  ERRORDIALOG(e);
  EXPECT_EQ(tk_.error_dialogs().back().log_button_caption, W("FEHLER_1.log - Datei öffnen"));
  EXPECT_EQ(tk_.error_dialogs().back().log_path, Log(1));
  ASSERT_TRUE(FileExists(Log(1)));
  EXPECT_EQ(ReadFileBytes(Log(1)).substr(0, 11), "Anwendung\r\n");
  for (int n = 2; n <= 10; ++n) EXPECT_FALSE(FileExists(Log(n))) << n;
}

// ---------------------------------------------------------------- texts

TEST(ErrorTextTest, ErrorMessage) {
  ErrorRecord e;
  e.gen_code = gen::kOpen;
  e.sub_code = 1001;
  e.os_code = 32;
  e.subsystem = "DBFCDX";
  e.description = "Open error";
  e.file_name = "C:\\DATEN\\KUNDEN.DBF";
  EXPECT_EQ(ERRORMESSAGE(e), "(DOS Error 32) DBFCDX/1001  Open error: C:\\DATEN\\KUNDEN.DBF");
  e.severity = 3;
  EXPECT_EQ(ERRORMESSAGE(e), "(DOS Error 32) DBFCDX/1001  Open error: C:\\DATEN\\KUNDEN.DBF");
  e.os_code = 0;
  EXPECT_EQ(ERRORMESSAGE(e), "Error DBFCDX/1001  Open error: C:\\DATEN\\KUNDEN.DBF");
  e.severity = 1;
  e.file_name.clear();
  e.operation = "DBUSEAREA";
  e.subsystem.clear();
  EXPECT_EQ(ERRORMESSAGE(e), "Warning ?\?\?/1001  Open error: DBUSEAREA");
  e.operation.clear();
  EXPECT_EQ(ERRORMESSAGE(e), "Warning ?\?\?/1001  Open error");
}

TEST(ErrorTextTest, ValueTextsAndNumberLayouts) {
  // CGETINFO quotes strings, shows arrays as "Len:" with the count right-aligned in five columns,
  // and shows logicals as .T.; nil gives an empty string.
  EXPECT_EQ(CGETINFO(Value::Char("abc")), "\"abc\"");
  EXPECT_EQ(CGETINFO(Value::Array({Value::Nil(), Value::Nil()})), "Len:    2");
  EXPECT_EQ(CGETINFO(Value::Integer(3)), "3");
  EXPECT_EQ(CGETINFO(Value::Logical(true)), ".T.");
  EXPECT_EQ(CGETINFO(Value::Nil()), "");
  // BytesPicture groups thousands with commas and right-aligns the number to nine characters
  // before " bytes"; a longer number is written in full.
  EXPECT_EQ(errtext::BytesPicture(1234567), "1,234,567 bytes");
  EXPECT_EQ(errtext::BytesPicture(12345), "   12,345 bytes");
  EXPECT_EQ(errtext::BytesPicture(999), "      999 bytes");
  EXPECT_EQ(errtext::BytesPicture(0), "        0 bytes");
  EXPECT_EQ(errtext::BytesPicture(123456789), "123,456,789 bytes") << "wider than the picture: written in full";
  // Elapsed takes milliseconds: 3723999 ms is 1 h 2 min 3.999 s, and the fraction is dropped; the
  // trailing space is part of the text.
  EXPECT_EQ(errtext::Elapsed(3723999), "1 hours 2 mins 3 secs ");
  EXPECT_EQ(errtext::Elapsed(0), "0 hours 0 mins 0 secs ");
  // Num pads on the left to the width and never cuts a longer number.
  EXPECT_EQ(errtext::Num(7, 3), "  7");
  EXPECT_EQ(errtext::Num(12345, 3), "12345");
}

TEST(ProcFrameTest, FramesFollowTheCalls) {
  EXPECT_TRUE(CallStack().empty());
  {
    // DBS_PROC puts a frame for this block on the stack, with its parameters and the current line,
    // which is the line captured next.
    DBS_PROC("OUTER", std::string("a.dbf"), 3);
    int line = __LINE__ - 1;
    {
      // The trailing true becomes the frame's only parameter, the module keeps only the file name,
      // and SetLine changes the line that is reported.
      ProcFrame inner("x/y/inner.cpp", 10, "INNER", true);
      inner.SetLine(12);
      auto s = CallStack();
      ASSERT_EQ(s.size(), 2u);
      EXPECT_EQ(s[0].procedure, "INNER");
      EXPECT_EQ(s[0].module, "inner.cpp");
      EXPECT_EQ(s[0].line, 12);
      EXPECT_EQ(s[0].params, std::vector<Value>{Value::Logical(true)});
      EXPECT_EQ(s[1].procedure, "OUTER");
      EXPECT_EQ(s[1].module, "error_handler_test.cpp");
      EXPECT_EQ(s[1].line, line);
      EXPECT_EQ(s[1].params, (std::vector<Value>{Value::Char("a.dbf"), Value::Integer(3)}));
    }
    // DBS_LINE updates the line of the current frame; the inner frame has already left the stack
    // with its block.
    DBS_LINE();
    EXPECT_EQ(CallStack().size(), 1u);
    // __LINE__ - 2 is the line of the DBS_LINE call above.
    EXPECT_EQ(CallStack()[0].line, __LINE__ - 2);
  }
  EXPECT_TRUE(CallStack().empty());
}

}  // namespace
}  // namespace dbs::test
