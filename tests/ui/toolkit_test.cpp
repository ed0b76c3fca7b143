// The toolkit operations as callers use them, through the scripted toolkit
// (recording, answers, Cancel, dialogs played by the test) and the console
// toolkit (terminal output, answers from options, the desktop viewer).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <cstdlib>

#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_util.h"
#include "ui/console/console_toolkit.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "ui/value_text.h"

namespace dbs::test {
namespace {

using ui::BoxKind;
using ui::ErrorChoice;

// Each test gets a fresh scripted toolkit, installed through ScopedToolkit, so the ui:: free
// functions reach tk_.
class ToolkitTest : public ::testing::Test {
 protected:
  ui::ScriptedToolkit tk_;
  // Declared after tk_, so the toolkit is built before it is installed and is uninstalled before
  // it is destroyed.
  ui::ScopedToolkit use_{&tk_};
};

TEST_F(ToolkitTest, BoxesAreRecordedInOrderWithDefaultCaptions) {
  ui::MSGALERT("a", "A");
  ui::NMSGBOX("n", "N");
  ui::MSGINFO("i");
  ui::MSGSTOP("s");
  ui::MSGWAIT("w", "W", 1);
  // Without a seconds argument the wait box is recorded with 4 seconds, as the check on b[5]
  // shows.
  ui::MSGWAIT("w4", "W");
  bool ran = false;
  ui::MSGRUN("r", "R", [&] { ran = true; });
  EXPECT_TRUE(ran);
  const auto& b = tk_.boxes();
  ASSERT_EQ(b.size(), 7u);
  struct Want {
    BoxKind kind;
    const char* text;
    const char* caption;
  } want[] = {{BoxKind::kAlert, "a", "A"},      {BoxKind::kNMsgBox, "n", "N"}, {BoxKind::kInfo, "i", "Information"},
              {BoxKind::kStop, "s", "Stop"},    {BoxKind::kWait, "w", "W"},    {BoxKind::kWait, "w4", "W"},
              {BoxKind::kRun, "r", "R"}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(b[i].kind, want[i].kind) << i;
    EXPECT_EQ(b[i].text, want[i].text) << i;
    EXPECT_EQ(b[i].caption, want[i].caption) << i;
  }
  EXPECT_EQ(b[4].seconds, 1);
  EXPECT_EQ(b[5].seconds, 4);
  ExpectScriptDone(tk_);
}

TEST_F(ToolkitTest, ValuesOtherThanTextAreShownConverted) {
  GetSettings().date_format = "DD.MM.YYYY";
  ui::MSGINFO(Value::Integer(42), Value::Logical(true));
  ui::MSGINFO(Value::Number(3.5, 10, 2), Value::Date(JulianFromYmd(2024, 2, 29)));
  ui::MSGINFO(uint32_t{7}, false);
  // Settings are reset before the ASSERT below, so a failed size check cannot leave the date
  // format changed for later tests.
  ResetSettings();
  ASSERT_EQ(tk_.boxes().size(), 3u);
  EXPECT_EQ(tk_.boxes()[0].text, "42");
  EXPECT_EQ(tk_.boxes()[0].caption, ".T.");
  // The number's decimal count of 2 gives "3.50".
  EXPECT_EQ(tk_.boxes()[1].text, "3.50");
  EXPECT_EQ(tk_.boxes()[1].caption, "29.02.2024");
  EXPECT_EQ(tk_.boxes()[2].text, "7");
  EXPECT_EQ(tk_.boxes()[2].caption, ".F.");
}

TEST(ValueTextTest, EachKindOfValue) {
  GetSettings().date_format = "DD.MM.YYYY";
  EXPECT_EQ(ui::ValueText(Value::Char("  x ")), "  x ");
  EXPECT_EQ(ui::ValueText(Value::Integer(-12, 10)), "-12");
  EXPECT_EQ(ui::ValueText(Value::Number(1234567.125, 12, 3)), "1234567.125");
  // With 0 decimals, 0.5 is rounded up to "1".
  EXPECT_EQ(ui::ValueText(Value::Number(0.5, 5, 0)), "1");
  EXPECT_EQ(ui::ValueText(Value::Date(JulianFromYmd(1999, 12, 31))), "31.12.1999");
  // The empty date shows as the blank mask of the DD.MM.YYYY format.
  EXPECT_EQ(ui::ValueText(Value::Date(0)), "  .  .    ");
  EXPECT_EQ(ui::ValueText(Value::Logical(false)), ".F.");
  EXPECT_EQ(ui::ValueText(Value::Array({Value::Integer(1)})), "{ ... }");
  EXPECT_EQ(ui::ValueText(Value::Nil()), "");
  // The EXPECTs above do not return early, so this reset always runs.
  ResetSettings();
}

TEST_F(ToolkitTest, YesNoAnswersFromTheScriptAndAnUnexpectedQuestionIsRecorded) {
  // Scripted answers are used in order. The third question has none left, so it answers false and
  // is listed as unexpected with its text.
  tk_.AnswerYesNo({true, false});
  EXPECT_TRUE(ui::MSGYESNO("q1", "c"));
  EXPECT_FALSE(ui::MSGYESNO("q2", "c"));
  EXPECT_TRUE(tk_.unexpected().empty());
  EXPECT_FALSE(ui::MSGYESNO("q3", "c"));
  ASSERT_EQ(tk_.unexpected().size(), 1u);
  EXPECT_NE(tk_.unexpected()[0].find("q3"), std::string::npos);
  // The unanswered question is still recorded as a box.
  ASSERT_EQ(tk_.boxes().size(), 3u);
  EXPECT_TRUE(tk_.boxes()[0].answer);
  EXPECT_FALSE(tk_.boxes()[1].answer);
}

TEST_F(ToolkitTest, UnusedScriptEntriesAreReported) {
  tk_.AnswerYesNo(true);
  tk_.CancelMeterAtRefresh(2);
  // Both unused entries, the answer and the Cancel, are left over.
  EXPECT_EQ(tk_.LeftOver().size(), 2u);
}

TEST_F(ToolkitTest, ProgressBoxRecordsItsSettingsAndCancelSetsTheEndFlag) {
  // Cancel comes at the third SYSREFRESH. That sets end, the loop stops after round 3, and
  // MSGMETER returns true.
  tk_.CancelMeterAtRefresh(3);
  int rounds = 0;
  bool cancelled = ui::MSGMETER(
      [&](ui::Meter& m, ui::TextLine& t, ui::ProgressBox& box, bool& end) {
        EXPECT_EQ(box.Caption(), "Kopie");
        m.SetTotal(10);
        for (int i = 1; i <= 10 && !end; ++i) {
          ++rounds;
          m.Set(i);
          t.SetText("Satz " + std::to_string(i));
          ui::SYSREFRESH();
        }
      },
      "Datei : ", "Kopie");
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(rounds, 3);
  ASSERT_EQ(tk_.boxes().size(), 1u);
  const ui::BoxRecord& b = tk_.boxes()[0];
  EXPECT_EQ(b.kind, BoxKind::kMeter);
  EXPECT_EQ(b.text, "Datei : ");
  EXPECT_TRUE(b.cancelled);
  EXPECT_EQ(b.meter_totals, std::vector<double>{10});
  EXPECT_EQ(b.meter_positions, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(b.text_lines, (std::vector<std::string>{"Satz 1", "Satz 2", "Satz 3"}));

  // Without a scripted Cancel the box runs to its end; the default caption.
  EXPECT_FALSE(ui::MSGMETER([](ui::Meter&, ui::TextLine&, ui::ProgressBox&, bool&) { ui::SYSREFRESH(); }, "x"));
  EXPECT_EQ(tk_.boxes()[1].caption, "Please, wait");
  ExpectScriptDone(tk_);
}

TEST_F(ToolkitTest, WindowsAndTheModalLoopAreKnownWhileShown) {
  EXPECT_FALSE(tk_.EventLoopRunning());
  std::vector<std::string> titles;
  bool running = false;
  auto dlg = tk_.NewDialog({"", ui::Rect::Pixels(0, 0, 300, 200), "Haupt", std::nullopt, false, true});
  // Runs while the dialog is active. Inside MSGRUN the running box is listed before the dialog,
  // and the modal loop counts as running.
  tk_.PlayDialog([&](ui::HeadlessDialog&) {
    ui::MSGRUN("bitte warten", "Lauf", [&] {
      titles = tk_.TopLevelWindowTitles();
      running = tk_.EventLoopRunning();
    });
  });
  dlg->Activate();
  EXPECT_EQ(titles, (std::vector<std::string>{"Lauf", "Haupt"}));
  EXPECT_TRUE(running);
  // Once Activate returns, no window is left and no loop runs; SetMainLoopRunning then turns
  // EventLoopRunning on by itself.
  EXPECT_FALSE(tk_.EventLoopRunning());
  EXPECT_TRUE(tk_.TopLevelWindowTitles().empty());
  tk_.SetMainLoopRunning(true);
  EXPECT_TRUE(tk_.EventLoopRunning());
}

// A main dialog as the application builds it, played by the test: radio
// group, table browse with its change callback, meter, button bar.
TEST_F(ToolkitTest, DialogControlsPlayedByTheScript) {
  int mode = 1;
  double percent = 0;
  int changes = 0;
  ui::Rows rows = {{Value::Char("a")}, {Value::Char("b")}, {Value::Char("c")}};
  std::vector<std::string> log;
  auto dlg = tk_.NewDialog({"INDEX", {}, "Datenbank-Service", std::nullopt, false, true});
  ui::ArrayBrowse* browse = nullptr;
  ui::Meter* meter = nullptr;
  ui::ButtonBar* bar = nullptr;
  ui::RadioGroup* radio = dlg->AddRadioGroup({{140, 141}, [&] { return mode; }, [&](int v) { mode = v; }});
  browse = dlg->AddArrayBrowse({110, {}, &rows, {{"Datenbank / Index", 0, ui::ColorPair{16777215, 32768}}}, true,
                                false, true, [&] { ++changes; }});
  meter = dlg->AddMeter(130, {}, [&] { return percent; }, 100);
  auto start = [&] {
    bar = dlg->AddButtonBar({55, 85, true,
                             {{"AKTUALIS_5", "Index\r\nAufbau", [&] { log.push_back("1:" + std::to_string(mode)); }},
                              {"NULL_5", "", [&] { log.push_back("7"); }},
                              {"ENDE_5", "Ende", [&] { dlg->End(); }}}});
    bar->HideButton(2);
  };
  tk_.PlayDialog([&](ui::HeadlessDialog& d) {
    auto* r = d.radio_groups().at(0);
    auto* b = d.array_browses().at(0);
    auto* bb = d.button_bars().at(0);
    // Rows are 1-based. Skip(1) moves to row 2 and Skip(5) stops at the last row, 3. Each move
    // calls the change callback, hence changes == 2.
    EXPECT_EQ(b->CurrentRow(), 1);
    b->Skip(1);
    b->Skip(5);
    EXPECT_EQ(b->CurrentRow(), 3);
    EXPECT_EQ(b->Cell(3, 1), "c");
    // The click goes through the radio group's setter, so mode becomes 2, which button 1 then logs
    // as "1:2".
    r->Click(2);
    EXPECT_EQ(r->Shown(), 2);
    percent = 40;
    d.meters().at(0)->Refresh();
    bb->Press(1);
    bb->Press(2);  // hidden: nothing happens
    // Button 3 calls End, which leaves the dialog inactive and lets Activate return.
    bb->Press(3);
    EXPECT_FALSE(d.Active());
  });
  dlg->SetCaption("Index-Aufbau Datei :PROD1");
  dlg->Activate(start);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(meter->Position(), 40);
  EXPECT_EQ(radio->Shown(), 2);
  EXPECT_FALSE(bar->ButtonVisible(2));
  EXPECT_EQ(log, std::vector<std::string>{"1:2"});
  EXPECT_EQ(dlg->Caption(), "Index-Aufbau Datei :PROD1");
  EXPECT_EQ(browse->CurrentRow(), 3);
  ExpectScriptDone(tk_);
}

TEST_F(ToolkitTest, DialogWithoutScriptedUserIsUnexpected) {
  auto dlg = tk_.NewDialog({"", {}, "Bericht", std::nullopt, false, true});
  int started = 0;
  // With no PlayDialog the start callback still runs once, and the dialog is recorded as
  // unexpected under its caption.
  dlg->Activate([&] { ++started; });
  EXPECT_EQ(started, 1);
  ASSERT_EQ(tk_.unexpected().size(), 1u);
  EXPECT_NE(tk_.unexpected()[0].find("Bericht"), std::string::npos);
}

TEST_F(ToolkitTest, ErrorDialogAnswersOnlyWithAnOfferedChoice) {
  ui::ErrorDialogSpec spec;
  spec.message = "m";
  spec.log_path = "/x/FEHLER_1.log";
  spec.buttons = {{"&Abbruch", ErrorChoice::kNone, ui::ButtonSlot::kMiddle, true}};
  // kRetry is not among the offered buttons, so the only offered choice, kNone, is returned and
  // the answer is listed as unexpected. The log path still lands in opened_files.
  tk_.AnswerErrorDialog({ErrorChoice::kRetry, true, nullptr});
  EXPECT_EQ(tk_.ShowErrorDialog(spec), ErrorChoice::kNone);
  EXPECT_EQ(tk_.opened_files(), std::vector<std::string>{"/x/FEHLER_1.log"});
  EXPECT_EQ(tk_.unexpected().size(), 1u);
  // Once the "alter Zustand" button is offered, the scripted kDefault is accepted.
  spec.buttons.push_back({"&alter Zustand", ErrorChoice::kDefault, ui::ButtonSlot::kRight, false});
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  EXPECT_EQ(tk_.ShowErrorDialog(spec), ErrorChoice::kDefault);
  EXPECT_EQ(tk_.error_dialogs().size(), 2u);
}

TEST_F(ToolkitTest, RecordBrowseOverASource) {
  std::vector<std::string> items = {"x", "y"};
  size_t pos = 0;
  ui::RecordSource src;
  src.headers = {"Zeile"};
  src.line = [&] { return std::vector<std::string>{items[pos]}; };
  src.go_top = [&] { pos = 0; };
  src.go_bottom = [&] { pos = items.size() - 1; };
  // Clamps to the first or last item and returns how far it really moved: from pos 1, skip(5)
  // stays at 1 and returns 0.
  src.skip = [&](int64_t n) -> int64_t {
    int64_t to = std::clamp<int64_t>(static_cast<int64_t>(pos) + n, 0, static_cast<int64_t>(items.size()) - 1);
    int64_t moved = to - static_cast<int64_t>(pos);
    pos = static_cast<size_t>(to);
    return moved;
  };
  src.row_count = [&] { return static_cast<int64_t>(items.size()); };
  auto dlg = tk_.NewDialog({});
  int clicked = 0;
  dlg->AddRecordBrowse({ui::Rect::TextAt(1, 1, 470, 280), src, [&](int c) { clicked = c; }});
  // The scripted toolkit's dialogs are HeadlessDialog, which exposes the browses it holds.
  auto* rb = static_cast<ui::HeadlessDialog&>(*dlg).record_browses().at(0);
  EXPECT_EQ(rb->Headers(), std::vector<std::string>{"Zeile"});
  EXPECT_EQ(rb->Lines(), (std::vector<std::vector<std::string>>{{"x"}, {"y"}}));
  rb->ClickHeader(1);
  EXPECT_EQ(clicked, 1);
}

// ---------------------------------------------------------------- console

std::string ReadAll(std::FILE* f) {
  // Flushing first puts buffered writes into the file before reading it back from the start.
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

TEST(ConsoleToolkitTest, WritesUtf8AndAnswersFromItsOptions) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Both toolkits write to the same temporary file; the first answers no, and the second answers
  // yes and picks kDefault in error dialogs.
  ui::ConsoleToolkit no({false, ErrorChoice::kNone, out});
  no.MessageBox(BoxKind::kNMsgBox, W("Die Datei -> X fehlt !"), W("Achtung !"));
  EXPECT_FALSE(no.YesNo(W("Öffnen? \r\nNoch einmal"), "Netz"));
  ui::ConsoleToolkit yes({true, ErrorChoice::kDefault, out});
  EXPECT_TRUE(yes.YesNo("q", "c"));
  ui::ErrorDialogSpec spec;
  spec.caption = "Zek32  Fehlermeldungen";
  spec.message = "m";
  spec.buttons = {{"&Abbruch", ErrorChoice::kNone, ui::ButtonSlot::kMiddle, true}};
  // The preferred kDefault is not offered, so the console falls back to the only button, kNone.
  EXPECT_EQ(yes.ShowErrorDialog(spec), ErrorChoice::kNone);  // "alter Zustand" not offered
  spec.buttons.push_back({"&alter Zustand", ErrorChoice::kDefault, ui::ButtonSlot::kRight, false});
  EXPECT_EQ(yes.ShowErrorDialog(spec), ErrorChoice::kDefault);
  bool end = true;
  // Progress runs the callback once, with end false, and reports no cancellation.
  EXPECT_FALSE(yes.Progress(
      [&](ui::Meter&, ui::TextLine& t, ui::ProgressBox&, bool& e) {
        end = e;
        t.SetText(W("Größe"));
      },
      "Datei : ", "Kopie"));
  EXPECT_FALSE(end);
  std::string s = ReadAll(out);
  std::fclose(out);
  // Console lines take the form "caption: text". CR LF becomes LF, each answer follows on a line "
  // -> ", and progress text is indented by two spaces.
  EXPECT_NE(s.find("Achtung !: Die Datei -> X fehlt !\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Netz: Öffnen? \nNoch einmal\n  -> Nein\n"), std::string::npos) << s;
  EXPECT_NE(s.find("c: q\n  -> Ja\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  -> &alter Zustand\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  Größe\n"), std::string::npos) << s;
  EXPECT_EQ(yes.FreeResourcePercent(ui::ResourceKind::kGdi), 100);
  ASSERT_TRUE(platform::FreeMemoryPercent().has_value());
  int sys = yes.FreeResourcePercent(ui::ResourceKind::kSystem);
  EXPECT_GE(sys, 0);
  EXPECT_LE(sys, 100);
}

TEST(ConsoleToolkitTest, GetToolkitFallsBackToTheConsole) {
  // SetToolkit returns the previous toolkit, which is put back afterwards; with none installed,
  // GetToolkit gives a console toolkit.
  ui::Toolkit* prev = ui::SetToolkit(nullptr);
  EXPECT_NE(dynamic_cast<ui::ConsoleToolkit*>(&ui::GetToolkit()), nullptr);
  ui::SetToolkit(prev);
}

// The desktop viewer is started as "xdg-open <file>"; a stand-in on PATH
// writes what it was given into a named pipe that the test reads.
TEST(DesktopTest, TextViewerIsStartedWithTheFile) {
  TempDir dir;
  std::string fifo = dir.File("opened");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string script = dir.File("xdg-open");
  WriteFileBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + fifo + "'\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", (dir.path() + ":" + saved).c_str(), 1);
  bool ok = platform::StartTextViewer("/data/FEHLER_3.log");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(ok);
  std::string got;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    // Each wait is limited to 20 seconds.
    if (::poll(&p, 1, 20000) <= 0) break;  // the stand-in never wrote
    char buf[128];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    // End of file counts only once data has arrived. Before that, a 0 from read means the writer
    // has not opened the pipe yet, so polling continues.
    if (n == 0 && !got.empty()) break;  // the writer closed the pipe
    // EAGAIN only means no data yet, so the loop polls again.
    if (n < 0 && errno != EAGAIN) break;
  }
  ::close(fd);
  EXPECT_EQ(got, "/data/FEHLER_3.log");
}

}  // namespace
}  // namespace dbs::test
