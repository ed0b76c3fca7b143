// Faults at every file call of the application's structure adjustment of
// one table with memos and tags (PRODUKT): the work table created and
// filled record by record, the table replaced by it, the tags built. The
// program's own error handler answers with the user's "old state" where the
// dialog offers it and otherwise ends the program. At the next start the
// recovery of an interrupted replacement runs; then PRODUKT.DBF holds either
// the old generation or the new one, every record with both memos, no memo
// lies in free space, and the index either passes the structural check or
// an index build of the program gives one that does.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/app/app_fixture.h"
#include "tests/hardening/fault_sweep.h"

namespace dbs::test {
namespace {

using sweep::Case;
using sweep::Ending;
using sweep::EndingName;
using sweep::IndexCheck;
using sweep::Rows;

class AppSweep : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // The old generation has a field the catalogue no longer has, so that
    // old and new tables can be told apart; the values of the other fields
    // are the same in both.
    const app::TableStructure* s = app::StructureOfGroup("1");
    ASSERT_NE(s, nullptr);
    std::vector<FieldSpec> old_fields = s->fields;
    old_fields.push_back({"ALTFELD", "C", 5, 0});
    MakeTable(At("PRODUKT.DBF"), old_fields, 3);
    // Its index, built by the program.
    IndexBuild();
    tk_.ClearRecords();
    reports_.clear();
    fixture_ = sweep::TakeImage(Dir());
    int errs = 0;
    old_rows_ = sweep::ReadRows(At("PRODUKT.DBF"), "DBFCDX", &errs);
    ASSERT_EQ(errs, 0);
    ASSERT_EQ(old_rows_.size(), 3u);
    IndexCheck idx = CheckIndex();
    ASSERT_TRUE(idx.ok()) << sweep::StateName(idx.state) << " " << idx.text << " " << ::testing::PrintToString(Boxes());
  }

  // "Index Aufbau" of group "1", answered Yes, its report closed.
  bool IndexBuild() {
    st_ = app::NewProgramState(Dir());
    st_.flagx = "1";
    st_.lStrukt = false;
    tk_.AnswerYesNo(true);
    CloseReports(1);
    bool ok = app::NEUINDEX1(st_, nullptr, nullptr);
    DBCLOSEALL();  // the tag builder leaves its table open
    return ok;
  }

  IndexCheck CheckIndex(bool fresh = false) { return sweep::CheckIndex(At("PRODUKT.DBF"), At("PRODUKT.CDX"), fresh); }

  sweep::DirImage fixture_;
  Rows old_rows_;
  Rows new_rows_;
  sweep::Tally tally_;
};

TEST_F(AppSweep, StructureAdjustmentOfATableWithMemos) {
  const pid_t parent = ::getpid();
  auto op = [&] {
    st_ = app::NewProgramState(Dir());
    st_.flagx = "1";
    st_.lStrukt = true;
    st_.lKONVERT = false;
    tk_.AnswerYesNo(true);
    CloseReports(1);
    if (::getpid() != parent) {
      // The user keeps the old state wherever an error dialog offers it.
      ui::ErrorDialogAnswer keep;
      keep.choice = ui::ErrorChoice::kDefault;
      for (int i = 0; i < 20; ++i) tk_.AnswerErrorDialog(keep);
    }
    return app::NEUINDEX1(st_, nullptr, nullptr);
  };
  // Learn the calls of a run without faults, and its result.
  sweep::PutImage(Dir(), fixture_);
  bool ok = false;
  std::map<sweep::FaultOp, int> counts = sweep::CountCalls(op, &ok);
  ASSERT_TRUE(ok);
  int errs = 0;
  new_rows_ = sweep::ReadRows(At("PRODUKT.DBF"), "DBFCDX", &errs);
  ASSERT_EQ(errs, 0);
  ASSERT_EQ(new_rows_.size(), 3u);
  ASSERT_EQ(new_rows_[0].fields.count("ALTFELD"), 0u);
  ASSERT_TRUE(CheckIndex().ok());
  tk_.ClearRecords();
  reports_.clear();

  bool dbtool_checked = false;
  for (sweep::FaultOp kind : sweep::SweptOps()) {
    for (int n = 1; n <= counts[kind]; ++n) {
      sweep::PutImage(Dir(), fixture_);
      Case c;
      c.kind = kind;
      c.n = n;
      c.run = sweep::RunWithFault(op, kind, n, true);
      ++tally_.injected[kind];
      tally_.Note("run " + EndingName(c.run.ending));
      if (std::getenv("DBS_SWEEP_VERBOSE")) std::printf("[  case    ] %s\n", c.Name().c_str());
      SCOPED_TRACE(c.Name());
      EXPECT_NE(c.run.ending, Ending::kCrashed);
      ResetEngineState();
      app::ApplyGlobalSettings();

      // The next start puts an interrupted replacement in order.
      st_ = app::NewProgramState(Dir());
      EXPECT_TRUE(app::RecoverReplacements(st_));
      const bool told_at_start = !tk_.boxes().empty();
      Rows now = sweep::ReadRows(At("PRODUKT.DBF"), "DBFCDX", &errs);
      EXPECT_EQ(errs, 0) << "reading PRODUKT.DBF raised errors";
      bool is_old = now == old_rows_, is_new = now == new_rows_;
      EXPECT_TRUE(is_old || is_new) << sweep::Diff(now, old_rows_, new_rows_);
      if (c.run.ending == Ending::kDone) {
        EXPECT_TRUE(is_new) << "success reported, but the old table is still there";
      }
      tally_.Note(is_new ? "table new" : is_old ? "table old" : "table neither");
      for (const std::string& p : sweep::MemoSpaceProblems(At("PRODUKT.DBF"), "DBFCDX")) ADD_FAILURE() << p;

      IndexCheck idx = CheckIndex();
      if (idx.ok()) {
        tally_.Note("index ok");
      } else {
        // The structure step deletes the index before it copies; a run that
        // did not get through leaves it to the next index build. After a
        // run that got through, only the recovery at start may have taken
        // the index away (a build whose marker could not be removed looks
        // interrupted), and it tells the user so.
        if (c.run.ending == Ending::kDone) {
          EXPECT_TRUE(told_at_start) << "success reported, but the index is " << sweep::StateName(idx.state) << "\n"
                                     << idx.text;
          tally_.Note("index removed by the recovery at start");
        }
        tally_.Note("index " + sweep::StateName(idx.state) + ", rebuilt");
        if (!dbtool_checked && idx.state == IndexCheck::State::kDamaged) {
          std::string out;
          EXPECT_EQ(sweep::DbtoolVerify(At("PRODUKT.DBF"), &out), 1) << out;
          dbtool_checked = true;
        }
        EXPECT_TRUE(IndexBuild());
        IndexCheck again = CheckIndex(true);
        EXPECT_TRUE(again.ok()) << again.text;
        EXPECT_EQ(sweep::ReadRows(At("PRODUKT.DBF"), "DBFCDX", &errs), now) << "the index build changed records";
      }
      ResetEngineState();
      app::ApplyGlobalSettings();
      tk_.ClearRecords();
      reports_.clear();
    }
  }
  std::string line = tally_.Summary("structure adjustment of PRODUKT (3 records, 2 memos each, 2 tags)");
  std::printf("[  sweep   ] %s\n", line.c_str());
  RecordProperty("sweep", line);
  EXPECT_GT(tally_.Total(), 0);
}

}  // namespace
}  // namespace dbs::test
