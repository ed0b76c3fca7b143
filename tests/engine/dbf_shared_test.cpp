// Shared tables between real processes: the lock bytes of every lock scheme
// as another program sees them, concurrent appends, waiting for the append
// lock and the record count of a table others append to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "engine/workarea/driver.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/dbf_bytes.h"
#include "tests/support/lock_probe.h"

namespace dbs::test {
namespace {

constexpr uint64_t kS3Base = 2147483646;        // scheme 3, structural index open
constexpr uint64_t kS3NoIndexBase = 1073741824;  // scheme 3 otherwise
constexpr uint64_t kS5Base = 9223372032559808513ULL;
constexpr uint64_t kHdrLen = 32 * 2 + 34;
constexpr uint64_t kRecLen = 1 + 4 + 6;

// A table layer whose structural index counts as open: the positions of the
// first row of scheme 3, which every table of the data directory uses.
class StructuralArea : public DbfArea {
 public:
  using DbfArea::DbfArea;
  bool StructuralIndexOpen() const override { return true; }
  int DriverLockScheme(bool) const override { return 3; }
};

const Driver& StructuralDriver() {
  static const Driver d("DBFCDX", "DBFFPT",
                        [](const Driver& drv) -> std::unique_ptr<WorkArea> { return std::make_unique<StructuralArea>(drv); });
  return d;
}

// Opens `path` shared in an area of its own, outside the area registry.
std::unique_ptr<WorkArea> OpenArea(const Driver& driver, const std::string& path) {
  std::unique_ptr<WorkArea> wa = driver.NewArea();
  OpenParams p;
  p.file = path;
  p.shared = true;
  if (!wa->Open(p)) return nullptr;
  return wa;
}

struct Range {
  uint64_t start, length;
};

struct LockScenario {
  const char* what;
  std::function<const Driver&()> driver;
  int scheme_setting;  // 0: the driver's choice
  std::function<bool(DbfArea&)> take;
  std::vector<Range> locked;
  std::vector<uint64_t> free_bytes;
};

bool LockRecords(DbfArea& a, std::vector<uint32_t> recnos) {
  for (uint32_t r : recnos) {
    bool locked = false;
    if (!a.Lock(LockMethod::kRecordAdd, r, &locked) || !locked) return false;
  }
  return true;
}

bool LockFile(DbfArea& a) {
  bool locked = false;
  return a.Lock(LockMethod::kFile, 0, &locked) && locked;
}

class DbfSharedTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    table_ = Path("SHARED.DBF");
    CreateTable(table_, {{"WHO", "C", 4, 0}, {"SEQ", "N", 6, 0}});
    ASSERT_TRUE(Use(table_, false));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(DBAPPEND());
    DBCLOSEALL();
  }
  std::string table_;
};

const std::vector<LockScenario>& LockScenarios() {
  auto structural = []() -> const Driver& { return StructuralDriver(); };
  auto plain = []() -> const Driver& { return *FindDriver("DBF"); };
  auto cdx_driver = []() -> const Driver& { return *FindDriver("DBFCDX"); };
  auto rec = [](std::vector<uint32_t> r) { return [r](DbfArea& a) { return LockRecords(a, r); }; };
  auto header = [](DbfArea& a) { return a.LockAction(LockAct::kHeaderLock, 0); };
  auto append = [](DbfArea& a) { return a.LockAction(LockAct::kAppendLock, 0); };

  static const std::vector<LockScenario> scenarios = {
      {"scheme 3, record 1", structural, 0, rec({1}), {{kS3Base - 1, 1}}, {kS3Base - 2, kS3Base}},
      {"scheme 3, record 2", structural, 0, rec({2}), {{kS3Base - 2, 1}}, {kS3Base - 1, kS3Base - 3}},
      {"scheme 3, records 1 and 5", structural, 0, rec({1, 5}), {{kS3Base - 1, 1}, {kS3Base - 5, 1}},
       {kS3Base - 2, kS3Base - 3, kS3Base - 4}},
      {"scheme 3, file", structural, 0, LockFile, {{2013265919, 134217727}},
       {2013265918, kS3Base}},
      {"scheme 3, header", structural, 0, header, {{kS3Base, 1}}, {kS3Base - 1, kS3Base + 1}},
      {"scheme 3, append", structural, 0, append, {{kS3Base, 1}}, {kS3Base - 1}},
      {"scheme 3 without index, record 3", cdx_driver, 0, rec({3}), {{kS3NoIndexBase + kHdrLen + 2 * kRecLen, 1}},
       {kS3NoIndexBase + kHdrLen + 2 * kRecLen - 1, kS3NoIndexBase + kHdrLen + 2 * kRecLen + 1}},
      {"scheme 3 without index, file", cdx_driver, 0, LockFile, {{1073741825, 1073741821}},
       {kS3NoIndexBase, 2147483646}},
      {"scheme 3 without index, header", cdx_driver, 0, header, {{kS3NoIndexBase, 1}}, {kS3NoIndexBase + 1}},
      {"scheme 1, record 5", plain, 0, rec({5}), {{1000000005, 1}}, {1000000004, 1000000006}},
      {"scheme 1, file", plain, 0, LockFile, {{1000000001, 1000000000}},
       {1000000000, 2000000001}},
      {"scheme 1, append", plain, 0, append, {{1000000000, 1}}, {1000000001}},
      {"scheme 2, record 5", plain, 2, rec({5}), {{1000000005, 1}}, {1000000004}},
      {"scheme 4, record 5", plain, 4, rec({5}), {{4000000005, 1}}, {4000000004}},
      {"scheme 4, file", plain, 4, LockFile, {{4000000001, 294967295}}, {4000000000}},
      {"scheme 4, header", plain, 4, header, {{4000000000, 1}}, {4000000001}},
      {"scheme 5, record 5", plain, 5, rec({5}), {{kS5Base + 5, 1}}, {kS5Base + 4, kS5Base + 6}},
      {"scheme 5, file", plain, 5, LockFile, {{kS5Base + 1, 2147483646}}, {kS5Base, kS5Base + 2147483647}},
      {"scheme 5, header", plain, 5, header, {{kS5Base, 1}}, {kS5Base + 1}},
  };
  return scenarios;
}

// Opens the table args[0] shared and takes the locks of scenario args[1],
// holding them until told.
DBS_CHILD_MAIN(TakeScenarioLocks) {
  const LockScenario& s = LockScenarios()[std::stoul(args[1])];
  GetSettings().dbf_lock_scheme = s.scheme_setting;
  std::unique_ptr<WorkArea> wa = OpenArea(s.driver(), args[0]);
  if (!wa) return 2;
  if (!s.take(*dynamic_cast<DbfArea*>(wa.get()))) return 3;
  ch.Send('l');
  ch.Receive();
  wa->Close();
  return 0;
}

TEST_F(DbfSharedTest, AnotherProgramSeesTheLocksAtTheSchemePositions) {
  for (size_t i = 0; i < LockScenarios().size(); ++i) {
    const LockScenario& s = LockScenarios()[i];
    SCOPED_TRACE(s.what);
    const std::string& path = table_;
    ChildProcess child(TakeScenarioLocks, {path, std::to_string(i)});
    ASSERT_EQ(child.Receive(), 'l') << child.Wait().Describe();
    for (const Range& r : s.locked) {
      // Probed at its first, middle and last byte, the lock reports where it
      // begins and how long it is.
      for (uint64_t at : {r.start, r.start + r.length / 2, r.start + r.length - 1}) {
        LockSeen seen = ProbeLock(path, at);
        EXPECT_TRUE(seen.locked) << "at " << at;
        EXPECT_TRUE(seen.exclusive) << "at " << at;
        if (kProbeReportsHolderRange) {
          EXPECT_EQ(seen.start, r.start) << "at " << at;
          EXPECT_EQ(seen.length, r.length) << "at " << at;
        }
      }
    }
    for (uint64_t b : s.free_bytes) EXPECT_FALSE(ProbeLock(path, b).locked) << "at " << b;
    child.Send('x');
    ChildResult res = child.Wait();
    EXPECT_TRUE(res.ok()) << res.Describe();
    // Everything was given back when the child closed the table.
    EXPECT_FALSE(ProbeLock(path, 0, 0x7FFFFFFFFFFFFFF0ULL).locked);
  }
}

// Opens args[0] shared with its structural bag, locks record 1, then the file.
DBS_CHILD_MAIN(LockRecordThenFile) {
  if (!DBUSEAREA(true, "DBFCDX", args[0], "CHILD", true)) return 2;
  if (ORDNAME(1) != "WHO") return 3;  // the structural bag opened with the table
  DBGOTO(Value::Number(1));
  if (!RLOCK()) return 4;
  ch.Send('r');
  ch.Receive();
  if (!FLOCK()) return 5;
  ch.Send('f');
  ch.Receive();
  DBCLOSEAREA();
  return 0;
}

TEST_F(DbfSharedTest, TablesWithTheirStructuralIndexOpenLockAtTheFirstRowOfScheme3) {
  ASSERT_TRUE(Use(table_, false, "", false, "DBFCDX"));
  ASSERT_TRUE(ORDCREATE("", "WHO", "WHO"));
  DBCLOSEAREA();
  const std::string& path = table_;
  ChildProcess child(LockRecordThenFile, {path});
  ASSERT_EQ(child.Receive(), 'r') << child.Wait().Describe();
  LockSeen seen = ProbeLock(path, kS3Base - 1);
  EXPECT_TRUE(seen.locked);
  EXPECT_FALSE(ProbeLock(path, kS3Base - 2).locked);
  if (kProbeReportsHolderRange) {
    EXPECT_EQ(seen.start, kS3Base - 1);
    EXPECT_EQ(seen.length, 1u);
  }
  child.Send('n');
  ASSERT_EQ(child.Receive(), 'f');
  seen = ProbeLock(path, 2147483645);
  EXPECT_TRUE(seen.locked);
  EXPECT_TRUE(ProbeLock(path, 2013265919).locked);
  EXPECT_FALSE(ProbeLock(path, 2013265918).locked);
  if (kProbeReportsHolderRange) {
    EXPECT_EQ(seen.start, 2013265919u);
    EXPECT_EQ(seen.length, 134217727u);
  }
  EXPECT_FALSE(ProbeLock(path, kS3Base).locked);
  child.Send('x');
  EXPECT_TRUE(child.Wait().ok());
}

// Succeeds when record 3 of args[0] and the whole file are held by another
// program while record 4 is free.
DBS_CHILD_MAIN(ExpectRecord3Locked) {
  std::unique_ptr<WorkArea> wa = OpenArea(*FindDriver("DBF"), args[0]);
  if (!wa) return 2;
  bool locked = true;
  wa->GoTo(3);
  if (!wa->Lock(LockMethod::kRecordOnly, 0, &locked) || locked) return 3;
  if (!wa->Lock(LockMethod::kFile, 0, &locked) || locked) return 4;
  wa->GoTo(4);
  if (!wa->Lock(LockMethod::kRecordOnly, 0, &locked) || !locked) return 5;
  wa->Close();
  return 0;
}

TEST_F(DbfSharedTest, EngineLocksInTheParentKeepAChildOut) {
  ASSERT_TRUE(Use(table_, true, "", false, "DBF"));
  DBGOTO(Num(3));
  ASSERT_TRUE(RLOCK());
  ChildResult r = RunInChild(ExpectRecord3Locked, {table_});
  EXPECT_TRUE(r.ok()) << r.Describe();
}

constexpr int kEach = 500;

// Appends kEach records to args[0], each with WHO args[1] and its sequence
// number, once told to go.
DBS_CHILD_MAIN(AppendMany) {
  if (!DBUSEAREA(true, "DBFCDX", args[0], "", true)) return 2;
  ch.Send('r');
  if (ch.Receive() != 'g') return 3;
  for (int i = 1; i <= kEach; ++i) {
    if (!DBAPPEND()) return 4;
    // The new record is locked by its appender, and only it.
    if (CurrentDbf()->record_locks() != std::vector<uint32_t>{RECNO()}) return 5;
    FIELDPUT(1, Value::Char(args[1]));
    FIELDPUT(2, Value::Integer(i));
    std::this_thread::yield();  // lets the other appender in between, so that the two interleave
  }
  DBCLOSEAREA();
  return 0;
}

TEST_F(DbfSharedTest, TwoProgramsAppendingAtOnceGetConsecutiveRecords) {
  ChildProcess a(AppendMany, {table_, "A"});
  ChildProcess b(AppendMany, {table_, "B"});
  ASSERT_EQ(a.Receive(), 'r');
  ASSERT_EQ(b.Receive(), 'r');
  a.Send('g');
  b.Send('g');
  ChildResult ra = a.Wait(), rb = b.Wait();
  ASSERT_TRUE(ra.ok()) << ra.Describe();
  ASSERT_TRUE(rb.ok()) << rb.Describe();

  const uint32_t total = 5 + 2 * kEach;
  std::string file = ReadFileBytes(table_);
  EXPECT_EQ(HeaderRecordCount(file), total);
  EXPECT_EQ(file.size(), kHdrLen + total * kRecLen) << "shared appends leave no end mark";
  ASSERT_TRUE(Use(table_, false));
  ASSERT_EQ(RECCOUNT(), total);
  std::map<std::string, std::vector<int64_t>> seqs;
  for (uint32_t r = 6; r <= total; ++r) {
    DBGOTO(Num(r));
    seqs[FIELDGET(1).str()].push_back(FIELDGET(2).integer());
  }
  ASSERT_EQ(seqs.size(), 2u);
  for (auto& [who, s] : seqs) {
    SCOPED_TRACE(who);
    ASSERT_EQ(s.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[static_cast<size_t>(i)], i + 1);
  }
}

// Appends one record to args[0] and sends its number as a digit.
DBS_CHILD_MAIN(AppendOne) {
  if (!DBUSEAREA(true, "DBF", args[0], "", true)) return 2;
  ch.Send('w');
  if (!DBAPPEND()) return 3;
  ch.Send(static_cast<char>('0' + RECNO()));
  ch.Receive();
  return 0;
}

TEST_F(DbfSharedTest, AppendWaitsForTheAppendLock) {
  // Another program holds the append byte of scheme 1.
  std::unique_ptr<platform::File> other;
  platform::OpenOptions o;
  ASSERT_TRUE(platform::SystemEnv()->Open(table_, o, &other).ok());
  ASSERT_TRUE(other->Lock(1000000000, 1, platform::LockType::kExclusive, platform::LockWait::kFailAtOnce).ok());

  ChildProcess child(AppendOne, {table_});
  ASSERT_EQ(child.Receive(), 'w');
#ifdef _WIN32
  // Windows cannot tell whether a process waits for a lock; the append must
  // at least not have happened.
  EXPECT_FALSE(child.HasByte());
#else
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool waiting = false;
  while (!(waiting = SomeoneWaitsForLock(table_)) && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(waiting) << "the append does not wait for the append lock";
#endif
  EXPECT_EQ(HeaderRecordCount(ReadFileBytes(table_)), 5u);
  EXPECT_EQ(FileSize(table_), kHdrLen + 5 * kRecLen + 1);
  ASSERT_TRUE(other->Unlock(1000000000, 1).ok());
  EXPECT_EQ(child.Receive(), '6');
  EXPECT_EQ(HeaderRecordCount(ReadFileBytes(table_)), 6u);
  child.Send('x');
  EXPECT_TRUE(child.Wait().ok());
}

// Holds the record lock of record 6 of args[0] (not yet appended) until told.
DBS_CHILD_MAIN(HoldRecord6) {
  std::unique_ptr<WorkArea> wa = OpenArea(StructuralDriver(), args[0]);
  if (!wa || !LockRecords(*dynamic_cast<DbfArea*>(wa.get()), {6})) return 2;
  ch.Send('l');
  ch.Receive();
  return 0;
}

TEST_F(DbfSharedTest, AppendFailsWhileAnotherProgramHoldsTheNewRecord) {
  ChildProcess child(HoldRecord6, {table_});
  ASSERT_EQ(child.Receive(), 'l');
  std::unique_ptr<WorkArea> wa = OpenArea(StructuralDriver(), table_);
  ASSERT_NE(wa, nullptr);
  EXPECT_FALSE(wa->Append(true));
  ExpectLastError(errors_, gen::kAppendLock, 1024);
  EXPECT_EQ(errors_.last().subsystem, "DBFCDX");
  EXPECT_FALSE(ProbeLock(table_, kS3Base).locked) << "the append lock is given back";
  EXPECT_EQ(FileSize(table_), kHdrLen + 5 * kRecLen + 1);
  child.Send('x');
  EXPECT_TRUE(child.Wait().ok());
  // Once the other program is gone the append works.
  errors_.Clear();
  EXPECT_TRUE(wa->Append(true));
  uint32_t n = 0;
  wa->RecordNumber(&n);
  EXPECT_EQ(n, 6u);
  EXPECT_TRUE(errors_.records().empty());
  wa->Close();
}

// Appends three records with SEQ 100 to 102 to args[0].
DBS_CHILD_MAIN(AppendThree) {
  // A forked child inherited the parent's areas; its own open needs another alias.
  if (!DBUSEAREA(true, "DBF", args[0], "CHILD", true)) return 2;
  for (int i = 0; i < 3; ++i) {
    if (!DBAPPEND()) return 3;
    FIELDPUT(2, Value::Integer(100 + i));
  }
  DBCLOSEAREA();
  return 0;
}

TEST_F(DbfSharedTest, RecordCountFollowsAppendsOfAnotherProgram) {
  ASSERT_TRUE(Use(table_, true));
  EXPECT_EQ(RECCOUNT(), 5u);
  DBGOTO(Num(5));
  ChildResult r = RunInChild(AppendThree, {table_});
  ASSERT_TRUE(r.ok()) << r.Describe();
  // Going beyond the cached count, skipping, the last record and the count
  // itself all see the new records.
  EXPECT_TRUE(DBGOTO(Num(7)));
  EXPECT_FALSE(DBEOF());
  EXPECT_EQ(FIELDGET(2).integer(), 101);
  DBGOTO(Num(5));
  DBSKIP(3);
  EXPECT_EQ(RECNO(), 8u);
  EXPECT_FALSE(DBEOF());
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 8u);
  EXPECT_EQ(FIELDGET(2).integer(), 102);
  EXPECT_EQ(RECCOUNT(), 8u);
}

}  // namespace
}  // namespace dbs::test
