// Faults at every file call of a memo replacement in a shared table, for
// FlexFile FPT memo files (whose free list lives in pages of the file) and
// DBT memo files: a memo replaced in place, moved to the end, emptied, and
// replaced while freed runs are listed. After each faulty run every record
// reads its old memo or, where the put went through, its new one; no memo
// lies in free space; and a put that reported success stored the new memo.
#include <gtest/gtest.h>

#include "tests/hardening/fault_sweep.h"

namespace dbs::test::sweep {
namespace {

const std::vector<FieldSpec> kFields = {{"NR", "N", 4, 0}, {"TEXT", "M", 10, 0}};

// Memos of 90 to 120 bytes: two blocks of an FPT file, one block of a DBT file.
Value MemoValue(const FieldSpec& f, int rec) {
  if (f.name == "NR") return Value::Number(rec, 4, 0);
  return Value::Char("Memo " + std::to_string(rec) + "\r\n" + std::string(85 + 10 * rec, 'a' + rec));
}

struct MemoCase {
  const char* name;
  const char* driver;  // DBFCDX: FPT memo file; DBFNTX: DBT memo file
  int record;
  std::string text;
  int emptied_before = 0;  // a record whose memo is emptied in the fixture, so that free runs are listed
};

class MemoSweep : public SweepTest, public ::testing::WithParamInterface<MemoCase> {};

TEST_P(MemoSweep, ReplaceAMemo) {
  const MemoCase& mc = GetParam();
  const std::string table = Path("NOTIZEN.DBF");
  ASSERT_TRUE(MakeTable(table, mc.driver, kFields, 5, MemoValue));
  if (mc.emptied_before) {
    ASSERT_TRUE(DBUSEAREA(true, mc.driver, table, "", false));
    DBGOTO(Value::Integer(mc.emptied_before));
    FIELDPUT(2, Value::Char(""));
    DBCLOSEAREA();
  }
  DirImage fixture = TakeImage(dir_.path());
  int errs = 0;
  Rows old_rows = ReadRows(table, mc.driver, &errs);
  ASSERT_EQ(errs, 0);
  Rows new_rows;
  after_counting_ = [&] {
    int e = 0;
    new_rows = ReadRows(table, mc.driver, &e);
    EXPECT_EQ(e, 0);
    for (const std::string& p : MemoSpaceProblems(table, mc.driver)) ADD_FAILURE() << "without a fault: " << p;
  };
  auto op = [&] {
    bool ok = DBUSEAREA(true, mc.driver, table, "", true) && DBGOTO(Value::Integer(mc.record)) && RLOCK();
    if (ok) {
      FIELDPUT(2, Value::Char(mc.text));
      DBUNLOCK();
    }
    DBCLOSEAREA();
    return ok;
  };
  Sweep(fixture, op, [&](const Case& c) {
    SCOPED_TRACE(c.Name());
    int e = 0;
    Rows now = ReadRows(table, mc.driver, &e);
    EXPECT_EQ(e, 0) << "reading the memos raised errors";
    bool is_old = now == old_rows, is_new = now == new_rows;
    EXPECT_TRUE(is_old || is_new) << Diff(now, old_rows, new_rows);
    if (c.run.ending == Ending::kDone) {
      EXPECT_TRUE(is_new) << "success reported, but the new memo is not there";
    }
    if (c.run.ending == Ending::kFailed) {
      EXPECT_TRUE(is_old) << "failure reported, but the memo changed";
    }
    tally_.Note(is_new ? "memo new" : is_old ? "memo old" : "memo damaged");
    for (const std::string& p : MemoSpaceProblems(table, mc.driver)) ADD_FAILURE() << p;
  });
  Report(std::string("memo put: ") + mc.name);
}

const MemoCase kCases[] = {
    {"FPT, last memo replaced by one of the same size (written in place)", "DBFCDX", 5, std::string(135, 'x')},
    {"FPT, first memo replaced by a longer one (moved, free-list pages created)", "DBFCDX", 1,
     std::string(300, 'y')},
    {"FPT, memo emptied (its run freed)", "DBFCDX", 3, ""},
    {"FPT, last memo emptied (the file is cut)", "DBFCDX", 5, ""},
    {"FPT, memo replaced while a freed run is listed", "DBFCDX", 4, std::string(40, 'z'), 2},
    {"DBT, first memo replaced by a longer one", "DBFNTX", 1, std::string(700, 'y')},
    {"DBT, last memo replaced by one of the same size", "DBFNTX", 5, std::string(135, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Cases, MemoSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MemoCase>& i) {
                           std::string n = std::string(i.param.driver == std::string("DBFCDX") ? "Fpt" : "Dbt") +
                                           std::to_string(i.index);
                           return n;
                         });

}  // namespace
}  // namespace dbs::test::sweep
