// Record and file locks of shared tables between two work areas of one
// process (each area has its own handle, so their locks conflict exactly as
// those of two programs do), and the lock list each area keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/lock_probe.h"

namespace dbs::test {
namespace {

using Locks = std::vector<uint32_t>;

// Writes five records R1 to R5 while the table is held exclusively, then opens the same file
// shared twice as ONE and TWO.
class DbfLockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CreateTable(Path("T.DBF"), {{"NAME", "C", 4, 0}});
    ASSERT_TRUE(Use(Path("T.DBF"), false));
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Str("R" + std::to_string(i)));
    }
    DBCLOSEAREA();
    ASSERT_TRUE(Use(Path("T.DBF"), true, "ONE"));
    ASSERT_TRUE(Use(Path("T.DBF"), true, "TWO"));
  }
  // Moves to the record and calls RLOCK, which gives up every other lock the area holds.
  static bool LockIn(const char* alias, int recno) {
    DBSELECTAREA(alias);
    DBGOTO(Num(recno));
    return RLOCK();
  }
  // Selects the area as a side effect and returns its record locks in the order they were taken.
  static Locks ListOf(const char* alias) {
    DBSELECTAREA(alias);
    return CurrentDbf()->record_locks();
  }
  // kRecordAdd adds a lock without releasing the others. The EXPECT checks that the call itself
  // succeeded, and the return value tells whether the lock was granted.
  static bool AddLock(const char* alias, uint32_t recno) {
    DBSELECTAREA(alias);
    bool locked = false;
    EXPECT_TRUE(CurrentWorkArea()->Lock(LockMethod::kRecordAdd, recno, &locked));
    return locked;
  }
};

TEST_F(DbfLockTest, RecordLockKeepsOthersOutOfThatRecordOnly) {
  EXPECT_TRUE(LockIn("ONE", 2));
  // TWO is refused record 2 because ONE holds it.
  EXPECT_FALSE(LockIn("TWO", 2));
  EXPECT_TRUE(errors_.records().empty()) << "a refused lock is an answer, not an error";
  EXPECT_TRUE(LockIn("TWO", 3));
  EXPECT_EQ(ListOf("ONE"), Locks{2});
  EXPECT_EQ(ListOf("TWO"), Locks{3});
}

TEST_F(DbfLockTest, RlockOnAnotherRecordReleasesTheFirst) {
  EXPECT_TRUE(LockIn("ONE", 1));
  // The second RLOCK in ONE drops record 1, so TWO can then take 1 but not 2.
  EXPECT_TRUE(LockIn("ONE", 2));
  EXPECT_EQ(ListOf("ONE"), Locks{2});
  EXPECT_TRUE(LockIn("TWO", 1));
  EXPECT_FALSE(LockIn("TWO", 2));
}

TEST_F(DbfLockTest, RlockOnALockedRecordLocksItAgain) {
  EXPECT_TRUE(AddLock("ONE", 1));
  EXPECT_TRUE(AddLock("ONE", 4));
  EXPECT_TRUE(AddLock("ONE", 2));
  EXPECT_TRUE(AddLock("ONE", 4));  // already held: no duplicate
  // The list keeps insertion order, and the repeated 4 is not added twice.
  EXPECT_EQ(ListOf("ONE"), (Locks{1, 4, 2}));
  // RLOCK on a record already held trims the list to that record without losing it.
  EXPECT_TRUE(LockIn("ONE", 4));
  EXPECT_EQ(ListOf("ONE"), Locks{4});
  EXPECT_TRUE(LockIn("TWO", 1));
  EXPECT_TRUE(LockIn("TWO", 2));
  EXPECT_FALSE(LockIn("TWO", 4));
}

TEST_F(DbfLockTest, FileLockAgainstRecordLocks) {
  EXPECT_TRUE(LockIn("TWO", 3));
  // A file lock cannot be had while another area holds a record.
  DBSELECTAREA("ONE");
  EXPECT_TRUE(AddLock("ONE", 1));
  // FLOCK fails because TWO holds record 3, and the failure also drops ONE's own lock on record 1.
  EXPECT_FALSE(FLOCK());
  EXPECT_FALSE(CurrentDbf()->file_locked());
  EXPECT_TRUE(ListOf("ONE").empty()) << "a failed FLOCK leaves no record locks";
  EXPECT_TRUE(LockIn("TWO", 1)) << "A's record lock is really gone";

  DBSELECTAREA("TWO");
  DBUNLOCK();
  EXPECT_TRUE(ListOf("TWO").empty());
  DBSELECTAREA("ONE");
  EXPECT_TRUE(FLOCK());
  // A second FLOCK while the file lock is held also succeeds.
  EXPECT_TRUE(FLOCK());
  // Under the file lock, RLOCK succeeds without a record lock.
  EXPECT_TRUE(LockIn("ONE", 2));
  EXPECT_TRUE(ListOf("ONE").empty());
  // Under ONE's file lock, TWO can lock no record at all.
  EXPECT_FALSE(LockIn("TWO", 5));
  DBSELECTAREA("TWO");
  EXPECT_FALSE(FLOCK());
}

TEST_F(DbfLockTest, UnlockWithARecordNotInTheListStillReleasesTheFileLock) {
  DBSELECTAREA("ONE");
  ASSERT_TRUE(FLOCK());
  // Record 4 is not in the list, yet the unlock call still returns true and drops the file lock.
  ASSERT_TRUE(CurrentWorkArea()->Unlock(4));
  EXPECT_FALSE(CurrentDbf()->file_locked());
  EXPECT_TRUE(LockIn("TWO", 4));

  // Unlocking one listed record keeps the others.
  DBSELECTAREA("TWO");
  DBUNLOCK();
  EXPECT_TRUE(AddLock("ONE", 1));
  EXPECT_TRUE(AddLock("ONE", 2));
  EXPECT_TRUE(AddLock("ONE", 3));
  DBSELECTAREA("ONE");
  // Unlocking one listed record removes only that entry.
  ASSERT_TRUE(CurrentWorkArea()->Unlock(2));
  EXPECT_EQ(ListOf("ONE"), (Locks{1, 3}));
  EXPECT_TRUE(LockIn("TWO", 2));
  EXPECT_FALSE(LockIn("TWO", 3));
}

TEST_F(DbfLockTest, DbunlockWritesTheChangeAndReleasesEverything) {
  ASSERT_TRUE(LockIn("ONE", 2));
  // The change is held in the record buffer, pending.
  FIELDPUT(1, Str("NEW"));
  DBUNLOCK();
  EXPECT_TRUE(ListOf("ONE").empty());
  EXPECT_FALSE(CurrentDbf()->record_changed());
  EXPECT_TRUE(LockIn("TWO", 2));
  // The value read back is padded to the field width of 4.
  EXPECT_EQ(FIELDGET(1).str(), "NEW ");
}

TEST_F(DbfLockTest, RelockingWithAPendingChangeWritesItFirst) {
  ASSERT_TRUE(LockIn("ONE", 2));
  FIELDPUT(1, Str("KEEP"));
  // RLOCK on the same record, with a change pending; the change is written before the locks are
  // taken again.
  EXPECT_TRUE(RLOCK());
  EXPECT_EQ(FIELDGET(1).str(), "KEEP");
  EXPECT_FALSE(CurrentDbf()->record_changed()) << "releasing the locks wrote the record";
  DBSELECTAREA("TWO");
  DBGOTO(Num(2));
  EXPECT_EQ(FIELDGET(1).str(), "KEEP");
}

TEST_F(DbfLockTest, DataReadUnderALockIsCurrent) {
  DBSELECTAREA("ONE");
  DBGOTO(Num(3));
  // ONE caches record 3 here without holding a lock.
  EXPECT_EQ(FIELDGET(1).str(), "R3  ");  // read without a lock
  ASSERT_TRUE(LockIn("TWO", 3));
  FIELDPUT(1, Str("B3"));
  DBUNLOCK();
  DBSELECTAREA("ONE");
  // Taking the lock rereads the record, so TWO's change B3 is visible.
  ASSERT_TRUE(RLOCK());
  EXPECT_EQ(FIELDGET(1).str(), "B3  ");
  DBUNLOCK();
  ASSERT_TRUE(LockIn("TWO", 3));
  FIELDPUT(1, Str("B3B"));
  DBUNLOCK();
  DBSELECTAREA("ONE");
  // A file lock rereads the current record in the same way.
  ASSERT_TRUE(FLOCK());
  EXPECT_EQ(FIELDGET(1).str(), "B3B ");
}

TEST_F(DbfLockTest, LockingThePhantomRecordStaysThere) {
  DBSELECTAREA("ONE");
  // Record 0 puts the pointer on the phantom record after the last one, number 6 here.
  DBGOTO(Num(0));
  EXPECT_TRUE(RLOCK());
  EXPECT_EQ(RECNO(), 6u);
  EXPECT_TRUE(DBEOF());
  // The phantom record number is listed even though the file holds only five records.
  EXPECT_EQ(ListOf("ONE"), Locks{6});
}

TEST_F(DbfLockTest, AppendLocksTheNewRecord) {
  ASSERT_TRUE(LockIn("ONE", 1));
  // The append locks the new record 6 and drops the lock on record 1.
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 6u);
  EXPECT_EQ(ListOf("ONE"), Locks{6}) << "the default releases the other locks";
  EXPECT_FALSE(LockIn("TWO", 6));
  EXPECT_TRUE(LockIn("TWO", 1));

  DBSELECTAREA("TWO");
  DBUNLOCK();
  ASSERT_TRUE(LockIn("ONE", 2));
  // DBAPPEND(false) keeps the existing lock on record 2 beside the new one.
  ASSERT_TRUE(DBAPPEND(false));
  EXPECT_EQ(RECNO(), 7u);
  EXPECT_EQ(ListOf("ONE"), (Locks{2, 7}));

  // B sees the new records without reopening.
  DBSELECTAREA("TWO");
  // TWO reads the count from the file, so it sees both appends.
  EXPECT_EQ(RECCOUNT(), 7u);
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 7u);
}

// A copy appends a record and then locks it: the lock the append took is
// kept as it is, never given back and taken again, and a change made before
// still reaches the file.
TEST_F(DbfLockTest, RlockOfTheAppendedRecordKeepsTheAppendsLock) {
  // Closes the fixture's areas so the reopened ones go through the counting environment.
  DBCLOSEALL();
  // FaultEnv wraps the system environment and counts each operation it passes on.
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  ASSERT_TRUE(Use(Path("T.DBF"), true, "ONE"));
  ASSERT_TRUE(Use(Path("T.DBF"), true, "TWO"));
  DBSELECTAREA("ONE");
  ASSERT_TRUE(DBAPPEND());
  ASSERT_EQ(RECNO(), 6u);
  FIELDPUT(1, Str("NEW"));
  // Counts are cleared here, so only the calls made by the RLOCK below are measured.
  env.ResetCounts();
  EXPECT_TRUE(RLOCK());
  // Zero lock and unlock calls: the append's lock on record 6 is reused as it is.
  EXPECT_EQ(env.Count(platform::FaultOp::kLock), 0);
  EXPECT_EQ(env.Count(platform::FaultOp::kUnlock), 0);
  EXPECT_EQ(ListOf("ONE"), Locks{6});
  EXPECT_FALSE(CurrentDbf()->record_changed()) << "the pending change was written as a release writes it";
  EXPECT_FALSE(LockIn("TWO", 6));
  DBSELECTAREA("TWO");
  DBGOTO(Num(6));
  EXPECT_EQ(FIELDGET(1).str(), "NEW ");

  // With a second lock held, RLOCK still releases everything but the record.
  ASSERT_TRUE(AddLock("ONE", 2));
  DBSELECTAREA("ONE");
  DBGOTO(Num(6));
  EXPECT_TRUE(RLOCK());
  EXPECT_EQ(ListOf("ONE"), Locks{6});
  EXPECT_TRUE(LockIn("TWO", 2));
  DBCLOSEALL();  // before the Env goes
}

TEST_F(DbfLockTest, AppendFailsWhenTheNewRecordIsLockedElsewhere) {
  // TWO takes the lock of record 6, which does not exist yet.
  EXPECT_TRUE(AddLock("TWO", 6));
  DBSELECTAREA("ONE");
  ASSERT_TRUE(LockIn("ONE", 2));
  // ONE's append needs the lock of its new record 6, so it fails with 1024, default-only.
  EXPECT_FALSE(DBAPPEND());
  ExpectLastError(errors_, gen::kAppendLock, 1024);
  EXPECT_EQ(errors_.last().subsystem, "DBF");
  EXPECT_TRUE(errors_.last().can_default);
  EXPECT_FALSE(errors_.last().can_retry);
  EXPECT_EQ(RECCOUNT(), 5u);
  // 32+34+5*5+1 = 92 bytes: no record was written and the end mark stays.
  EXPECT_EQ(FileSize(Path("T.DBF")), 32u + 34 + 5 * 5 + 1);
  EXPECT_FALSE(ProbeLock(Path("T.DBF"), 1000000000).locked) << "the append lock was given back";
  // B holds the lock of record 6 and may append it.
  DBSELECTAREA("TWO");
  // TWO already holds record 6, so its own append succeeds.
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 6u);
}

TEST_F(DbfLockTest, ChangesNeedTheLockOfThatRecord) {
  ASSERT_TRUE(LockIn("ONE", 2));
  DBGOTO(Num(3));
  // On a shared table, changing record 3 without its lock ends the program with 1022.
  EXPECT_THROW(FIELDPUT(1, Str("X")), ProgramTerminated);
  ExpectLastError(errors_, gen::kUnlocked, 1022);
  errors_.Clear();
  EXPECT_TRUE(AddLock("ONE", 3));
  DBGOTO(Num(3));
  FIELDPUT(1, Str("X"));
  EXPECT_TRUE(errors_.records().empty());
}

TEST_F(DbfLockTest, ExclusiveTablesTakeNoLocks) {
  DBCLOSEALL();
  // Opened exclusively, every lock call reports success while nothing is locked.
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  DBGOTO(Num(2));
  EXPECT_TRUE(RLOCK());
  EXPECT_TRUE(FLOCK());
  EXPECT_TRUE(AddLock("T", 3));
  ASSERT_TRUE(DBAPPEND());
  DBUNLOCK();
  DBSELECTAREA("T");
  EXPECT_TRUE(CurrentDbf()->record_locks().empty());
  EXPECT_FALSE(CurrentDbf()->file_locked());
  EXPECT_FALSE(ProbeLock(Path("T.DBF"), 0, 0x7FFFFFFFFFFFFFF0ULL).locked) << "no byte of the lock range is taken";
}

TEST_F(DbfLockTest, IndexLockServiceUsesTheSchemesIndexPosition) {
  DBCLOSEALL();
  // A 1024-byte zeroed file stands as the index to lock.
  WriteFileBytes(Path("T.CDX"), std::string(1024, '\0'));
  struct Case {
    int scheme;
    bool exclusive;
    uint64_t start, length;  // for a pooled shared lock: the pool's first byte and its size
    bool pooled_shared;
  };
  // For schemes 2 and 4, the exclusive range 0xFFFEFFFF plus 65537 bytes ends at 0xFFFFFFFF. It
  // covers the whole shared pool and the one byte before it.
  const Case cases[] = {
      {1, false, 1000000000, 1, false},   {1, true, 1000000000, 1, false},
      {3, false, 2147483646, 1, false},   {3, true, 2147483646, 1, false},
      {5, true, 9223372032559808513ULL, 1, false},
      {2, true, 0xFFFEFFFFULL, 65537, false}, {4, true, 0xFFFEFFFFULL, 65537, false},
      {2, false, 0xFFFEFFFFULL + 1, 65536, true}, {4, false, 0xFFFEFFFFULL + 1, 65536, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << (c.exclusive ? " exclusive" : " shared"));
    GetSettings().dbf_lock_scheme = c.scheme;
    ASSERT_TRUE(Use(Path("T.DBF"), true, "TAB"));
    std::unique_ptr<platform::File> cdx;
    ASSERT_TRUE(platform::SystemEnv()->Open(Path("T.CDX"), platform::OpenOptions{}, &cdx).ok());
    // The 99 lets the test see that IndexLock overwrote the pool value.
    uint64_t pool = 99;
    ASSERT_TRUE(CurrentDbf()->IndexLock(cdx.get(), c.exclusive, &pool));
    if (c.pooled_shared) {
      // The pool slot is 1 to 65536, and the lock sits on byte 0xFFFEFFFF+pool.
      ASSERT_GE(pool, 1u);
      ASSERT_LE(pool, 65536u);
      // A probe over the whole pool finds a shared lock.
      LockSeen seen = ProbeLock(Path("T.CDX"), c.start, c.length);
      EXPECT_TRUE(seen.locked);
      EXPECT_FALSE(seen.exclusive);
      EXPECT_TRUE(ProbeLock(Path("T.CDX"), 0xFFFEFFFFULL + pool).locked);
      if (kProbeReportsHolderRange) {
        EXPECT_EQ(seen.start, 0xFFFEFFFFULL + pool);
        EXPECT_EQ(seen.length, 1u);
      }
      EXPECT_FALSE(ProbeWriteLock(Path("T.CDX"), 0, 0).locked) << "a shared lock lets other readers in";
    } else {
      // Locks outside a pool report pool 0.
      EXPECT_EQ(pool, 0u);
      // Probes the last byte, the first byte and the byte just past the range.
      LockSeen seen = ProbeLock(Path("T.CDX"), c.start + c.length - 1);
      EXPECT_TRUE(seen.locked);
      EXPECT_EQ(seen.exclusive, c.exclusive);
      EXPECT_TRUE(ProbeLock(Path("T.CDX"), c.start).locked);
      EXPECT_FALSE(ProbeLock(Path("T.CDX"), c.start + c.length).locked);
      if (kProbeReportsHolderRange) {
        EXPECT_EQ(seen.start, c.start);
        EXPECT_EQ(seen.length, c.length);
      }
    }
    // IndexUnlock is given the same pool, and afterwards no byte in the range is locked.
    ASSERT_TRUE(CurrentDbf()->IndexUnlock(cdx.get(), pool));
    EXPECT_FALSE(ProbeLock(Path("T.CDX"), 0, 0x7FFFFFFFFFFFFFF0ULL).locked);
    DBCLOSEAREA();
  }
  // An exclusive table takes no index lock.
  GetSettings().dbf_lock_scheme = 3;
  ASSERT_TRUE(Use(Path("T.DBF"), false));
  std::unique_ptr<platform::File> cdx;
  ASSERT_TRUE(platform::SystemEnv()->Open(Path("T.CDX"), platform::OpenOptions{}, &cdx).ok());
  uint64_t pool = 99;
  // On an exclusive table IndexLock reports success but locks no byte.
  EXPECT_TRUE(CurrentDbf()->IndexLock(cdx.get(), true, &pool));
  EXPECT_FALSE(ProbeLock(Path("T.CDX"), 0, 0x7FFFFFFFFFFFFFF0ULL).locked);
}

TEST_F(DbfLockTest, AnInvalidLockSchemeFailsEveryLock) {
  DBCLOSEALL();
  // Scheme 9 is not among the schemes the earlier cases use.
  GetSettings().dbf_lock_scheme = 9;
  ASSERT_TRUE(Use(Path("T.DBF"), true));
  DBGOTO(Num(1));
  // RLOCK, FLOCK and an added lock all fail, and no lock is listed.
  EXPECT_FALSE(RLOCK());
  EXPECT_FALSE(FLOCK());
  EXPECT_FALSE(AddLock("T", 2));
  EXPECT_TRUE(CurrentDbf()->record_locks().empty());
}

}  // namespace
}  // namespace dbs::test
