// Opening and closing with retry: the rhythm of tries, waits and questions,
// their texts, a real second process holding the table, the missing table.
#include <gtest/gtest.h>

#include "tests/access/access_fixture.h"
#include "tests/support/child_process.h"

namespace dbs::test {
namespace {

using platform::FaultOp;

class NetOpenTest : public AccessTest {
 protected:
  // Another program keeps KUNDEN.DBF open: every open is refused with a
  // sharing violation.
  void Block() { env_.FailAlwaysFor(FaultOp::kOpen, "KUNDEN", platform::oserr::kSharingViolation); }
  std::string Caption() const { return "Netzwerk-Fehler -> " + platform::UserName() + " !"; }
};

TEST_F(NetOpenTest, OpenSucceedsAtOnce) {
  std::string t = MakeTable("KUNDEN", 2);
  DBSELECTAREA(5);
  EXPECT_TRUE(NET_USE(t, 3, 5, true));
  EXPECT_EQ(SELECT(), 5);
  EXPECT_EQ(ALIAS(), "KUNDEN");
  EXPECT_EQ(RECCOUNT(), 2u);
  EXPECT_TRUE(tk_.boxes().empty());
  // Closing right after a successful open needs no question.
  EXPECT_TRUE(NET_CLOSE(3, 5, Value::Logical(true)));
  EXPECT_FALSE(USED());
  EXPECT_TRUE(tk_.boxes().empty());
}

// 3 tries, 5 seconds: try, ask; on Yes wait, try, wait, try, try at once,
// ask again; No gives up.
TEST_F(NetOpenTest, RhythmWithThreeTriesAndFiveSeconds) {
  std::string t = MakeTable("KUNDEN", 1);
  Block();
  CountOps(FaultOp::kOpen);
  tk_.AnswerYesNo({true, true, false});
  EXPECT_FALSE(NET_USE(t, 3, 5, false));
  EXPECT_EQ(timeline_, (std::vector<std::string>{"ask@1/0", "wait2@1/0", "wait1@2/5", "ask@4/10", "wait2@4/10",
                                                 "wait1@5/15", "ask@7/20"}));
  EXPECT_EQ(env_.Count(FaultOp::kOpen), 7);
  EXPECT_TRUE(NETERR());
  EXPECT_FALSE(USED());
  // The texts: the question, and each waiting box with its line and meter.
  const auto asks = tk_.BoxesOf(ui::BoxKind::kYesNo);
  ASSERT_EQ(asks.size(), 3u);
  EXPECT_EQ(asks[0].text,
            W("Öffnen EXCLUSIVE  von " + platform::ToUpperAscii(t) + " zur Zeit nicht möglich! Noch einmal probieren?"));
  EXPECT_EQ(asks[0].caption, Caption());
  const auto waits = tk_.BoxesOf(ui::BoxKind::kMeter);
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits[0].text, "verbleibende Versuche : 2. Versuch...");
  EXPECT_EQ(waits[0].caption, "Please, wait");
  EXPECT_EQ(waits[0].text_lines, std::vector<std::string>{"verbleibende Versuche : 2"});
  EXPECT_EQ(waits[0].meter_totals, std::vector<double>{3});
  EXPECT_EQ(waits[0].meter_positions, std::vector<double>{2});
  EXPECT_EQ(waits[1].text_lines, std::vector<std::string>{"verbleibende Versuche : 1"});
  EXPECT_EQ(waits[1].meter_positions, std::vector<double>{1});
  EXPECT_EQ(env_.SleptMillis(), 20000u);
  EXPECT_TRUE(tk_.error_dialogs().empty());
  ExpectScriptDone(tk_);
}

TEST_F(NetOpenTest, OneTryNeverWaitsAndEachYesGivesOneMoreTry) {
  std::string t = MakeTable("KUNDEN", 1);
  Block();
  CountOps(FaultOp::kOpen);
  tk_.AnswerYesNo({true, true, false});
  EXPECT_FALSE(NET_USE(t, 1, 5, true));
  EXPECT_EQ(timeline_, (std::vector<std::string>{"ask@1/0", "ask@2/0", "ask@3/0"}));
  EXPECT_EQ(env_.SleptMillis(), 0u);
  EXPECT_EQ(tk_.BoxesOf(ui::BoxKind::kYesNo)[0].text,
            W("Öffnen SHARED  von " + platform::ToUpperAscii(t) + " zur Zeit nicht möglich! Noch einmal probieren?"));
  ExpectScriptDone(tk_);
}

TEST_F(NetOpenTest, ZeroSecondsNeverWaits) {
  std::string t = MakeTable("KUNDEN", 1);
  Block();
  CountOps(FaultOp::kOpen);
  tk_.AnswerYesNo({true, false});
  EXPECT_FALSE(NET_USE(t, 3, 0, true));
  EXPECT_EQ(timeline_, (std::vector<std::string>{"ask@1/0", "ask@4/0"}));
  EXPECT_EQ(env_.SleptMillis(), 0u);
  ExpectScriptDone(tk_);
}

TEST_F(NetOpenTest, ReleaseDuringTheWaitLetsTheNextTrySucceed) {
  std::string t = MakeTable("KUNDEN", 3);
  Block();
  env_.OnSleep([&](uint64_t) { env_.Clear(); });
  CountOps(FaultOp::kOpen);
  tk_.AnswerYesNo(true);
  EXPECT_TRUE(NET_USE(t, 3, 5, true));
  EXPECT_EQ(timeline_, (std::vector<std::string>{"ask@1/0", "wait2@1/0"}));
  EXPECT_TRUE(USED());
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(RECCOUNT(), 3u);
  ExpectScriptDone(tk_);
}

// Holds args[0] open shared; closes it when told and says so.
DBS_CHILD_MAIN(HoldSharedUntilTold) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;
  o.share = platform::Share::kShared;
  if (!platform::SystemEnv()->Open(args[0], o, &f).ok()) return 2;
  ch.Send('o');
  if (ch.Receive() != 'x') return 3;
  f.reset();
  ch.Send('c');
  return 0;
}

// A real second program holds the table open shared; the exclusive open is
// refused until it lets go during the first wait.
TEST_F(NetOpenTest, ExclusiveOpenBlockedByAnotherProcess) {
  std::string t = MakeTable("KUNDEN", 4);
  ChildProcess other(HoldSharedUntilTold, {t});
  ASSERT_EQ(other.Receive(), 'o');
  env_.OnSleep([&](uint64_t total) {
    if (total == 5000) {
      other.Send('x');
      EXPECT_EQ(other.Receive(), 'c');
    }
  });
  CountOps(FaultOp::kOpen);
  tk_.AnswerYesNo(true);
  DBSELECTAREA(2);
  EXPECT_TRUE(NET_USE(t, 3, 5, false));
  EXPECT_EQ(timeline_, (std::vector<std::string>{"ask@1/0", "wait2@1/0"}));
  const auto asks = tk_.BoxesOf(ui::BoxKind::kYesNo);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_NE(asks[0].text.find("EXCLUSIVE"), std::string::npos);
  EXPECT_EQ(asks[0].caption, Caption());
  EXPECT_EQ(ALIAS(), "KUNDEN");
  EXPECT_EQ(RECCOUNT(), 4u);
  EXPECT_TRUE(tk_.error_dialogs().empty());
  EXPECT_TRUE(other.Wait().ok());
  ExpectScriptDone(tk_);
}

TEST_F(NetOpenTest, AWaitAcrossMidnightStillLastsItsSeconds) {
  env_.SetNow(86'400'000ull * 19'800 - 2'000);  // two seconds before a day's end
  uint64_t before = env_.NowMillis();
  NET_WARTEN(3, 2, 5);
  EXPECT_EQ(env_.NowMillis() - before, 5000u);
  EXPECT_EQ(env_.SleptMillis(), 5000u);
  ASSERT_EQ(tk_.boxes().size(), 1u);
  EXPECT_EQ(tk_.boxes()[0].text, "verbleibende Versuche : 2. Versuch...");
}

TEST_F(NetOpenTest, MissingTableEndsTheProgramAfterItsMessage) {
  std::string other = MakeTable("ARTIKEL", 1);
  ASSERT_TRUE(NET_USE(other, 3, 5, true));
  std::string t = data_.File("FEHLT.DBF");
  EXPECT_EQ(ExitCodeOf([&] { NET_USE(t, 3, 5, true); }), 1);
  ASSERT_EQ(tk_.boxes().size(), 1u);
  EXPECT_EQ(tk_.boxes()[0].kind, ui::BoxKind::kNMsgBox);
  EXPECT_EQ(tk_.boxes()[0].text, "Die Datei -> " + t + " fehlt !");
  EXPECT_EQ(tk_.boxes()[0].caption, "Achtung !");
  EXPECT_EQ(OpenWorkAreas().size(), 0u) << "all tables are closed";
}

TEST_F(NetOpenTest, NetUse1AddsTheExtensionAndUpperCases) {
  std::string t = MakeTable("KUNDEN", 2);
  std::string base = t.substr(0, t.size() - 4);  // without ".DBF"
  EXPECT_TRUE(NET_USE1(platform::ToLowerAscii(base), 3, 5, true));
  EXPECT_EQ(ALIAS(), "TESTDBF");
  EXPECT_EQ(RECCOUNT(), 2u);
  DBCLOSEAREA();

  Block();
  tk_.AnswerYesNo(false);
  EXPECT_FALSE(NET_USE1(base, 3, 5, false));
  ASSERT_EQ(tk_.boxes().size(), 1u);
  EXPECT_EQ(tk_.boxes()[0].text, W("Öffnen ( EXCLUSIVE ) von " + platform::ToUpperAscii(base) +
                                    ".DBF zur Zeit nicht möglich! Noch einmal probieren?"));
  EXPECT_EQ(tk_.boxes()[0].caption, Caption());
  env_.Clear();
  tk_.ClearRecords();

  // A name that has an extension keeps it.
  std::string odd = data_.File("liste.txt");
  CopyFileTo(t, odd);
  EXPECT_TRUE(NET_USE1(odd, 3, 5, true));
  DBCLOSEAREA();
  EXPECT_EQ(ExitCodeOf([&] { NET_USE1(data_.File("fehlt"), 3, 5, true); }), 1);
  ASSERT_EQ(tk_.boxes().size(), 1u);
  EXPECT_EQ(tk_.boxes()[0].text, "Die Datei -> " + platform::ToUpperAscii(data_.File("fehlt")) + ".DBF fehlt !");
}

// An open that fails for a reason other than another user's lock is
// reported by the error dialog; letting it fail leaves no table open, and
// the open says so.
TEST_F(NetOpenTest, AnOpenThatFailsOtherwiseReturnsFalse) {
  std::string t = data_.File("KAPUTT.DBF");
  WriteFileBytes(t, std::string(40, '\x7F'));
  tk_.AnswerErrorDialog({ui::ErrorChoice::kDefault, false, nullptr});
  EXPECT_FALSE(NET_USE(t, 3, 5, true));
  EXPECT_FALSE(USED());
  ASSERT_EQ(tk_.error_dialogs().size(), 1u);
  EXPECT_TRUE(tk_.BoxesOf(ui::BoxKind::kYesNo).empty());
  // The dialog's stack list names the open procedure.
  ASSERT_FALSE(tk_.error_dialogs()[0].stack_lines.empty());
  EXPECT_EQ(tk_.error_dialogs()[0].stack_lines[0].rfind("   Aufruf von : net_open.cpp => NET_USE(", 0), 0u)
      << tk_.error_dialogs()[0].stack_lines[0];
  ExpectScriptDone(tk_);
}

// A flag left set by a refused open does not make a later close look refused.
TEST_F(NetOpenTest, CloseAfterARefusedOpenNeedsNoQuestion) {
  std::string t = MakeTable("KUNDEN", 1);
  std::string a = MakeTable("ARTIKEL", 1);
  Block();
  tk_.AnswerYesNo(false);
  DBSELECTAREA(1);
  EXPECT_FALSE(NET_USE(t, 3, 5, true));
  EXPECT_TRUE(NETERR());
  tk_.ClearRecords();
  DBSELECTAREA(2);
  ASSERT_TRUE(NET_USE(a, 3, 5, true));
  NETERR(true);
  EXPECT_TRUE(NET_CLOSE(3, 5));
  EXPECT_FALSE(USED());
  EXPECT_TRUE(tk_.boxes().empty());
  ExpectScriptDone(tk_);
}

}  // namespace
}  // namespace dbs::test
