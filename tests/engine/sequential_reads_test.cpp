// Reading ahead for walks through read-only tables: the same records in the
// same order as one record at a time, in natural order and in tag order
// (ascending, descending, with a FOR condition), with other moves in
// between; changes of other programs seen block by block; no effect on a
// table open for writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"

namespace dbs::test {
namespace {

class SequentialReadsTest : public EngineTest {
 protected:
  // A table of `n` records with a long NAME (about 300 records a block), a
  // number and a logical, and three tags.
  void MakeTable(int n) {
    path_ = Path("SEQ.DBF");
    CreateTable(path_, {{"NAME", "C", 200, 0}, {"N", "N", 6, 0}, {"ON", "L", 1, 0}}, "DBFCDX");
    ASSERT_TRUE(Use(path_, false, "", false, "DBFCDX"));
    WorkArea* wa = CurrentWorkArea();
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(wa->Append(true));
      wa->PutValue(1, Value::Char("name " + std::to_string(i * 7919 % n)));
      wa->PutValue(2, Value::Integer(i * 31 % 97));
      wa->PutValue(3, Value::Logical(i % 3 != 0));
      if (i % 10 == 0) wa->Delete();
    }
    ASSERT_TRUE(ORDCREATE("", "UP", "UPPER(NAME)"));
    OrderCondition down;
    down.descending = true;
    ORDCONDSET(down);
    ASSERT_TRUE(ORDCREATE("", "DOWN", "N"));
    OrderCondition cond;
    cond.for_text = "ON";
    ORDCONDSET(cond);
    ASSERT_TRUE(ORDCREATE("", "ONLY", "STR(N)+NAME"));
    DBCLOSEALL();
  }

  // Opens the table read-only (shared) in a new area.
  WorkArea* OpenReader(bool sequential) {
    EXPECT_TRUE(Use(path_, true, sequential ? "AHEAD" : "PLAIN", true, "DBFCDX"));
    CurrentDbf()->set_sequential_reads(sequential);
    return CurrentWorkArea();
  }

  // What the current record holds: its number, deletion flag and fields.
  static std::string Seen(WorkArea* wa) {
    if (wa->Eof()) return "eof";
    uint32_t recno = 0;
    wa->RecordNumber(&recno);
    bool del = false;
    wa->Deleted(&del);
    Value name, n;
    wa->GetValue(1, &name);
    wa->GetValue(2, &n);
    return std::to_string(recno) + (del ? "*" : " ") + name.str().substr(0, 12) + std::to_string(n.integer());
  }

  std::string path_;
};

TEST_F(SequentialReadsTest, TheSameWalksAsOneRecordAtATime) {
  MakeTable(1000);
  WorkArea* ahead = OpenReader(true);
  WorkArea* plain = OpenReader(false);
  for (const char* order : {"", "UP", "DOWN", "ONLY"}) {
    std::string prev;
    for (WorkArea* wa : {ahead, plain})
      ASSERT_TRUE(wa->OrderListFocus(*order ? OrderRef::Name(order) : OrderRef::Number(0), &prev));
    // Whole walks, then walks with steps back, jumps and seeks in between.
    for (WorkArea* wa : {ahead, plain}) ASSERT_TRUE(wa->GoTop());
    size_t steps = 0;
    while (!plain->Eof()) {
      ASSERT_EQ(Seen(ahead), Seen(plain)) << order << " step " << steps;
      for (WorkArea* wa : {ahead, plain}) ASSERT_TRUE(wa->Skip(1));
      ++steps;
    }
    EXPECT_TRUE(ahead->Eof()) << order;
    EXPECT_GT(steps, 600u) << order;
    const std::vector<int64_t> moves = {1, 1, -2, 1, 5, 1, 1, -1, 1, 0, 1, 300, 1, 1, -300, 1};
    for (WorkArea* wa : {ahead, plain}) ASSERT_TRUE(wa->GoTop());
    for (int round = 0; round < 20; ++round) {
      for (int64_t m : moves) {
        for (WorkArea* wa : {ahead, plain}) ASSERT_TRUE(wa->Skip(m));
        ASSERT_EQ(Seen(ahead), Seen(plain)) << order << " round " << round << " move " << m;
      }
      uint32_t to = static_cast<uint32_t>(round * 53 % 1000 + 1);
      for (WorkArea* wa : {ahead, plain}) ASSERT_TRUE(wa->GoTo(to));
      for (WorkArea* wa : {ahead, plain}) ASSERT_TRUE(wa->Skip(1));
      ASSERT_EQ(Seen(ahead), Seen(plain)) << order << " after going to " << to;
    }
  }
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(SequentialReadsTest, ChangesOfOthersAreSeenFromTheNextBlock) {
  MakeTable(1000);
  WorkArea* ahead = OpenReader(true);
  ASSERT_TRUE(ahead->GoTop());
  ASSERT_EQ(Seen(ahead).substr(0, 10), "1 name 919");  // reads records 1 to about 300
  ASSERT_TRUE(Use(path_, true, "WRITER", false, "DBFCDX"));
  WorkArea* writer = CurrentWorkArea();
  for (uint32_t recno : {2u, 900u}) {
    ASSERT_TRUE(writer->GoTo(recno));
    bool locked = false;
    ASSERT_TRUE(writer->Lock(LockMethod::kRecordOnly, 0, &locked));
    ASSERT_TRUE(locked);
    ASSERT_TRUE(writer->PutValue(1, Value::Char("changed")));
    ASSERT_TRUE(writer->Unlock(0));
  }
  ASSERT_TRUE(writer->Append(true));
  ASSERT_TRUE(writer->PutValue(1, Value::Char("appended")));
  ASSERT_TRUE(writer->Flush());

  ASSERT_TRUE(ahead->Skip(1));
  Value v;
  ahead->GetValue(1, &v);
  EXPECT_EQ(v.str().substr(0, 8), "name 838") << "record 2 as its block was read";
  ASSERT_TRUE(ahead->GoTo(899));
  ASSERT_TRUE(ahead->Skip(1));
  ahead->GetValue(1, &v);
  EXPECT_EQ(v.str().substr(0, 7), "changed");
  ASSERT_TRUE(ahead->GoTo(1000));
  ASSERT_TRUE(ahead->Skip(1));
  ahead->GetValue(1, &v);
  EXPECT_EQ(v.str().substr(0, 8), "appended");

  // A table open for writing always reads the file.
  CurrentDbf()->set_sequential_reads(true);
  ASSERT_TRUE(writer->GoTop());
  ASSERT_TRUE(Use(path_, true, "OTHER", false, "DBFCDX"));
  WorkArea* other = CurrentWorkArea();
  ASSERT_TRUE(other->GoTo(2));
  bool locked = false;
  ASSERT_TRUE(other->Lock(LockMethod::kRecordOnly, 0, &locked));
  ASSERT_TRUE(other->PutValue(1, Value::Char("again")));
  ASSERT_TRUE(other->Unlock(0));
  ASSERT_TRUE(writer->Skip(1));
  writer->GetValue(1, &v);
  EXPECT_EQ(v.str().substr(0, 5), "again");
  EXPECT_EQ(errors_.count(), 0u);
}

}  // namespace
}  // namespace dbs::test
