// Locks and record operations with bounded retries: the rhythm, the texts
// of every question and final message, a record held by another process,
// and the copies.
#include <gtest/gtest.h>

#include <functional>

#include "tests/access/access_fixture.h"
#include "tests/support/child_process.h"

namespace dbs::test {
namespace {

using platform::FaultOp;

// Fixture for the NET_ record functions. It adds two helpers that most tests combine: open KUNDEN
// in area 1, then make the platform refuse every lock on it. A call that is refused in this way
// has to run through its full retry cycle.
class NetRecordsTest : public AccessTest {
 protected:
  // KUNDEN with `n` records open shared in area 1.
  std::string OpenShared(int n) {
    // The table is made fresh for each test, with `n` records.
    std::string t = MakeTable("KUNDEN", n);
    DBSELECTAREA(1);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void, and this helper returns the path.
    EXPECT_TRUE(NET_USE(t, 3, 5, true));
    return t;
  }
  // Every lock on KUNDEN is refused from now on.
  void RefuseLocks() { env_.FailAlwaysFor(FaultOp::kLock, "KUNDEN", platform::oserr::kLockViolation); }
};

// Each operation is tried once against refused locks, with the user answering No. It must show
// exactly one Yes/No question and then one final message, and each text must match exactly.
TEST_F(NetRecordsTest, QuestionsAndFinalMessages) {
  // `op` wraps each call in a lambda so that every case runs against the same opened and
  // positioned table.
  struct Case {
    const char* name;
    std::function<bool()> op;
    const char* question;
    const char* final_text;
  } cases[] = {
      {"NET_FLOCK", [] { return NET_FLOCK("kunden", 1, 5); },
       "Sperren der Datenbank KUNDEN zur Zeit nicht möglich! Noch einmal probieren?",
       "Die aktuelle Datei konnte nicht gesperrt werden !!!"},
      {"NET_RLOCK", [] { return NET_RLOCK(1, 5); },
       "Sperren eines Satzes der Datenbank zur Zeit nicht möglich! Noch einmal probieren?",
       "Die Daten der aktuellen Datei wurden nicht gesichert !!!"},
      {"NET_APPEND", [] { return NET_APPEND(1, 5); },
       "Einfügen eines Satzes der Datenbank KUNDEN zur Zeit nicht möglich! Noch einmal probieren?",
       "Der aktuellen Datei wurde kein Datensatz hinzugefügt !!!"},
      {"NET_DELETE", [] { return NET_DELETE(1, 5); },
       "Löschen eines Satzes der Datenbank KUNDEN zur Zeit nicht möglich! Noch einmal probieren?",
       "Der aktuelle Datensatz konnte nicht gelöscht werden !!!"},
      {"NET_RECALL", [] { return NET_RECALL(1, 5); },
       "Entlöschen eines Satzes der Datenbank KUNDEN zur Zeit nicht möglich! Noch einmal probieren?",
       "Der aktuelle Datensatz konnte nicht entlöscht werden !!!"},
  };
  // Two records, with record 1 made current, so that the record operations have a record to act
  // on.
  OpenShared(2);
  DBGOTO(Value::Integer(1));
  // Locks are refused only after the table is open and positioned, so that only the operations in
  // the loop meet the refusal.
  RefuseLocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case keeps boxes()[0] and boxes()[1] belonging to this case alone.
    tk_.ClearRecords();
    tk_.AnswerYesNo(false);
    EXPECT_FALSE(c.op());
    // ASSERT, so that the indexing of boxes()[1] below cannot run past the end.
    ASSERT_EQ(tk_.boxes().size(), 2u);
    EXPECT_EQ(tk_.boxes()[0].kind, ui::BoxKind::kYesNo);
    EXPECT_EQ(tk_.boxes()[0].text, W(c.question));
    EXPECT_EQ(tk_.boxes()[0].caption, "Netzwerk-Fehler !");
    EXPECT_EQ(tk_.boxes()[1].kind, ui::BoxKind::kNMsgBox);
    EXPECT_EQ(tk_.boxes()[1].text, W(c.final_text));
    EXPECT_EQ(tk_.boxes()[1].caption, "Achtung !");
    // A refused lock is reported only through the two boxes, never through the error handler.
    EXPECT_TRUE(tk_.error_dialogs().empty());
    ExpectScriptDone(tk_);
  }
  // Fault injection is lifted, then the test confirms that the refused append and delete changed
  // nothing: still 2 records, and record 1 is not deleted.
  env_.Clear();
  EXPECT_EQ(RECCOUNT(), 2u);
  EXPECT_FALSE(DELETED());
}

// 3 tries, 5 seconds: the question comes after a whole cycle of tries, the
// waits between the tries count 2 and 1.
TEST_F(NetRecordsTest, RhythmWithThreeTriesAndFiveSeconds) {
  OpenShared(1);
  RefuseLocks();
  // From here the environment counts every lock call, which gives the `timeline_` stamps their
  // first number.
  CountOps(FaultOp::kLock);
  // Yes to the first question starts a second cycle of three tries; No to the second question ends
  // the call.
  tk_.AnswerYesNo({true, false});
  EXPECT_FALSE(NET_RLOCK(3, 5));
  // Two cycles of 3 tries make 6 tries. Dividing the lock count by 6 gives the lock calls per try,
  // so the expectations do not depend on how many calls one try makes.
  int per_try = env_.Count(FaultOp::kLock) / 6;
  ASSERT_GE(per_try, 1);
  // Builds a stamp of "lock calls/seconds". For example, with per_try 1, at(2, 5) gives "2/5": two
  // tries done and 5 seconds on the clock.
  auto at = [&](int tries, int secs) { return std::to_string(tries * per_try) + "/" + std::to_string(secs); };
  // Each wait follows a try and lasts 5 seconds. The question follows the third try, 10 seconds
  // in. The second cycle repeats this 10 seconds later, and the final message carries the same
  // stamp as the last question.
  EXPECT_EQ(timeline_, (std::vector<std::string>{"wait2@" + at(1, 0), "wait1@" + at(2, 5), "ask@" + at(3, 10),
                                                 "wait2@" + at(4, 10), "wait1@" + at(5, 15), "ask@" + at(6, 20),
                                                 "msg@" + at(6, 20)}));
  // No extra lock attempt happens after the last refusal.
  EXPECT_EQ(env_.Count(FaultOp::kLock), 6 * per_try);
  // Each wait shows a meter, two per cycle, four in all.
  const auto waits = tk_.BoxesOf(ui::BoxKind::kMeter);
  ASSERT_EQ(waits.size(), 4u);
  EXPECT_EQ(waits[0].text_lines, std::vector<std::string>{"verbleibende Versuche : 2"});
  EXPECT_EQ(waits[1].text_lines, std::vector<std::string>{"verbleibende Versuche : 1"});
  // The meter's total is the tries argument, 3.
  EXPECT_EQ(waits[1].meter_totals, std::vector<double>{3});
  ExpectScriptDone(tk_);
}

TEST_F(NetRecordsTest, OneTryAndZeroSecondsNeverWait) {
  OpenShared(1);
  RefuseLocks();
  // With 1 try, each cycle is a single try and then the question, so Yes and then No give two
  // questions and no wait.
  tk_.AnswerYesNo({true, false});
  EXPECT_FALSE(NET_FLOCK("KUNDEN", 1, 5));
  tk_.AnswerYesNo(false);
  // With 3 tries but 0 seconds, the retries happen without any wait, and the single No ends the
  // call.
  EXPECT_FALSE(NET_APPEND(3, 0));
  EXPECT_TRUE(tk_.BoxesOf(ui::BoxKind::kMeter).empty());
  // Not even a zero-length sleep is made.
  EXPECT_EQ(env_.SleptMillis(), 0u);
  EXPECT_TRUE(tk_.error_dialogs().empty()) << "a refused append lock is no error for the user";
  ExpectScriptDone(tk_);
}

// Locks record 1 of args[0]; lets go when told and says so.
DBS_CHILD_MAIN(HoldRecord1) {
  // The exit codes 2, 3 and 4 tell the parent which step failed; 0 means the whole run completed.
  if (!DBUSEAREA(true, "DBFCDX", args[0], "", true)) return 2;
  DBGOTO(Value::Integer(1));
  if (!RLOCK()) return 3;
  // 'l' tells the parent the lock is held; the parent waits for it before it opens the table.
  ch.Send('l');
  // Blocks until the parent sends 'x', so the lock lasts exactly as long as the parent needs.
  if (ch.Receive() != 'x') return 4;
  DBUNLOCK();
  // 'u' confirms the release, so the parent's next try can succeed.
  ch.Send('u');
  // Waits for the parent's last message before closing, so the table stays open until the parent
  // is done.
  ch.Receive();
  DBCLOSEALL();
  return 0;
}

// Another process holds record 1; it lets go during the first wait of the
// second attempt, after the user said Yes.
TEST_F(NetRecordsTest, RecordHeldByAnotherProcess) {
  std::string t = MakeTable("KUNDEN", 2);
  ChildProcess other(HoldRecord1, {t});
  // ASSERT, so the test never races ahead of the child's lock.
  ASSERT_EQ(other.Receive(), 'l');
  DBSELECTAREA(1);
  ASSERT_TRUE(NET_USE(t, 3, 5, true));
  DBGOTO(Value::Integer(1));
  tk_.AnswerYesNo(false);
  // First phase: all 3 tries on record 1 fail, giving two waits, then the No, then the final
  // message.
  EXPECT_FALSE(NET_RLOCK(3, 5));
  EXPECT_EQ(tk_.BoxesOf(ui::BoxKind::kMeter).size(), 2u);
  EXPECT_EQ(tk_.BoxesOf(ui::BoxKind::kNMsgBox).size(), 1u);

  tk_.ClearRecords();
  int sleeps = 0;
  // The hook counts the sleeps from here on. Locking record 2 succeeds on its first try and never
  // sleeps, so it does not shift the count.
  env_.OnSleep([&](uint64_t) {
    // Sleeps 1 and 2 are the first cycle's waits of NET_DELETE. In sleep 3 the child releases the
    // lock synchronously, so the try after it succeeds.
    if (++sleeps == 3) {  // the first wait after the question
      other.Send('x');
      EXPECT_EQ(other.Receive(), 'u');
    }
  });
  DBGOTO(Value::Integer(2));
  EXPECT_TRUE(NET_RLOCK(3, 5)) << "record 2 is free";
  EXPECT_TRUE(tk_.boxes().empty());
  DBGOTO(Value::Integer(1));
  tk_.AnswerYesNo(true);
  // Tries 1 to 3 fail, Yes is answered, try 4 fails, the wait releases the lock, and try 5 locks
  // and deletes.
  EXPECT_TRUE(NET_DELETE(3, 5));
  EXPECT_TRUE(DELETED());
  EXPECT_EQ(tk_.BoxesOf(ui::BoxKind::kYesNo).size(), 1u);
  EXPECT_EQ(tk_.BoxesOf(ui::BoxKind::kMeter).size(), 3u);  // 2 and 1 before the question, 2 after it
  EXPECT_TRUE(tk_.BoxesOf(ui::BoxKind::kNMsgBox).empty());
  // 'e' lets the child close its tables; ok() from Wait means it returned 0.
  other.Send('e');
  EXPECT_TRUE(other.Wait().ok());
  ExpectScriptDone(tk_);
}

TEST_F(NetRecordsTest, AppendInASharedTableLocksOnlyTheNewRecord) {
  std::string t = OpenShared(2);
  // The first append creates record 3, and field 1 is then written on it.
  ASSERT_TRUE(NET_APPEND(3, 5));
  FIELDPUT(1, Value::Integer(3));
  ASSERT_TRUE(NET_APPEND(3, 5));
  EXPECT_EQ(RECNO(), 4u);
  EXPECT_EQ(RECCOUNT(), 4u);
  // A second handle on the table sees which records are locked.
  DBSELECTAREA(2);
  // A second handle, with alias K2, probes the locks from area 2.
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", t, "K2", true));
  for (uint32_t r = 1; r <= 4; ++r) {
    DBGOTO(Value::Integer(r));
    // Records 1 to 3 lock from area 2 but record 4 does not. Only the newest append keeps its
    // lock, so record 3's lock did not survive the second append.
    EXPECT_EQ(RLOCK(), r != 4) << "record " << r;
  }
  // Area 2 drops its locks on records 1 to 3 before the release in area 1 is checked.
  DBUNLOCK();
  DBSELECTAREA(1);
  // Its result is not checked; the RLOCK in area 2 below shows that the release took effect.
  NET_ULOCK();
  DBSELECTAREA(2);
  DBGOTO(Value::Integer(4));
  EXPECT_TRUE(RLOCK());
  EXPECT_TRUE(tk_.boxes().empty());
}

TEST_F(NetRecordsTest, DeleteAndRecallKeepTheirLock) {
  std::string t = OpenShared(2);
  DBGOTO(Value::Integer(2));
  ASSERT_TRUE(NET_DELETE(3, 5));
  EXPECT_TRUE(DELETED());
  DBSELECTAREA(2);
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", t, "K2", true));
  DBGOTO(Value::Integer(2));
  // NET_DELETE returns with record 2 still locked by area 1.
  EXPECT_FALSE(RLOCK()) << "the lock stays until the caller releases it";
  DBSELECTAREA(1);
  // Recall runs on the record that area 1 already holds.
  ASSERT_TRUE(NET_RECALL(3, 5));
  EXPECT_FALSE(DELETED());
  // The result here is false, yet the release happens, as the RLOCK in area 2 below shows.
  EXPECT_FALSE(NET_ULOCK());
  DBSELECTAREA(2);
  EXPECT_TRUE(RLOCK());
}

TEST_F(NetRecordsTest, UnlockWithoutTableAndTheControllingOrder) {
  // Area 50 has no table open, so both calls have nothing to act on. They return false and 0
  // without any error dialog.
  DBSELECTAREA(50);
  EXPECT_FALSE(NET_ULOCK());
  EXPECT_EQ(NET_ORDER(), 0);
  EXPECT_TRUE(tk_.error_dialogs().empty());
  std::string t = MakeTable("KUNDEN", 3);
  DBSELECTAREA(1);
  ASSERT_TRUE(NET_USE(t, 3, 5, false));
  ASSERT_TRUE(ORDCREATE("", "K1", "NR"));
  ASSERT_TRUE(ORDCREATE("", "K2", "NAME"));
  // After two orders are created, the last one created, K2, is the controlling order.
  EXPECT_EQ(NET_ORDER(), 2);
  // Setting the focus to order 1 changes what NET_ORDER reports.
  ORDSETFOCUS(OrderRef::Number(1));
  EXPECT_EQ(NET_ORDER(), 1);
}

TEST_F(NetRecordsTest, CopyToANewRecordEndsOnIt) {
  OpenShared(3);
  DBGOTO(Value::Integer(2));
  // Target 0 means a new record: record 2 is copied into an appended record 4, which becomes
  // current.
  ASSERT_TRUE(NET_COPY(0, 3, 5));
  EXPECT_EQ(RECCOUNT(), 4u);
  EXPECT_EQ(RECNO(), 4u);
  // The values come from record 2: field 1 holds 2, and field 2 holds "n2" blank-padded to 10
  // characters.
  EXPECT_EQ(FIELDGET(1).number(), 2);
  EXPECT_EQ(FIELDGET(2).str(), "n2        ");
  EXPECT_TRUE(tk_.boxes().empty());
}

TEST_F(NetRecordsTest, CopyOntoARecordEndsOnTheSource) {
  OpenShared(3);
  DBGOTO(Value::Integer(3));
  // Target 1 is an existing record: record 3 is copied onto record 1, and the position stays on
  // the source.
  ASSERT_TRUE(NET_COPY(1, 3, 5));
  EXPECT_EQ(RECNO(), 3u);
  DBGOTO(Value::Integer(1));
  EXPECT_EQ(FIELDGET(2).str(), "n3        ");
  DBGOTO(Value::Integer(3));
  // Record 99 does not exist among the 3 records, so the copy fails with one message. Nothing is
  // appended, and the position is unchanged.
  EXPECT_FALSE(NET_COPY(99, 3, 5));
  ASSERT_EQ(tk_.boxes().size(), 1u);
  EXPECT_EQ(tk_.boxes()[0].text, W("Kopie des aktuellen Datensatzes nicht möglich !!!"));
  EXPECT_EQ(tk_.boxes()[0].caption, "Achtung !");
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_EQ(RECCOUNT(), 3u);
}

// A copy whose record lock is refused writes nothing.
TEST_F(NetRecordsTest, CopyWithoutTheRecordLockWritesNothing) {
  std::string t = OpenShared(2);
  DBSELECTAREA(2);
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", t, "K2", true));
  DBGOTO(Value::Integer(1));
  // Area 2 holds record 1, the copy's target.
  ASSERT_TRUE(RLOCK());
  DBSELECTAREA(1);
  DBGOTO(Value::Integer(2));
  tk_.AnswerYesNo(false);
  // One try means no wait. The No answer leads to the lock's final message and then the copy's own
  // message, three boxes in all.
  EXPECT_FALSE(NET_COPY(1, 1, 5));
  EXPECT_EQ(RECNO(), 2u);
  DBGOTO(Value::Integer(1));
  // Record 1 still has its original value.
  EXPECT_EQ(FIELDGET(2).str(), "n1        ");
  ASSERT_EQ(tk_.boxes().size(), 3u);
  EXPECT_EQ(tk_.boxes()[1].text, W("Die Daten der aktuellen Datei wurden nicht gesichert !!!"));
  EXPECT_EQ(tk_.boxes()[2].text, W("Kopie des aktuellen Datensatzes nicht möglich !!!"));
  EXPECT_TRUE(tk_.error_dialogs().empty());
  ExpectScriptDone(tk_);
}

TEST_F(NetRecordsTest, CopyBetweenAreas) {
  std::string a = MakeTable("QUELLE", 2);
  std::string b = MakeTable("ZIEL", 1);
  DBSELECTAREA(1);
  ASSERT_TRUE(NET_USE(a, 3, 5, true));
  DBGOTO(Value::Integer(2));
  DBSELECTAREA(2);
  ASSERT_TRUE(NET_USE(b, 3, 5, true));
  // Copies the current record of area 1 (QUELLE record 2) into a new record of area 2, and ends
  // with area 2 selected.
  ASSERT_TRUE(NET_COPY1(3, 5, 1, 2));
  EXPECT_EQ(SELECT(), 2);
  EXPECT_EQ(RECCOUNT(), 2u);
  // ZIEL grew from 1 to 2 records, and the copy is current.
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_EQ(FIELDGET(2).str(), "n2        ");
  EXPECT_TRUE(tk_.boxes().empty());
}

}  // namespace
}  // namespace dbs::test
