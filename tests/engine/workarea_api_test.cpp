// Work areas, aliases, the network-error flag, drivers, navigation flags and
// the checks of the table operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "tests/engine/dbf_test_util.h"

namespace dbs::test {
namespace {

// Exercises the work-area layer through its function-style calls. Each test opens tables built
// from kFields, moves through them, reads and changes them, and then checks both the results and
// the error records that the fixture's errors_ collector captures. The collector can also be
// scripted with queued Retry answers or a rule callback, which steer the retries. A call whose
// error allows neither retry nor default is expected to end the program, and this shows up as
// ProgramTerminated. Use takes the path, then shared, then the alias, then read-only.
const std::vector<FieldSpec> kFields = {{"NAME", "C", 10, 0}, {"NUM", "N", 5, 0}};

// Both tables exist with the kFields structure and no records at the start of every test, so a
// test that fills one sees only its own records.
class WorkAreaTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base fixture's setup runs first, so the table files are created in the state it
    // prepares.
    EngineTest::SetUp();
    CreateTable(Path("KUNDEN.DBF"), kFields);
    CreateTable(Path("PRODUKT.DBF"), kFields);
  }
  // A table of `n` records NAME "R1".."Rn", NUM 1..n.
  void Fill(const std::string& file, int n) {
    // The table is opened exclusively, so the appends and puts below need no lock. A failing
    // ASSERT here returns only from this helper, not from the calling test.
    ASSERT_TRUE(Use(Path(file), false));
    for (int i = 1; i <= n; ++i) {
      // Each append moves to the new record, so both FIELDPUTs below write to record i.
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Str("R" + std::to_string(i)));
      FIELDPUT(2, Int(i));
    }
    // Closing releases the exclusive handle, so the test can reopen the file in either mode.
    DBCLOSEAREA();
  }
};

TEST_F(WorkAreaTest, DriversAreRegisteredInOrder) {
  // RDDLIST is expected to give the drivers in registration order, so a change in that order fails
  // this check.
  EXPECT_EQ(RDDLIST(), (std::vector<std::string>{"DBF", "DBFFPT", "DBFNTX", "DBFCDX", "DBFBLOB"}));
  // The name is matched without regard to case and reported in upper case. The previous default is
  // kept so it can be put back at the end.
  std::string before = RDDSETDEFAULT("dbfcdx");
  EXPECT_EQ(RDDSETDEFAULT(), "DBFCDX");
  EXPECT_THROW(RDDSETDEFAULT("NOSUCH"), ProgramTerminated);  // neither retry nor default allowed
  ExpectLastError(errors_, gen::kArgument, 1015);
  EXPECT_EQ(errors_.last().subsystem, "DBCMD");
  // The refused name left the previous default in place.
  EXPECT_EQ(RDDSETDEFAULT(), "DBFCDX");
  RDDSETDEFAULT("DBF");
  // The first argument true asks for a new area. The empty driver name means the current default,
  // which is why RDDNAME reports DBF.
  ASSERT_TRUE(DBUSEAREA(true, "", Path("KUNDEN.DBF")));
  EXPECT_EQ(RDDNAME(), "DBF");
  DBCLOSEAREA();
  RDDSETDEFAULT(before);
}

TEST_F(WorkAreaTest, OpenGoesToTheLowestFreeAreaWithTheFileNameAsAlias) {
  ASSERT_TRUE(Use(Path("kunden"), true));  // no extension, other letter case
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(ALIAS(), "KUNDEN");
  EXPECT_EQ(DBF(), "KUNDEN");
  EXPECT_TRUE(USED());
  // An explicit alias is stored in upper case. The next lowest free area is 2.
  ASSERT_TRUE(Use(Path("PRODUKT.DBF"), true, "prod"));
  EXPECT_EQ(SELECT(), 2);
  EXPECT_EQ(ALIAS(), "PROD");
  EXPECT_EQ(ALIAS(1), "KUNDEN");
  // An area that holds no table has the empty alias.
  EXPECT_EQ(ALIAS(7), "");
  DBSELECTAREA(1);
  DBCLOSEAREA();
  // Closing keeps area 1 selected, now empty.
  EXPECT_EQ(SELECT(), 1);
  EXPECT_FALSE(USED());
  // Area 1 is free again and is taken next.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  EXPECT_EQ(SELECT(), 1);
  // Only areas with a table are counted, here areas 1 and 2.
  EXPECT_EQ(OpenWorkAreas().size(), 2u);
  EXPECT_TRUE(errors_.records().empty());
}

TEST_F(WorkAreaTest, AliasConflictsAndInvalidAliasesFailTheOpen) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  struct Case {
    std::string alias;
    int gen_code;
    int sub_code;
  };
  // Every case tries an open into the lowest free area, 2, and must leave that area empty. The two
  // duplicate cases are well-formed names that clash with the alias KUNDEN, which is already open.
  // The other cases are malformed names.
  const Case cases[] = {
      {"", gen::kDupAlias, 1011},       // the file name again
      {"kunden", gen::kDupAlias, 1011},  // letter case does not matter
      {"1ABC", gen::kBadAlias, 1010},
      {"A-B", gen::kBadAlias, 1010},
      {"B", gen::kBadAlias, 1010},  // single letters name areas
      {"m", gen::kBadAlias, 1010},
      {"k ", gen::kBadAlias, 1010},
      {"MY FILE", gen::kBadAlias, 1010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    // The empty alias stands for the file's name.
    if (!c.alias.empty()) {
      // IsValidAlias judges only the form of the name, so it is true exactly for the duplicate
      // cases.
      EXPECT_EQ(IsValidAlias(c.alias), c.gen_code == gen::kDupAlias);
    }
    // Clearing first makes the checks below look only at this open's error.
    errors_.Clear();
    EXPECT_FALSE(Use(Path("KUNDEN.DBF"), true, c.alias));
    ExpectLastError(errors_, c.gen_code, c.sub_code);
    EXPECT_EQ(errors_.last().subsystem, "DBCMD");
    // These errors allow a default answer, so the failed open just returns false instead of ending
    // the program.
    EXPECT_TRUE(errors_.last().can_default);
    // The open had already moved to free area 2, and the selection stays there after the failure.
    EXPECT_EQ(SELECT(), 2);
    EXPECT_FALSE(USED());
    EXPECT_EQ(ALIAS(), "");
  }
  // The failed opens left no handle behind: an exclusive open succeeds once
  // the first area is closed.
  DBSELECTAREA(1);
  DBCLOSEAREA();
  // This exclusive open would be refused with a sharing error if any failed attempt above still
  // held the file.
  EXPECT_TRUE(Use(Path("KUNDEN.DBF"), false, "K_2"));
  EXPECT_EQ(ALIAS(), "K_2");
  // Longer names and "_" are aliases, blanks at the end are allowed.
  for (const char* good : {"N", "_", "_1", "AB", "k_2  ", "Kunden"}) EXPECT_TRUE(IsValidAlias(good)) << good;
}

TEST_F(WorkAreaTest, FailedOpenRaisesOpenErrorAndLeavesTheAreaEmpty) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  // Reopening into the current area closes its table first, even though the
  // new open fails.
  EXPECT_FALSE(DBUSEAREA(false, "DBF", Path("MISSING.DBF")));
  // The error comes from the driver and carries the OS code and the file name. It allows both
  // retry and default.
  ExpectLastError(errors_, gen::kOpen, 1001);
  const ErrorRecord& e = errors_.last();
  EXPECT_EQ(e.subsystem, "DBF");
  EXPECT_EQ(e.os_code, platform::oserr::kFileNotFound);
  EXPECT_EQ(e.file_name, Path("MISSING.DBF"));
  EXPECT_TRUE(e.can_retry);
  EXPECT_TRUE(e.can_default);
  // The area stays selected but is empty, and the old alias no longer resolves to any area.
  EXPECT_EQ(SELECT(), 1);
  EXPECT_FALSE(USED());
  EXPECT_EQ(ALIAS(), "");
  EXPECT_EQ(SELECT("KUNDEN"), 0);
  // The table really is closed: an exclusive open gets it.
  EXPECT_TRUE(Use(Path("KUNDEN.DBF"), false));
}

TEST_F(WorkAreaTest, OpenIsRetriedWhileTheHandlerSaysRetry) {
  // Two queued Retry answers give three attempts in all: the first failure plus one per retry.
  // Once the queue is used up, the open gives up and returns false.
  errors_.Push(ErrorAnswer::Retry());
  errors_.Push(ErrorAnswer::Retry());
  EXPECT_FALSE(Use(Path("MISSING.DBF"), true));
  ASSERT_EQ(errors_.count(), 3u);

  // A retry that finds the file opens it.
  std::string path = Path("LATE.DBF");
  errors_.Clear();
  // The rule creates the file while the first error is being answered, so the retry finds it. The
  // result is one error and then success.
  errors_.SetRule([&](const ErrorRecord&) {
    CreateTable(path, kFields);
    return ErrorAnswer::Retry();
  });
  EXPECT_TRUE(Use(path, true));
  EXPECT_EQ(errors_.count(), 1u);
  EXPECT_EQ(ALIAS(), "LATE");
}

TEST_F(WorkAreaTest, ExclusiveOpenKeepsOtherOpensOutWithCode32) {
  // K1 holds the file exclusively, so a shared open is refused. It is reported as an open error
  // carrying the OS sharing-violation code.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false, "K1"));
  EXPECT_FALSE(Use(Path("KUNDEN.DBF"), true, "K2"));
  ExpectLastError(errors_, gen::kOpen, 1001);
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kSharingViolation);
  DBSELECTAREA("K1");
  DBCLOSEAREA();
  // The reverse also holds: a shared holder keeps an exclusive open out.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true, "K1"));
  EXPECT_FALSE(Use(Path("KUNDEN.DBF"), false, "K2"));
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kSharingViolation);
}

TEST_F(WorkAreaTest, ArgumentErrorsOfTheOpen) {
  // An unknown driver name is an argument error that allows neither retry nor default, so the
  // program ends and no area is taken.
  EXPECT_THROW(DBUSEAREA(true, "NOSUCH", Path("KUNDEN.DBF")), ProgramTerminated);
  ExpectLastError(errors_, gen::kArgument, 1015);
  EXPECT_FALSE(USED());
  errors_.Clear();
  EXPECT_THROW(DBUSEAREA(true, "DBF", ""), ProgramTerminated);  // 1005 allows neither retry nor default
  ExpectLastError(errors_, gen::kArgument, 1005);
  EXPECT_EQ(errors_.last().subsystem, "DBCMD");
  EXPECT_FALSE(USED());
}

TEST_F(WorkAreaTest, NetworkErrorFlagIsClearedOnlyByOpenAppendAndOrderListAdd) {
  // The result of this setting call is false, the state before it, and the flag is then set.
  EXPECT_FALSE(NETERR(true));
  EXPECT_TRUE(NETERR());
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false));
  // A successful open clears the flag.
  EXPECT_FALSE(NETERR());

  // None of the moves, the lock, the commit or the close below touches the flag.
  NETERR(true);
  DBGOTOP();
  DBSKIP();
  RLOCK();
  DBCOMMIT();
  DBCLOSEAREA();
  EXPECT_TRUE(NETERR()) << "closing must leave the flag alone";

  EXPECT_FALSE(Use(Path("MISSING.DBF"), true));
  EXPECT_FALSE(NETERR()) << "the engine never sets the flag itself";

  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false));
  NETERR(true);
  ASSERT_TRUE(DBAPPEND());
  EXPECT_FALSE(NETERR());

  // Cleared when the call starts, even if it then fails.
  DBSELECTAREA(9);
  // Area 9 holds no table, so DBAPPEND and ORDLISTADD both fail there with a no-table error. Each
  // of them still clears the flag.
  NETERR(true);
  EXPECT_FALSE(DBAPPEND());
  EXPECT_FALSE(NETERR());
  NETERR(true);
  EXPECT_FALSE(ORDLISTADD("X.CDX"));
  EXPECT_FALSE(NETERR());
}

TEST_F(WorkAreaTest, SelectingAreas) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  ASSERT_TRUE(Use(Path("PRODUKT.DBF"), true, "PROD"));
  struct Case {
    std::function<void()> select;
    int area;
  };
  // Numbers out of range and 0 select the lowest free area, 3, while 65534 is accepted as it is.
  // Digit strings are read as numbers, and overlong or out-of-range ones also give 3. Most single
  // letters give their position in the alphabet, so c is 3 and K is 11. M gives 3. Alias names are
  // matched after trimming and without regard to case.
  const Case cases[] = {
      {[] { DBSELECTAREA(0); }, 3},
      {[] { DBSELECTAREA(70000); }, 3},
      {[] { DBSELECTAREA(65534); }, 65534},
      {[] { DBSELECTAREA(2); }, 2},
      {[] { DBSELECTAREA("kunden"); }, 1},
      {[] { DBSELECTAREA("  prod  "); }, 2},
      {[] { DBSELECTAREA("c"); }, 3},
      {[] { DBSELECTAREA("K "); }, 11},
      {[] { DBSELECTAREA("M"); }, 3},  // the area that never holds a table
      {[] { DBSELECTAREA("12"); }, 12},
      {[] { DBSELECTAREA("0"); }, 3},  // a number, and 0 means the lowest free area
      {[] { DBSELECTAREA(" 70000"); }, 3},
      {[] { DBSELECTAREA("99999999999999999999"); }, 3},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Each case starts from area 1, so the result shows only what that case selected.
    DBSELECTAREA(1);
    cases[i].select();
    EXPECT_EQ(SELECT(), cases[i].area);
  }
  // None of these forms raises an error, even when it selects an empty area.
  EXPECT_TRUE(errors_.records().empty());

  // SELECT with a name only looks the name up and returns 0 when nothing matches. A digit string
  // is not read as a number here, but a single letter still gives its area.
  EXPECT_EQ(SELECT("PROD"), 2);
  EXPECT_EQ(SELECT(" kunden"), 1);
  EXPECT_EQ(SELECT("NOSUCH"), 0);
  EXPECT_EQ(SELECT("1ABC"), 0);
  EXPECT_EQ(SELECT("5"), 0);  // not an alias name
  EXPECT_EQ(SELECT("c"), 3);

  // An alias nobody holds: "Alias does not exist", retry allowed, nothing
  // else; answering otherwise ends the program.
  DBSELECTAREA(2);
  // The one queued Retry repeats the lookup, which fails again. The second error is not answered
  // with retry, and since a default is not allowed, the program ends.
  errors_.Push(ErrorAnswer::Retry());
  EXPECT_THROW(DBSELECTAREA("NOSUCH"), ProgramTerminated);
  ASSERT_EQ(errors_.count(), 2u);
  const ErrorRecord& e = errors_.records()[0];
  EXPECT_EQ(e.gen_code, gen::kNoAlias);
  EXPECT_EQ(e.sub_code, 1002);
  // Unlike the table errors, this one comes from subsystem BASE and names the alias as its
  // operation.
  EXPECT_EQ(e.subsystem, "BASE");
  EXPECT_EQ(e.operation, "NOSUCH");
  EXPECT_TRUE(e.can_retry);
  EXPECT_FALSE(e.can_default);
}

TEST_F(WorkAreaTest, CloseAllClosesEverythingAndSelectsAreaOne) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  ASSERT_TRUE(Use(Path("PRODUKT.DBF"), true));
  // Selecting a high, empty area first shows that closing everything selects area 1 no matter
  // where the selection was.
  DBSELECTAREA(40);
  DBCLOSEALL();
  EXPECT_EQ(SELECT(), 1);
  EXPECT_TRUE(OpenWorkAreas().empty());
  EXPECT_EQ(SELECT("KUNDEN"), 0);
  // An exclusive open succeeds only if every handle was released.
  EXPECT_TRUE(Use(Path("KUNDEN.DBF"), false));  // no handle is left
}

TEST_F(WorkAreaTest, PhantomRecordAndFlags) {
  Fill("KUNDEN.DBF", 3);
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  EXPECT_EQ(RECCOUNT(), 3u);
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(DBBOF());
  EXPECT_FALSE(DBEOF());

  struct Case {
    double go;
    uint32_t recno;
    bool phantom;
  };
  // With three records the phantom record is number 4, that is RECCOUNT()+1. Any target outside
  // 1..3 lands there, including 0, 99 and -1, and there both BOF and EOF are set. FOUND is false
  // after every move.
  const Case cases[] = {{2, 2, false}, {0, 4, true}, {4, 4, true}, {99, 4, true}, {-1, 4, true}, {3, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    EXPECT_TRUE(DBGOTO(Num(c.go)));
    EXPECT_EQ(RECNO(), c.recno);
    EXPECT_EQ(DBBOF(), c.phantom);
    EXPECT_EQ(DBEOF(), c.phantom);
    EXPECT_FALSE(FOUND());
    Value name = FIELDGET(1);
    // The phantom record reads as blanks over the field length of 10. Record 2 reads as "R2"
    // followed by 8 blanks.
    EXPECT_EQ(name.str(), c.phantom ? std::string(10, ' ') : "R" + std::to_string(c.recno) + std::string(8, ' '));
  }
  // Writing at the phantom record changes nothing.
  DBGOTO(Num(0));
  FIELDPUT(1, Str("GHOST"));
  EXPECT_EQ(FIELDGET(1).str(), std::string(10, ' '));
  // Nor does the write at the phantom record append a record.
  EXPECT_EQ(RECCOUNT(), 3u);

  // A text argument is a data-type error, and a nil argument is an argument error. Neither allows
  // retry or default, so both end the program.
  EXPECT_THROW(DBGOTO(Str("2")), ProgramTerminated);
  ExpectLastError(errors_, gen::kDataType, 1020);
  errors_.Clear();
  EXPECT_THROW(DBGOTO(Value::Nil()), ProgramTerminated);
  ExpectLastError(errors_, gen::kArgument, 1003);
}

TEST_F(WorkAreaTest, SkippingStopsAtBothEnds) {
  Fill("KUNDEN.DBF", 3);
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  struct Step {
    int64_t skip;
    uint32_t recno;
    bool bof, eof;
  };
  // From the top.
  const Step steps[] = {
      {1, 2, false, false},  {1, 3, false, false},  {1, 4, false, true}, {1, 4, false, true},
      {-1, 3, false, false}, {-5, 1, true, false},  {0, 1, true, false}, {2, 3, false, false},
      {5, 4, false, true},   {0, 4, false, true},   {-3, 1, false, false}, {-1, 1, true, false},
  };
  // The steps run in sequence, each starting where the last one stopped. Skipping past record 3
  // lands on phantom record 4 with EOF set, and it stays there. Skipping back past record 1 stays
  // on 1 with BOF set. A skip of 0 keeps whichever flag was set. A skip of -3 from the phantom
  // reaches exactly record 1 without BOF, and one more step back sets BOF.
  ASSERT_TRUE(DBGOTOP());
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i << " skip " << steps[i].skip);
    EXPECT_TRUE(DBSKIP(steps[i].skip));
    EXPECT_EQ(RECNO(), steps[i].recno);
    EXPECT_EQ(DBBOF(), steps[i].bof);
    EXPECT_EQ(DBEOF(), steps[i].eof);
  }
  // GOBOTTOM goes to the last real record, not to the phantom.
  EXPECT_TRUE(DBGOBOTTOM());
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_FALSE(DBEOF());
}

TEST_F(WorkAreaTest, HiddenDeletedRecordsArePassedOver) {
  Fill("KUNDEN.DBF", 6);
  // The table is opened exclusively, so the deletes need no lock.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false));
  for (int r : {1, 3, 4, 6}) {
    DBGOTO(Num(r));
    DBDELETE();
  }
  // With this setting on, deleted records 1, 3, 4 and 6 are hidden, leaving only 2 and 5. The
  // phantom record of six records is number 7.
  GetSettings().deleted = true;
  struct Step {
    std::function<bool()> move;
    uint32_t recno;
    bool bof, eof;
  };
  // Starting from the top, record 2, skips reach 5 and then phantom 7 with EOF set. From the
  // bottom, 5, a step back reaches 2, and a further step back sets BOF and stays on 2. Skipping 2
  // from there passes 5 and hits EOF. Skipping -3 from the phantom passes 5 and 2 and stops on 2
  // with BOF set.
  const Step steps[] = {
      {[] { return DBGOTOP(); }, 2, false, false},    {[] { return DBSKIP(); }, 5, false, false},
      {[] { return DBSKIP(); }, 7, false, true},      {[] { return DBGOBOTTOM(); }, 5, false, false},
      {[] { return DBSKIP(-1); }, 2, false, false},   {[] { return DBSKIP(-1); }, 2, true, false},
      {[] { return DBSKIP(2); }, 7, false, true},     {[] { return DBSKIP(-3); }, 2, true, false},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(steps[i].move());
    EXPECT_EQ(RECNO(), steps[i].recno);
    EXPECT_EQ(DBBOF(), steps[i].bof);
    EXPECT_EQ(DBEOF(), steps[i].eof);
  }
  // With every record hidden, top and bottom are the phantom record.
  for (int r : {2, 5}) {
    DBGOTO(Num(r));
    DBDELETE();
  }
  // With nothing visible, GOTOP lands on the phantom with EOF set, and GOBOTTOM sets both flags.
  EXPECT_TRUE(DBGOTOP());
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(DBGOBOTTOM());
  EXPECT_TRUE(DBEOF());
  EXPECT_TRUE(DBBOF());
}

TEST_F(WorkAreaTest, EmptyTableTopAndBottomAreThePhantomRecord) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  // In an empty table the phantom record is number 1, and both GOTOP and GOBOTTOM land on it with
  // BOF and EOF set.
  for (auto go : {&DBGOTOP, &DBGOBOTTOM}) {
    EXPECT_TRUE(go());
    EXPECT_EQ(RECNO(), 1u);
    EXPECT_TRUE(DBBOF());
    EXPECT_TRUE(DBEOF());
  }
  // Skipping forward from the phantom record succeeds and stays on it.
  EXPECT_TRUE(DBSKIP(1));
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_TRUE(DBEOF());
}

TEST_F(WorkAreaTest, SkipZeroRereadsTheRecord) {
  Fill("KUNDEN.DBF", 2);
  // Two shared areas on one file: READER keeps its record buffer while WRITER changes the file.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true, "READER"));
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true, "WRITER"));
  DBSELECTAREA("READER");
  DBGOTO(Num(2));
  EXPECT_EQ(FIELDGET(1).str(), "R2        ");
  DBSELECTAREA("WRITER");
  DBGOTO(Num(2));
  // The table is shared, so the change needs a record lock first.
  ASSERT_TRUE(RLOCK());
  FIELDPUT(1, Str("CHANGED"));
  DBUNLOCK();
  DBSELECTAREA("READER");
  EXPECT_EQ(FIELDGET(1).str(), "R2        ") << "the buffer is kept until the record is read again";
  // DBSKIP(0) reads the current record again from the file without moving.
  EXPECT_TRUE(DBSKIP(0));
  EXPECT_EQ(FIELDGET(1).str(), "CHANGED   ");
  EXPECT_EQ(RECNO(), 2u);
}

TEST_F(WorkAreaTest, OperationsWithoutATable) {
  // Area 5 holds no table. The queries below give empty answers (nil, 0, empty text, false, or
  // both flags true) and raise no error.
  DBSELECTAREA(5);
  EXPECT_TRUE(DBBOF());
  EXPECT_TRUE(DBEOF());
  EXPECT_FALSE(FOUND());
  EXPECT_EQ(RECNO(), 0u);
  EXPECT_EQ(RECCOUNT(), 0u);
  EXPECT_EQ(FCOUNT(), 0);
  EXPECT_TRUE(FIELDGET(1).IsNil());
  EXPECT_TRUE(FIELDPUT(1, Str("x")).IsNil());
  EXPECT_EQ(FIELDPOS("NAME"), 0);
  EXPECT_EQ(FIELDNAME(1), "");
  EXPECT_FALSE(DELETED());
  EXPECT_FALSE(USED());
  EXPECT_EQ(ALIAS(), "");
  EXPECT_TRUE(DBSTRUCT().empty());
  EXPECT_EQ(INDEXORD(), 0);
  EXPECT_EQ(INDEXKEY(1), "");
  EXPECT_FALSE(ORDCONDSET(OrderCondition{}));
  EXPECT_EQ(DBRSELECT(1), 0);
  EXPECT_EQ(DBRELATION(1), "");
  EXPECT_TRUE(errors_.records().empty());

  struct Op {
    const char* name;
    std::function<void()> call;
  };
  // Each of these operations raises exactly one no-table error from DBCMD that allows a default
  // but no retry. The call then returns its empty result, and area 5 stays selected. The names
  // serve only as trace labels.
  const Op ops[] = {
      {"DBAPPEND", [] { EXPECT_FALSE(DBAPPEND()); }},
      {"DBDELETE", [] { DBDELETE(); }},
      {"DBRECALL", [] { DBRECALL(); }},
      {"DBGOTO", [] { EXPECT_FALSE(DBGOTO(Num(1))); }},
      {"DBGOTOP", [] { EXPECT_FALSE(DBGOTOP()); }},
      {"DBGOBOTTOM", [] { EXPECT_FALSE(DBGOBOTTOM()); }},
      {"DBSKIP", [] { EXPECT_FALSE(DBSKIP()); }},
      {"DBSEEK", [] { EXPECT_FALSE(DBSEEK(Str("A"))); }},
      {"RLOCK", [] { EXPECT_FALSE(RLOCK()); }},
      {"FLOCK", [] { EXPECT_FALSE(FLOCK()); }},
      {"DBUNLOCK", [] { DBUNLOCK(); }},
      {"__DBPACK", [] { EXPECT_FALSE(DBPACK()); }},
      {"__DBZAP", [] { EXPECT_FALSE(DBZAP()); }},
      {"DBCLEARFILTER", [] { DBCLEARFILTER(); }},
      {"RDDNAME", [] { EXPECT_EQ(RDDNAME(), ""); }},
      {"ORDLISTADD", [] { EXPECT_FALSE(ORDLISTADD("X.CDX")); }},
      {"ORDLISTCLEAR", [] { ORDLISTCLEAR(); }},
      {"ORDSETFOCUS", [] { EXPECT_EQ(ORDSETFOCUS(OrderRef::Number(1)), ""); }},
      {"DBSETORDER", [] { DBSETORDER(1); }},
      {"ORDCREATE", [] { EXPECT_FALSE(ORDCREATE("", "T", "NAME")); }},
      {"ORDNAME", [] { EXPECT_EQ(ORDNAME(1), ""); }},
      {"ORDNUMBER", [] { EXPECT_EQ(ORDNUMBER("T"), 0); }},
      {"ORDKEY", [] { EXPECT_EQ(ORDKEY(OrderRef::Number(1)), ""); }},
      {"ORDFOR", [] { EXPECT_EQ(ORDFOR(OrderRef::Number(1)), ""); }},
      {"ORDISUNIQUE", [] { EXPECT_FALSE(ORDISUNIQUE(OrderRef::Number(1))); }},
      {"ORDDESCEND", [] { EXPECT_FALSE(ORDDESCEND(OrderRef::Number(1))); }},
      {"ORDBAGNAME", [] { EXPECT_EQ(ORDBAGNAME(OrderRef::Number(1)), ""); }},
      {"INDEXKEY", [] { EXPECT_EQ(INDEXKEY(), ""); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    // Clearing before each call lets the count of 1 prove that the call raised exactly one error.
    errors_.Clear();
    op.call();
    ASSERT_EQ(errors_.count(), 1u);
    ExpectLastError(errors_, gen::kNoTable, 2001);
    EXPECT_EQ(errors_.last().subsystem, "DBCMD");
    EXPECT_TRUE(errors_.last().can_default);
    EXPECT_FALSE(errors_.last().can_retry);
    EXPECT_EQ(SELECT(), 5);
  }
}

TEST_F(WorkAreaTest, FieldNamesAndPositions) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  EXPECT_EQ(FCOUNT(), 2);
  struct Case {
    std::string name;
    int pos;
  };
  // FIELDPOS trims blanks and control whitespace at both ends and ignores case. A prefix, a longer
  // name, the empty name and a name with an inner blank all give 0.
  const Case cases[] = {{"NAME", 1},   {"  num  ", 2}, {"\t\r\n name", 1}, {"Num", 2},
                        {"NAM", 0},    {"NAMEX", 0},   {"", 0},            {"N UM", 0}};
  for (const Case& c : cases) EXPECT_EQ(FIELDPOS(c.name), c.pos) << "'" << c.name << "'";
  // Positions count from 1. Position 0 and positions past the field count give the empty name and
  // a nil value.
  EXPECT_EQ(FIELDNAME(0), "");
  EXPECT_EQ(FIELDNAME(1), "NAME");
  EXPECT_EQ(FIELDNAME(2), "NUM");
  EXPECT_EQ(FIELDNAME(3), "");
  EXPECT_TRUE(FIELDGET(0).IsNil());
  EXPECT_TRUE(FIELDGET(3).IsNil());
}

TEST_F(WorkAreaTest, FieldAccessThroughAnAlias) {
  Fill("PRODUKT.DBF", 1);
  ASSERT_TRUE(Use(Path("PRODUKT.DBF"), false, "PROD"));
  // KUNDEN goes to area 2 and stays current. The aliased calls reach PROD in area 1 without
  // changing the selection.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false));
  EXPECT_EQ(FieldGetAliased("PROD", "name").str(), "R1        ");
  EXPECT_EQ(SELECT(), 2);
  FieldPutAliased("prod", "NUM", Int(42));
  EXPECT_EQ(SELECT(), 2);
  EXPECT_EQ(FieldGetAliased("PROD", "NUM").integer(), 42);

  // An unknown field name is a BASE no-variable error that names the field. One Retry repeats it,
  // the second error is not answered with retry, and the program ends.
  errors_.Push(ErrorAnswer::Retry());
  EXPECT_THROW(FieldGetAliased("PROD", "NOSUCH"), ProgramTerminated);
  ASSERT_EQ(errors_.count(), 2u);
  const ErrorRecord& e = errors_.records()[0];
  EXPECT_EQ(e.gen_code, gen::kNoVar);
  EXPECT_EQ(e.sub_code, 1003);
  EXPECT_EQ(e.subsystem, "BASE");
  EXPECT_EQ(e.operation, "NOSUCH");
  EXPECT_TRUE(e.can_retry);
}

TEST_F(WorkAreaTest, ChangesNeedALockInASharedTableAndWritingInAReadOnlyOne) {
  Fill("KUNDEN.DBF", 2);
  struct Case {
    const char* what;
    bool shared, read_only;
    std::function<void()> lock;
    std::function<void()> change;
    int gen_code;  // 0: allowed
    int sub_code;
  };
  auto put = [] { FIELDPUT(1, Str("NEW")); };
  auto del = [] { DBDELETE(); };
  auto rec = [] { DBRECALL(); };
  auto none = [] {};
  auto rlock = [] { ASSERT_TRUE(RLOCK()); };
  auto flock = [] { ASSERT_TRUE(FLOCK()); };
  // In a shared table a change needs a record or file lock, and an exclusive table needs none. A
  // read-only table refuses the change even with a lock or when opened exclusively.
  const Case cases[] = {
      {"shared put without lock", true, false, none, put, gen::kUnlocked, 1022},
      {"shared delete without lock", true, false, none, del, gen::kUnlocked, 1022},
      {"shared recall without lock", true, false, none, rec, gen::kUnlocked, 1022},
      {"shared put with record lock", true, false, rlock, put, 0, 0},
      {"shared delete with file lock", true, false, flock, del, 0, 0},
      {"exclusive put", false, false, none, put, 0, 0},
      {"read-only put", true, true, rlock, put, gen::kReadOnly, 1025},
      {"read-only exclusive delete", false, true, none, del, gen::kReadOnly, 1025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors_.Clear();
    // Every case opens into area 1, since the previous case closed it, and works on record 2.
    ASSERT_TRUE(Use(Path("KUNDEN.DBF"), c.shared, "", c.read_only));
    DBGOTO(Num(2));
    c.lock();
    // A zero code marks an allowed change, which must raise no error.
    if (c.gen_code == 0) {
      c.change();
      EXPECT_TRUE(errors_.records().empty());
    } else {
      // Neither retry nor default is allowed: the program ends.
      EXPECT_THROW(c.change(), ProgramTerminated);
      ExpectLastError(errors_, c.gen_code, c.sub_code);
      EXPECT_EQ(errors_.last().subsystem, "DBF");
      EXPECT_FALSE(errors_.last().can_default);
      EXPECT_FALSE(errors_.last().can_retry);
    }
    // Closing frees the file, so the next case's open, which may be exclusive, is not refused by
    // this handle.
    DBCLOSEAREA();
  }
  // Only the allowed changes reached the file.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false));
  // Record 2 got NEW from the allowed puts and was deleted under the file lock. The refused recall
  // did not undo that deletion.
  DBGOTO(Num(2));
  EXPECT_EQ(FIELDGET(1).str(), "NEW       ");
  EXPECT_TRUE(DELETED());
}

TEST_F(WorkAreaTest, CreateKeepsTheTableOpenAsAsked) {
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  // Not kept open: the current area and its table stay as they were.
  ASSERT_TRUE(DBCREATE(Path("A1.DBF"), kFields, "DBF"));
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(ALIAS(), "KUNDEN");
  // This exclusive open succeeds only if DBCREATE left no handle on A1.
  EXPECT_TRUE(Use(Path("A1.DBF"), false));
  DBCLOSEAREA();

  // Kept open in a new area, which is current, exclusively, without an alias.
  DBSELECTAREA(1);
  ASSERT_TRUE(DBCREATE(Path("A2.DBF"), kFields, "DBF", true));
  // The new area is the lowest free one, 2, because KUNDEN still holds area 1.
  EXPECT_EQ(SELECT(), 2);
  EXPECT_TRUE(USED());
  EXPECT_EQ(ALIAS(), "");
  EXPECT_EQ(DBF(), "");
  // The table is kept open exclusively, so the append below needs no lock.
  EXPECT_FALSE(CurrentDbf()->shared());
  EXPECT_TRUE(DBAPPEND());
  EXPECT_EQ(RECCOUNT(), 1u);

  // Kept open in the current area, whose table is closed first; with an alias.
  DBSELECTAREA(1);
  ASSERT_TRUE(DBCREATE(Path("A3.DBF"), kFields, "DBF", false, "Third"));
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(ALIAS(), "THIRD");
  // Closing the current table first means the alias KUNDEN no longer resolves.
  EXPECT_EQ(SELECT("KUNDEN"), 0);
  EXPECT_FALSE(CurrentDbf()->shared());
  EXPECT_TRUE(errors_.records().empty());
}

TEST_F(WorkAreaTest, CreateReadsTheStructureRows) {
  std::vector<FieldSpec> rows = {
      {"  name ", "character", 20, 3},  // name trimmed and upper-cased, decimals ignored
      {"price", "n", 8, 2},
      {"neg", "N", -3, -1},
      {"when", "D", 3, 0},
      {"when8", "d", 5, 0},
      {"ok", "L", 9, 0},
      {"LONGFIELDNAME", "C", 1, 0},
  };
  ASSERT_TRUE(DBCREATE(Path("S.DBF"), rows, "DBF", true));
  std::vector<FieldSpec> got = DBSTRUCT();
  // The type word is cut to its first letter, in upper case. A negative length and decimals become
  // 0, except that the numeric field keeps its decimals. A date given length 3 keeps it, while
  // length 5 becomes 8. A logical field becomes length 1. Names are cut to 10 characters.
  std::vector<FieldSpec> want = {{"NAME", "C", 20, 0}, {"PRICE", "N", 8, 2}, {"NEG", "N", 0, 0},
                                 {"WHEN", "D", 3, 0},  {"WHEN8", "D", 8, 0}, {"OK", "L", 1, 0},
                                 {"LONGFIELDN", "C", 1, 0}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].type, want[i].type);
    EXPECT_EQ(got[i].len, want[i].len);
    EXPECT_EQ(got[i].dec, want[i].dec);
  }
}

TEST_F(WorkAreaTest, MemoFieldsAreTenBytesUnlessFourAreAsked) {
  // Only a memo length of exactly 4 is kept. Lengths 20 and 0 become 10, and the decimals become
  // 0.
  std::vector<FieldSpec> rows = {{"A", "M", 4, 0}, {"B", "m", 20, 2}, {"C", "M", 0, 0}};
  ASSERT_TRUE(DBCREATE(Path("MEMO.DBF"), rows, "DBFCDX", true));
  std::vector<FieldSpec> got = DBSTRUCT();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].len, 4);
  EXPECT_EQ(got[1].len, 10);
  EXPECT_EQ(got[1].dec, 0);
  EXPECT_EQ(got[2].len, 10);
  for (const FieldSpec& f : got) EXPECT_EQ(f.type, "M");
}

TEST_F(WorkAreaTest, MalformedStructuresAreArgumentErrors) {
  auto row = [](std::vector<Value> items) { return Value::Array(std::move(items)); };
  const Value good = row({Str("NAME"), Str("C"), Num(10), Num(0)});
  struct Case {
    const char* what;
    Value structure;
  };
  // Each structure is malformed in exactly one way. A good row placed before a bad one does not
  // save the call.
  const Case cases[] = {
      {"not an array", Str("NAME,C,10,0")},
      {"row too short", Value::Array({good, row({Str("X"), Str("C"), Num(10)})})},
      {"name not text", Value::Array({row({Num(1), Str("C"), Num(10), Num(0)})})},
      {"length not a number", Value::Array({row({Str("X"), Str("C"), Str("10"), Num(0)})})},
      {"unknown type letter", Value::Array({good, row({Str("X"), Str("Z"), Num(1), Num(0)})})},
      {"empty name", Value::Array({row({Str("   "), Str("C"), Num(1), Num(0)})})},
      {"numeric too long", Value::Array({row({Str("X"), Str("N"), Num(256), Num(0)})})},
  };
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors_.Clear();
    // Every case is argument error 1014 from DBCMD, which ends the program, and the file is not
    // created.
    EXPECT_THROW(DBCREATE(Path("BAD.DBF"), c.structure, "DBF", true), ProgramTerminated);
    ExpectLastError(errors_, gen::kArgument, 1014);
    EXPECT_EQ(errors_.last().subsystem, "DBCMD");
    EXPECT_FALSE(test::FileExists(Path("BAD.DBF")));
  }
  // The failed creates left area 1 and its table as they were.
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(ALIAS(), "KUNDEN");
  // A well-formed array works, an extra fifth element included.
  EXPECT_TRUE(DBCREATE(Path("GOOD.DBF"),
                       Value::Array({row({Str("NAME"), Str("C"), Num(10), Num(0), Num(0)})}), "DBF"));
}

TEST_F(WorkAreaTest, PackAndZapNeedAnExclusiveWritableTable) {
  Fill("KUNDEN.DBF", 2);
  struct Case {
    bool shared, read_only;
    int gen_code, sub_code;
  };
  // A shared writable table fails with the shared-table error. A read-only table fails with the
  // read-only error, even when it is also shared.
  const Case cases[] = {{true, false, gen::kShared, 1023}, {false, true, gen::kReadOnly, 1025},
                        {true, true, gen::kReadOnly, 1025}};
  for (const Case& c : cases) {
    // Pack and zap are both tried in every mode, and the table is reopened for each one.
    for (auto op : {&DBPACK, &DBZAP}) {
      errors_.Clear();
      ASSERT_TRUE(Use(Path("KUNDEN.DBF"), c.shared, "", c.read_only));
      EXPECT_THROW(op(), ProgramTerminated);
      ExpectLastError(errors_, c.gen_code, c.sub_code);
      DBCLOSEAREA();
    }
  }
  // No refused pack or zap removed any records, so both remain.
  ASSERT_TRUE(Use(Path("KUNDEN.DBF"), false));
  EXPECT_EQ(RECCOUNT(), 2u);
}

}  // namespace
}  // namespace dbs::test
