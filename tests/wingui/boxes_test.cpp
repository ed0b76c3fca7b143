// The Win32 toolkit's boxes on a real (virtual) screen: message boxes with
// their texts, Yes/No, the wait box closing itself, the run box, the
// progress box and its Cancel button, the hourglass, the error dialog.
#include <windows.h>

#include "tests/wingui/wingui_test_util.h"

namespace dbs::test {
namespace {

using ui::BoxKind;

// The system's message box of this thread with `caption`, its text and buttons.
struct SeenBox {
  // Read from the box's window text; Look compares it with the expected caption after the box has
  // closed.
  std::wstring caption;
  std::wstring text;
  std::vector<std::wstring> buttons;
};

// Takes the caption from the window text and the text from the box's static controls. A child
// counts as a button only when its class is "Button", compared without case, and it is visible, so
// hidden buttons of the system box do not count; the OK-only cases rely on this to expect exactly
// one.
SeenBox Look(HWND box) {
  SeenBox s{TextOf(box), StaticTexts(box), {}};
  for (HWND c : Children(box))
    if (_wcsicmp(ClassOf(c).c_str(), L"Button") == 0 && ::IsWindowVisible(c)) s.buttons.push_back(TextOf(c));
  return s;
}

class BoxesTest : public WinGuiTest {};

// One MessageBox call: its kind, and text and caption as Windows-1252 bytes, as the \xE4 and \xFC
// in the cases show.
struct BoxCase {
  BoxKind kind;
  std::string text;
  std::string caption;
};

TEST_F(BoxesTest, MessageBoxesShowTextAndCaptionAndCloseWithOk) {
  const BoxCase cases[] = {
      {BoxKind::kAlert, "Sie haben keine Dateigruppe gew\xE4hlt !", "ACHTUNG"},
      {BoxKind::kNMsgBox, "Die Datei FAKTURA.DBF\r\nist nicht vorhanden !", "Achtung"},
      {BoxKind::kInfo, "Keine KOMPLETT-Einstellung \r\nf\xFCr diese Auswahl !", "Information"},
      {BoxKind::kStop, "Fehler & Abbruch", "Stop"},
  };
  // Each case gets its own watcher, so a box that is left open cannot be answered by the next
  // case's watcher.
  for (const BoxCase& c : cases) {
    SeenBox seen;
    // The callback runs again and again while the box is modal. It returns false until a window
    // with the caption exists, then records the box, presses it and returns true to stop.
    Watcher w([&] {
      HWND box = ThreadWindow(W1252(c.caption));
      if (!box) return false;
      seen = Look(box);
      // Presses OK, or Cancel where the box has no OK button.
      Press(::GetDlgItem(box, IDOK) ? ::GetDlgItem(box, IDOK) : ::GetDlgItem(box, IDCANCEL));
      return true;
    });
    toolkit_->MessageBox(c.kind, c.text, c.caption);
    // MessageBox returns only once the box is closed, so done() shows that the watcher, not
    // something else, closed it.
    EXPECT_TRUE(w.done());
    EXPECT_EQ(seen.caption, W1252(c.caption));
    // The text as given, line breaks and "&" included.
    EXPECT_NE(seen.text.find(W1252(c.text)), std::wstring::npos) << c.text;
    EXPECT_EQ(seen.buttons.size(), 1u);
  }
}

// Without a caption, MSGINFO and MSGSTOP use "Information" and "Stop". Values that are not strings
// are shown as text: the number 42 as "42", and true as ".T.".
TEST_F(BoxesTest, DefaultCaptionsAndShownValues) {
  std::vector<SeenBox> seen;
  Watcher w([&] {
    for (const wchar_t* caption : {L"Information", L"Stop"})
      if (HWND box = ThreadWindow(caption)) {
        seen.push_back(Look(box));
        Press(::GetDlgItem(box, IDOK) ? ::GetDlgItem(box, IDOK) : ::GetDlgItem(box, IDCANCEL));
      }
    // The two boxes come one after the other while the same watcher lives. It closes each one it
    // finds and stops only after both are in `seen`, in the order they were shown.
    return seen.size() == 2;
  });
  ui::MSGINFO(42);
  ui::MSGSTOP(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, L"Information");
  EXPECT_NE(seen[0].text.find(L"42"), std::wstring::npos);
  EXPECT_EQ(seen[1].caption, L"Stop");
  EXPECT_NE(seen[1].text.find(L".T."), std::wstring::npos);
}

TEST_F(BoxesTest, YesNoIsTrueOnlyForJa) {
  // For each button id, the watcher presses that button, and the answer must be true only for
  // IDYES.
  for (int answer : {IDYES, IDNO}) {
    SeenBox seen;
    Watcher w([&] {
      HWND box = ThreadWindow(L"INDEX / STRUKTUR - Aufbau : FAKTURA.DBF");
      if (!box) return false;
      seen = Look(box);
      Press(::GetDlgItem(box, answer));
      return true;
    });
    bool yes = ui::MSGYESNO("Bitte stellen Sie sicher,\r\ndass niemand im Netz arbeitet !",
                            "INDEX / STRUKTUR - Aufbau : FAKTURA.DBF");
    EXPECT_EQ(yes, answer == IDYES);
    // Only "&Ja" and "&Nein" are visible, in this order.
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"&Ja", L"&Nein"}));
    EXPECT_NE(seen.text.find(L"sicher,\r\ndass"), std::wstring::npos);
  }
}

TEST_F(BoxesTest, WaitBoxClosesItselfAfterItsTime) {
  bool seen = false;
  std::wstring text;
  Watcher w([&] {
    if (HWND box = ThreadWindow(L"Bitte warten")) {
      seen = true;
      text = StaticTexts(box);
    }
    return false;  // the box closes by itself
  });
  // This call gives no time, and the fixture records 4 seconds for it, as the check on
  // wait_seconds_ shows.
  ui::MSGWAIT("Die Indexdateien\r\nwerden aufgebaut", "Bitte warten");
  ui::MSGWAIT("kurz", "Bitte warten", 1.5);
  EXPECT_TRUE(seen);
  // The watcher overwrites `text` each time it sees a box, so the last box seen, "kurz", is what
  // remains.
  EXPECT_EQ(text, L"kurz");
  EXPECT_EQ(wait_seconds_, (std::vector<double>{4, 1.5}));
  EXPECT_EQ(ThreadWindow(L"Bitte warten"), nullptr);
}

TEST_F(BoxesTest, RunBoxIsShownWhileTheActionRuns) {
  bool shown_inside = false;
  bool loop_inside = false;
  // The action runs while the box is up and the event loop is running. Both are checked from
  // inside, and both must be gone once MSGRUN returns.
  ui::MSGRUN("Datei wird gepackt ...", "Bitte warten", [&] {
    HWND box = ThreadWindow(L"Bitte warten");
    shown_inside = box != nullptr && StaticTexts(box) == L"Datei wird gepackt ...";
    loop_inside = toolkit_->EventLoopRunning();
  });
  EXPECT_TRUE(shown_inside);
  EXPECT_TRUE(loop_inside);
  EXPECT_EQ(ThreadWindow(L"Bitte warten"), nullptr);
  EXPECT_FALSE(toolkit_->EventLoopRunning());
}

// A copy loop as the program runs it: one record a step, the text line and
// the meter set, pending messages dispatched, the end flag read.
int CopyLoop(ui::Meter& meter, ui::TextLine& text, bool& end, int records) {
  meter.SetTotal(records);
  int done = 0;
  for (int i = 1; i <= records && !end; ++i) {
    text.SetText("Satz " + std::to_string(i));
    meter.Set(i);
    ui::SYSREFRESH();
    done = i;
  }
  return done;
}

TEST_F(BoxesTest, ProgressBoxCancelStopsTheLoop) {
  // The loop is far longer than the test can run, so only a Cancel can end it.
  int cancelled_at = 0;
  int copied = 0;
  std::wstring caption;
  std::wstring cancel_text;
  bool cancel_visible = false;
  Picture picture;
  Watcher w([&] {
    HWND box = ThreadWindow(L"Please, wait");
    if (!box) return false;
    caption = TextOf(box);
    // Some records later, the picture and then Cancel.
    std::wstring line = StaticTexts(box);
    // rfind(..., 0) == 0 tests for the prefix "Satz ", and substr(5) is the record number after
    // it. The watcher waits until the number is at least 200, so Cancel falls in the middle of the
    // loop.
    if (line.rfind(L"Satz ", 0) != 0 || std::stoi(line.substr(5)) < 200) return false;
    HWND cancel = ::GetDlgItem(box, IDCANCEL);
    cancel_text = TextOf(cancel);
    cancel_visible = ::IsWindowVisible(cancel) != 0;
    picture = Shoot(box);
    // Read just before the press. More records may be copied before the press is dispatched, hence
    // the GE check against `copied`.
    cancelled_at = std::stoi(line.substr(5));
    Press(cancel);
    return true;
  });
  // No caption is given, and the box shows "Please, wait".
  bool cancelled = ui::MSGMETER([&](ui::Meter& m, ui::TextLine& t, ui::ProgressBox&, bool& end) {
    copied = CopyLoop(m, t, end, 1000000);
  }, "Kopieren");
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(caption, L"Please, wait");
  EXPECT_EQ(cancel_text, L"&Cancel");
  EXPECT_TRUE(cancel_visible);
  EXPECT_GE(copied, cancelled_at);
  EXPECT_LT(copied, 1000000);
  ASSERT_FALSE(picture.empty());
  Keep(picture, "progress_box");
  EXPECT_EQ(ThreadWindow(L"Please, wait"), nullptr);
}

TEST_F(BoxesTest, ProgressBoxRunsToTheEndWithoutCancel) {
  int copied = 0;
  std::string caption;
  // This box is given a caption, but SetCaption replaces it, and Caption must return the new one.
  bool cancelled = ui::MSGMETER([&](ui::Meter& m, ui::TextLine& t, ui::ProgressBox& box, bool& end) {
    box.SetCaption("Strukturanpassung FAKTURA.DBF");
    caption = box.Caption();
    copied = CopyLoop(m, t, end, 500);
    EXPECT_EQ(t.Text(), "Satz 500");
    EXPECT_EQ(m.Position(), 500);
  }, "Kopieren", "Bitte warten");
  // With no Cancel, `end` stays false, the loop runs all 500 records and MSGMETER reports false.
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(copied, 500);
  EXPECT_EQ(caption, "Strukturanpassung FAKTURA.DBF");
}

TEST_F(BoxesTest, ProgressBoxCloseBoxCountsAsCancel) {
  Watcher w([&] {
    HWND box = ThreadWindow(L"Please, wait");
    if (!box) return false;
    ::PostMessageW(box, WM_CLOSE, 0, 0);
    return true;
  });
  int copied = 0;
  bool cancelled = ui::MSGMETER([&](ui::Meter& m, ui::TextLine& t, ui::ProgressBox&, bool& end) {
    copied = CopyLoop(m, t, end, 1000000);
  }, "Kopieren");
  EXPECT_TRUE(cancelled);
  EXPECT_LT(copied, 1000000);
}

TEST_F(BoxesTest, HourglassUntilTheProgramWaitsAgain) {
  // The hourglass is on until the program waits for the user again. Here it is a message box that
  // waits, and after MSGINFO returns, the hourglass must be off.
  ui::CURSORWAIT();
  EXPECT_TRUE(toolkit_->cursor_waiting());
  Watcher w([&] {
    HWND box = ThreadWindow(L"Fertig");
    if (!box) return false;
    Press(::GetDlgItem(box, IDOK) ? ::GetDlgItem(box, IDOK) : ::GetDlgItem(box, IDCANCEL));
    return true;
  });
  ui::MSGINFO("Index aufgebaut", "Fertig");
  EXPECT_FALSE(toolkit_->cursor_waiting());
}

TEST_F(BoxesTest, HourglassGoesWhenADialogWaitsAgainAfterAnAction) {
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 10, 40);
  spec.caption = "Aktion";
  auto dialog = toolkit_->NewDialog(spec);
  int step = 0;
  bool during = false;
  Watcher w([&] {
    // The first call plays a dialog action that starts work. Later calls wait until the dialog's
    // loop has cleared the hourglass, and only then end the dialog.
    if (step++ == 0) {
      ui::CURSORWAIT();  // an action of the dialog starts its work
      during = toolkit_->cursor_waiting();
      return false;
    }
    if (toolkit_->cursor_waiting()) return false;
    dialog->End();
    return true;
  });
  dialog->Activate();
  EXPECT_TRUE(during);
  EXPECT_FALSE(toolkit_->cursor_waiting());
}

// The report used by the error dialog tests. Each of the three buttons maps to a choice, and
// "&Abbruch" in the middle gives kNone. The "&" in the message must show as it is. log_path is
// what the log button is expected to open.
ui::ErrorDialogSpec ErrorSpec() {
  ui::ErrorDialogSpec s;
  s.caption = "Zek32  Fehlermeldungen";
  s.bitmap = "Ende_5";
  s.message = "   Fehler Beschreibung : Error DBFCDX/1012  Corruption detected: C:\\DATEN\\FAKTURA.CDX & mehr\r\n";
  s.log_button_caption = "FEHLER_4.log - Datei \xF6" "ffnen";
  s.log_path = "C:\\DATEN\\FEHLER_4.log";
  s.stack_label = "&Stack Liste :";
  s.stack_lines = {"   Aufruf von : NEU_IND3 => ORDCREATE(12)", "   Aufruf von : MAIN => NEUINDEX1(88)"};
  s.buttons = {{"&neuer Versuch", ui::ErrorChoice::kRetry, ui::ButtonSlot::kLeft, false},
               {"&Abbruch", ui::ErrorChoice::kNone, ui::ButtonSlot::kMiddle, true},
               {"&alter Zustand", ui::ErrorChoice::kDefault, ui::ButtonSlot::kRight, false}};
  s.footer = {"Schicken Sie uns bitte die : < FEHLER_1.log bis 10  >  DATEIEN ", "Fax 0000 / 00 00 00",
              "um den / die aufgetretenen Fehler  zu beheben !!!"};
  return s;
}

TEST_F(BoxesTest, ErrorDialogShowsTheReportAndOpensTheLog) {
  std::wstring texts;
  Picture picture;
  Watcher w([&] {
    HWND d = ThreadWindow(L"Zek32  Fehlermeldungen");
    if (!d) return false;
    texts = StaticTexts(d);
    picture = Shoot(d);
    // Pressing the log button does not close the dialog, so the posted WM_CLOSE ends it, which
    // gives kNone.
    Press(ChildWithText(d, W1252("FEHLER_4.log - Datei \xF6" "ffnen"), L"Button"));
    ::PostMessageW(d, WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(toolkit_->ShowErrorDialog(ErrorSpec()), ui::ErrorChoice::kNone);
  EXPECT_NE(texts.find(L"C:\\DATEN\\FAKTURA.CDX & mehr"), std::wstring::npos);
  EXPECT_NE(texts.find(L"Fax 0000 / 00 00 00"), std::wstring::npos);
  // The fixture records each path opened, and this must be exactly one path, the log's.
  EXPECT_EQ(opened_, (std::vector<std::string>{"C:\\DATEN\\FEHLER_4.log"}));
  ASSERT_FALSE(picture.empty());
  EXPECT_GT(picture.Colours(), 4);
  Keep(picture, "error_dialog");
}

// Resized on the dialog's own thread (from the watcher's timer, which the
// dialog's loop dispatches): the list takes what the dialog gains, the
// texts widen with it, the buttons stay centred above the footer; the
// dialog cannot be made smaller than its minimum.
TEST_F(BoxesTest, ErrorDialogResizesItsCallStackList) {
  // The control rectangles are in the dialog's client coordinates, so the before and after values
  // can be compared directly.
  struct Seen {
    RECT list, message, choice, footer;
    RECT client;
  } before{}, after{}, smallest{};
  bool resizable = false;
  Watcher w([&] {
    HWND d = ThreadWindow(L"Zek32  Fehlermeldungen");
    if (!d) return false;
    // A resizable border is what lets the user change the dialog's size.
    resizable = (::GetWindowLongPtrW(d, GWL_STYLE) & WS_THICKFRAME) != 0;
    auto look = [&](Seen* s) {
      // The ids used here are 201 for the call stack list, 100 for the message and 110 for the
      // footer.
      s->list = ClientOf(d, ::GetDlgItem(d, 201));
      s->message = ClientOf(d, ::GetDlgItem(d, 100));
      s->choice = ClientOf(d, ChildWithText(d, L"Abbruch", L"Button"));
      s->footer = ClientOf(d, ::GetDlgItem(d, 110));
      ::GetClientRect(d, &s->client);
    };
    look(&before);
    RECT win{};
    ::GetWindowRect(d, &win);
    ::SetWindowPos(d, nullptr, 0, 0, win.right - win.left + 120, win.bottom - win.top + 80, SWP_NOMOVE | SWP_NOZORDER);
    look(&after);
    ::SetWindowPos(d, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    look(&smallest);
    ::PostMessageW(d, WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(toolkit_->ShowErrorDialog(ErrorSpec()), ui::ErrorChoice::kNone);
  ASSERT_TRUE(w.done());
  EXPECT_TRUE(resizable);
  auto width = [](const RECT& r) { return r.right - r.left; };
  auto height = [](const RECT& r) { return r.bottom - r.top; };
  ASSERT_EQ(width(after.client), width(before.client) + 120);
  ASSERT_EQ(height(after.client), height(before.client) + 80);
  // The list grows both ways from where it was.
  EXPECT_EQ(after.list.left, before.list.left);
  EXPECT_EQ(after.list.top, before.list.top);
  EXPECT_EQ(width(after.list), width(before.list) + 120);
  EXPECT_EQ(height(after.list), height(before.list) + 80);
  // The message widens and stays at the top.
  EXPECT_EQ(after.message.top, before.message.top);
  EXPECT_EQ(width(after.message), width(before.message) + 120);
  // The middle button stays centred, the buttons and the footer move down.
  EXPECT_EQ(after.choice.top, before.choice.top + 80);
  // The middle button stays centred, so it moves half of the width gained: 120 / 2 = 60.
  EXPECT_EQ(after.choice.left, before.choice.left + 60);
  EXPECT_EQ(after.footer.top, before.footer.top + 80);
  // Never smaller than its minimum: the list keeps a height and the
  // buttons stay below it.
  EXPECT_GE(width(smallest.client), 320);
  EXPECT_GE(height(smallest.client), 320);
  EXPECT_GT(height(smallest.list), 0);
  EXPECT_LT(smallest.list.bottom, smallest.choice.top);
}

TEST_F(BoxesTest, ErrorDialogChoices) {
  const std::pair<const wchar_t*, ui::ErrorChoice> cases[] = {{L"&neuer Versuch", ui::ErrorChoice::kRetry},
                                                              {L"&alter Zustand", ui::ErrorChoice::kDefault},
                                                              {L"&Abbruch", ui::ErrorChoice::kNone}};
  for (const auto& [caption, expected] : cases) {
    // `caption` is copied into the lambda because a structured binding cannot be captured by a
    // C++17 lambda.
    Watcher w([&, caption = caption] {
      HWND d = ThreadWindow(L"Zek32  Fehlermeldungen");
      if (!d) return false;
      Press(ChildWithText(d, caption, L"Button"));
      return true;
    });
    EXPECT_EQ(toolkit_->ShowErrorDialog(ErrorSpec()), expected);
  }
}

}  // namespace
}  // namespace dbs::test
