// Byte-range locks of platform::File: conflicts between two handles of one
// process and between processes, independence of handles on close, waiting
// locks and positions far beyond 4 GiB.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/env.h"
#include "tests/support/child_process.h"
#include "tests/support/lock_probe.h"
#include "tests/support/temp_dir.h"

namespace dbs::platform {
namespace {

using test::ChildProcess;

constexpr uint64_t kScheme5Base = 0x7FFFFFFF00000001ULL;

// Each test gets a four-byte file; every lock below lies past its end, so the tests rely on locks
// covering bytes the file does not hold.
class EnvLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("L.DBF");
    test::WriteFileBytes(path_, "data");
  }
  // Each call opens a separate handle in shared mode, so two calls stand for two users of the
  // table inside one process.
  std::unique_ptr<File> OpenShared() {
    std::unique_ptr<File> f;
    OpenOptions o;
    o.share = Share::kShared;
    EXPECT_TRUE(SystemEnv()->Open(path_, o, &f).ok());
    return f;
  }
  test::TempDir dir_;
  std::string path_;
};

// Handle a takes its lock first and handle b then tries without waiting; conflict says whether b
// must be refused.
struct LockCase {
  const char* what;
  uint64_t a_off, a_len;
  LockType a_type;
  uint64_t b_off, b_len;
  LockType b_type;
  bool conflict;
};

TEST_F(EnvLockTest, TwoHandlesInOneProcessConflict) {
  // For the range cases, 2013265919 + 134217727 = 2147483646, so the range covers 2013265919
  // through 2147483645: 2147483645 is its last byte and 2147483646 lies just past it. Likewise,
  // base+1 with length 2147483646 ends at base+2147483646, and base itself lies just before the
  // range.
  const LockCase cases[] = {
      {"same byte, both exclusive", 1000000005, 1, LockType::kExclusive, 1000000005, 1, LockType::kExclusive, true},
      {"same byte, exclusive then shared", 7, 1, LockType::kExclusive, 7, 1, LockType::kShared, true},
      {"same byte, shared then exclusive", 7, 1, LockType::kShared, 7, 1, LockType::kExclusive, true},
      {"same byte, both shared", 7, 1, LockType::kShared, 7, 1, LockType::kShared, false},
      {"neighbouring bytes", 2147483645, 1, LockType::kExclusive, 2147483644, 1, LockType::kExclusive, false},
      {"byte inside a range", 2013265919, 134217727, LockType::kExclusive, 2147483645, 1, LockType::kExclusive,
       true},
      {"byte just past a range", 2013265919, 134217727, LockType::kExclusive, 2147483646, 1, LockType::kExclusive,
       false},
      {"beyond 4 GiB", kScheme5Base + 5, 1, LockType::kExclusive, kScheme5Base + 5, 1, LockType::kExclusive, true},
      {"range beyond 4 GiB", kScheme5Base + 1, 2147483646, LockType::kExclusive, kScheme5Base + 2147483646, 1,
       LockType::kExclusive, true},
      {"header byte beside the range", kScheme5Base + 1, 2147483646, LockType::kExclusive, kScheme5Base, 1,
       LockType::kExclusive, false},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh handles for each case, so no lock from an earlier case is still held by them.
    auto a = OpenShared();
    auto b = OpenShared();
    ASSERT_TRUE(a->Lock(c.a_off, c.a_len, c.a_type, LockWait::kFailAtOnce).ok());
    Status s = b->Lock(c.b_off, c.b_len, c.b_type, LockWait::kFailAtOnce);
    // A refusal must carry the lock-violation code, and it must go away once a unlocks, which
    // shows it came from a's lock and not from bad arguments.
    EXPECT_EQ(!s.ok(), c.conflict);
    if (c.conflict) {
      EXPECT_EQ(s.code, oserr::kLockViolation);
      // Once the first handle lets go, the second gets it.
      ASSERT_TRUE(a->Unlock(c.a_off, c.a_len).ok());
      EXPECT_TRUE(b->Lock(c.b_off, c.b_len, c.b_type, LockWait::kFailAtOnce).ok());
    }
  }
}

TEST_F(EnvLockTest, ClosingOneHandleKeepsTheLocksOfAnother) {
  auto a = OpenShared();
  auto b = OpenShared();
  ASSERT_TRUE(b->Lock(500, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  ASSERT_TRUE(a->Lock(600, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  // Closing a must drop only a's locks. With plain POSIX record locks, any close by the process
  // would also drop b's lock at 500.
  a.reset();
  auto c = OpenShared();
  EXPECT_EQ(c->Lock(500, 1, LockType::kExclusive, LockWait::kFailAtOnce).code, oserr::kLockViolation);
  EXPECT_TRUE(c->Lock(600, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok()) << "a's lock died with a";
  // The probe looks from outside the handles and still sees b's byte locked.
  EXPECT_TRUE(test::ProbeLock(path_, 500).locked);
}

// Holds an exclusive lock beyond 4 GiB and a shared range until told.
DBS_CHILD_MAIN(HoldTwoLocks) {
  std::unique_ptr<File> f;
  OpenOptions o;
  o.share = Share::kShared;
  if (!SystemEnv()->Open(args[0], o, &f).ok()) return 1;
  if (!f->Lock(kScheme5Base + 5, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok()) return 2;
  if (!f->Lock(1000, 10, LockType::kShared, LockWait::kFailAtOnce).ok()) return 3;
  ch.Send('l');
  if (ch.Receive() != 'u') return 4;
  if (!f->Unlock(kScheme5Base + 5, 1).ok()) return 5;
  ch.Send('u');
  ch.Receive();
  return 0;
}

TEST_F(EnvLockTest, LocksConflictAcrossProcesses) {
  ChildProcess child(HoldTwoLocks, {path_});
  ASSERT_EQ(child.Receive(), 'l');
  auto f = OpenShared();
  EXPECT_EQ(f->Lock(kScheme5Base + 5, 1, LockType::kExclusive, LockWait::kFailAtOnce).code, oserr::kLockViolation);
  EXPECT_TRUE(f->Lock(kScheme5Base + 6, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  // The child's shared range is 1000 to 1009. A shared lock inside it coexists, but an exclusive
  // lock on its last byte, 1009, must be refused.
  EXPECT_TRUE(f->Lock(1005, 1, LockType::kShared, LockWait::kFailAtOnce).ok());
  EXPECT_FALSE(f->Lock(1009, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  test::LockSeen seen = test::ProbeLock(path_, kScheme5Base + 5);
  EXPECT_TRUE(seen.locked);
  EXPECT_TRUE(seen.exclusive);
  EXPECT_EQ(seen.start, kScheme5Base + 5);
  EXPECT_EQ(seen.length, 1u);
  child.Send('u');
  ASSERT_EQ(child.Receive(), 'u');
  // The child still runs and holds its shared range; only the unlocked byte becomes free.
  EXPECT_TRUE(f->Lock(kScheme5Base + 5, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  child.Send('x');
  EXPECT_TRUE(child.Wait().ok());
}

// Takes a lock and ends without letting go.
DBS_CHILD_MAIN(LockAndEnd) {
  // Returns without unlocking or closing, so only the end of the process can free byte 77.
  std::unique_ptr<File> f;
  OpenOptions o;
  if (!SystemEnv()->Open(args[0], o, &f).ok()) return 1;
  return f->Lock(77, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok() ? 0 : 2;
}

TEST_F(EnvLockTest, LocksOfAProcessEndWithIt) {
  test::ChildResult r = test::RunInChild(LockAndEnd, {path_});
  ASSERT_TRUE(r.ok()) << r.Describe();
  auto f = OpenShared();
  EXPECT_TRUE(f->Lock(77, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
}

// Waits for the byte 2147483646 and tells when it got it.
DBS_CHILD_MAIN(WaitForLock) {
  std::unique_ptr<File> f;
  OpenOptions o;
  if (!SystemEnv()->Open(args[0], o, &f).ok()) return 1;
  // 'w' is sent before the blocking call, so the parent learns only that the child is about to
  // wait, not that it already does.
  ch.Send('w');
  if (!f->Lock(2147483646, 1, LockType::kExclusive, LockWait::kWait).ok()) return 2;
  ch.Send('g');
  ch.Receive();
  return 0;
}

TEST_F(EnvLockTest, WaitingLockIsGrantedWhenTheHolderLetsGo) {
  auto holder = OpenShared();
  ASSERT_TRUE(holder->Lock(2147483646, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  ChildProcess child(WaitForLock, {path_});
  ASSERT_EQ(child.Receive(), 'w');
#ifdef _WIN32
  // Windows cannot tell whether a process waits for a lock; the child must
  // at least not have it while we hold it.
  EXPECT_FALSE(child.HasByte());
#else
  // The child is blocked in the kernel until we let go (no timer involved:
  // the kernel's own table of waiting requests tells when it waits).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool waiting = false;
  // Spins until the kernel reports a waiting request on the file or ten seconds pass. Unlocking
  // earlier could let the child take the byte without ever waiting.
  while (!(waiting = test::SomeoneWaitsForLock(path_)) && std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(waiting);
#endif
  ASSERT_TRUE(holder->Unlock(2147483646, 1).ok());
  EXPECT_EQ(child.Receive(), 'g');
  // Once 'g' arrives the child holds the byte, so the probe must see it locked.
  EXPECT_TRUE(test::ProbeLock(path_, 2147483646).locked);
  child.Send('x');
  EXPECT_TRUE(child.Wait().ok());
}

TEST_F(EnvLockTest, RangesOutsideThePositiveOffsetSpaceAreRefused) {
  auto f = OpenShared();
  EXPECT_EQ(f->Lock(0x8000000000000000ULL, 1, LockType::kExclusive, LockWait::kFailAtOnce).code,
            oserr::kInvalidParameter);
  EXPECT_EQ(f->Lock(0x7FFFFFFFFFFFFFFFULL, 2, LockType::kExclusive, LockWait::kFailAtOnce).code,
            oserr::kInvalidParameter);
  EXPECT_EQ(f->Lock(10, 0, LockType::kExclusive, LockWait::kFailAtOnce).code, oserr::kInvalidParameter);
}

}  // namespace
}  // namespace dbs::platform
