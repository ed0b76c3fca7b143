// Faults at every file call of record writes on a shared table with a
// structural bag of three tags (one with a FOR condition, one descending):
// the append of a record with a memo, and the change of keyed fields of a
// record in a table big enough that leaves split. After each faulty run the
// table holds the records as they were or as the operation left them, no
// memo is lost or left in free space, and the bag either passes the
// structural check or, where the program ended on an index failure, a
// rebuild gives a bag that passes it with every key.
#include <gtest/gtest.h>

#include "tests/hardening/fault_sweep.h"

namespace dbs::test::sweep {
namespace {

class TableSweep : public SweepTest {
 protected:
  std::string Table() const { return Path("KUNDEN.DBF"); }
  std::string Bag() const { return Path("KUNDEN.cdx"); }

  // The keyed table with `records` records; its image is the fixture.
  void MakeFixture(int records) {
    ASSERT_TRUE(MakeTable(Table(), "DBFCDX", kFields, records, CustomerValue));
    ASSERT_TRUE(CreateTags(Table(), "", kTags));
    fixture_ = TakeImage(dir_.path());
    int errs = 0;
    old_rows_ = ReadRows(Table(), "DBFCDX", &errs);
    ASSERT_EQ(errs, 0);
    blank_ = BlankRow(Table(), "DBFCDX");
    IndexCheck c = CheckIndex(Table(), Bag());
    ASSERT_TRUE(c.ok()) << c.text;
    old_keys_ = KeyCounts(c.text);
    old_pages_ = PageCounts(c.text);
    after_counting_ = [this] {
      int e = 0;
      new_rows_ = ReadRows(Table(), "DBFCDX", &e);
      EXPECT_EQ(e, 0);
      IndexCheck n = CheckIndex(Table(), Bag());
      EXPECT_TRUE(n.ok()) << n.text;
      new_keys_ = KeyCounts(n.text);
      new_pages_ = PageCounts(n.text);
      // The maintenance tool agrees.
      std::string out;
      EXPECT_EQ(DbtoolVerify(Table(), &out), 0) << out;
    };
  }

  // The checks after one faulty run.
  void Check(const Case& c) {
    SCOPED_TRACE(c.Name());
    int errs = 0;
    Rows now = ReadRows(Table(), "DBFCDX", &errs);
    EXPECT_EQ(errs, 0) << "reading the table raised errors";
    bool is_old = now == old_rows_, is_new = now == new_rows_;
    switch (c.run.ending) {
      case Ending::kDone:
        EXPECT_TRUE(is_new) << "success reported, but the change is not there: " << Diff(now, old_rows_, new_rows_);
        break;
      case Ending::kFailed:
        EXPECT_TRUE(is_old) << "failure reported, but a change was made: " << Diff(now, old_rows_, new_rows_);
        break;
      default:
        if (!is_old && !is_new) {
          // Part of the change failed with an error that was reported (a
          // memo that could not be written keeps its old value).
          std::string why;
          bool ended = c.run.ending == Ending::kEndedByHandler || c.run.ending == Ending::kEndedByIndex;
          EXPECT_TRUE(FieldwiseOldOrNew(now, old_rows_, new_rows_, blank_, ended, &why))
              << why << "\n" << Diff(now, old_rows_, new_rows_);
        }
    }
    tally_.Note(is_new ? "records new" : is_old ? "records old" : "records partly new (error reported)");
    for (const std::string& p : MemoSpaceProblems(Table(), "DBFCDX")) ADD_FAILURE() << p;

    IndexCheck idx = CheckIndex(Table(), Bag());
    // The check compares every key with its record; the counts are those
    // of the state the records are in.
    const bool whole = is_old || is_new;
    const auto& want = is_new ? new_keys_ : old_keys_;
    if (idx.ok()) {
      if (whole) {
        EXPECT_EQ(KeyCounts(idx.text), want) << idx.text;
      }
      tally_.Note("index ok");
      return;
    }
    // Only a failed index write may leave the bag damaged; a rebuild then
    // restores it with every key.
    EXPECT_EQ(EndingName(c.run.ending), EndingName(Ending::kEndedByIndex))
        << "index " << StateName(idx.state) << ":\n"
        << idx.text;
    tally_.Note("index " + StateName(idx.state) + ", rebuilt");
    if (!dbtool_checked_) {
      // The maintenance tool sees the same damage.
      std::string out;
      EXPECT_EQ(DbtoolVerify(Table(), &out), 1) << out;
      dbtool_checked_ = true;
    }
    ASSERT_TRUE(RebuildBag(Table(), Bag(), "", kTags));
    IndexCheck again = CheckIndex(Table(), Bag(), true);
    EXPECT_TRUE(again.ok()) << again.text;
    if (whole) {
      EXPECT_EQ(KeyCounts(again.text), want) << again.text;
    }
  }

  DirImage fixture_;
  Rows old_rows_, new_rows_;
  Row blank_;
  std::map<std::string, int> old_keys_, new_keys_, old_pages_, new_pages_;
  bool dbtool_checked_ = false;
};

// A record with a memo appended to the shared table, as the access layer
// appends: append (which locks the new record), fill, commit, unlock.
TEST_F(TableSweep, AppendWithMemo) {
  MakeFixture(6);
  auto op = [this] {
    bool ok = DBUSEAREA(true, "DBFCDX", Table(), "", true) && DBAPPEND() && !NETERR();
    if (ok) {
      FIELDPUT(1, Value::Number(7, 6, 0));
      FIELDPUT(2, Value::Char("Neukunde"));
      FIELDPUT(3, Value::Char("Aachen"));
      FIELDPUT(4, Value::Date(JulianFromYmd(2024, 2, 29)));
      FIELDPUT(5, Value::Logical(true));
      FIELDPUT(6, Value::Char("Neue Notiz\r\n" + std::string(100, 'n')));
      DBCOMMIT();
      DBUNLOCK();
    }
    DBCLOSEAREA();
    return ok;
  };
  Sweep(fixture_, op, [this](const Case& c) { Check(c); });
  ASSERT_EQ(new_rows_.size(), old_rows_.size() + 1);
  Report("append of a record with memo (shared, 3 tags)");
}

// The two writes of a shared append, each failing: the program ends on the
// error. When the new record itself could not be written the append did not
// happen and no record may appear when the tables are closed on the way
// out; when only the header failed the record is there, blank, and has its
// keys like every record.
TEST_F(TableSweep, SharedAppendEndedByAWriteError) {
  MakeFixture(6);
  struct {
    int write;
    size_t records;
  } cases[] = {{1, 6}, {2, 7}};
  for (const auto& k : cases) {
    SCOPED_TRACE("write #" + std::to_string(k.write) + " failed");
    PutImage(dir_.path(), fixture_);
    RunResult r = RunWithFault(
        [this] {
          bool ok = DBUSEAREA(true, "DBFCDX", Table(), "", true) && DBAPPEND();
          DBCLOSEAREA();
          return ok;
        },
        FaultOp::kWrite, k.write);
    EXPECT_EQ(EndingName(r.ending), EndingName(Ending::kEndedByHandler)) << r.detail;
    int errs = 0;
    Rows now = ReadRows(Table(), "DBFCDX", &errs);
    EXPECT_EQ(now.size(), k.records);
    for (size_t i = 0; i < now.size() && i < old_rows_.size(); ++i) EXPECT_EQ(now[i], old_rows_[i]) << i + 1;
    if (now.size() > old_rows_.size()) {
      EXPECT_EQ(now.back(), blank_);
    }
    IndexCheck idx = CheckIndex(Table(), Bag());
    EXPECT_TRUE(idx.ok()) << idx.text;
  }
}

// Keyed fields of one record changed so that its keys move in all three
// tags (it enters the FOR tag); its new name goes into the first leaf,
// which the build filled, so that the leaf splits.
TEST_F(TableSweep, KeyUpdateWithPageSplit) {
  MakeFixture(200);
  auto op = [this] {
    bool ok = DBUSEAREA(true, "DBFCDX", Table(), "", true);
    ok = ok && DBGOTO(Value::Integer(27)) && RLOCK();
    if (ok) {
      FIELDPUT(1, Value::Number(900, 6, 0));
      FIELDPUT(2, Value::Char("000 Kunde Langername"));
      FIELDPUT(3, Value::Char("Essen"));
      FIELDPUT(5, Value::Logical(true));
      DBCOMMIT();
      DBUNLOCK();
    }
    DBCLOSEAREA();
    return ok;
  };
  Sweep(fixture_, op, [this](const Case& c) { Check(c); });
  // The change made a tree grow: a leaf was split.
  bool grew = false;
  for (const auto& [tag, pages] : new_pages_) grew = grew || pages > old_pages_[tag];
  EXPECT_TRUE(grew) << "no page split: " << ::testing::PrintToString(old_pages_) << " "
                    << ::testing::PrintToString(new_pages_);
  Report("update of keyed fields with a page split (shared, 3 tags, 200 records)");
}

}  // namespace
}  // namespace dbs::test::sweep
