// FaultEnv: counted and targeted faults, short transfers, the virtual clock.
#include "platform/fault_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

namespace dbs::platform {
namespace {

class FaultEnvTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // FaultEnv wraps the system Env, so bytes that get through really reach the disk and
  // ReadFileBytes sees them.
  FaultEnv env_{SystemEnv()};
};

TEST_F(FaultEnvTest, NthWriteComesBackShortWithTheCode) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(env_.Create(dir_.File("W.DBF"), Share::kShared, &f).ok());
  // Counted from now on, the second write fails with kDiskFull.
  env_.FailNth(FaultOp::kWrite, 2, oserr::kDiskFull);
  size_t put = 0;
  ASSERT_TRUE(f->Write(0, "abcdefgh", 8, &put).ok());
  EXPECT_EQ(put, 8u);
  Status s = f->Write(8, "ABCDEFGH", 8, &put);
  EXPECT_EQ(s.code, oserr::kDiskFull);
  // The faulted write transfers 4 of its 8 bytes before returning the code, so the file holds 8 +
  // 4 = 12 bytes.
  EXPECT_EQ(put, 4u);
  EXPECT_EQ(test::ReadFileBytes(dir_.File("W.DBF")), "abcdefghABCD");
  // The fault was used up: the third write goes through.
  EXPECT_TRUE(f->WriteAll(12, "!", 1).ok());
  // Count includes the faulted write (three writes in all), while Injected counts only the one
  // fault that fired.
  EXPECT_EQ(env_.Count(FaultOp::kWrite), 3);
  EXPECT_EQ(env_.Injected(), 1);
}

TEST_F(FaultEnvTest, ShortReadsAndTargetedFaults) {
  test::WriteFileBytes(dir_.File("A.DBF"), "0123456789");
  test::WriteFileBytes(dir_.File("A.FPT"), "memo");
  std::unique_ptr<File> dbf, fpt;
  OpenOptions o;
  ASSERT_TRUE(env_.Open(dir_.File("A.DBF"), o, &dbf).ok());
  ASSERT_TRUE(env_.Open(dir_.File("A.FPT"), o, &fpt).ok());
  // Only reads on paths matching ".FPT" fail, and on every attempt, so the DBF read goes through.
  env_.FailAlwaysFor(FaultOp::kRead, ".FPT", oserr::kReadFault);
  char buf[10];
  size_t got = 0;
  EXPECT_TRUE(dbf->Read(0, buf, 10, &got).ok());
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(fpt->Read(0, buf, 4, &got).code, oserr::kReadFault);
  // The faulted read still delivers 2 of the 4 bytes asked for.
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(fpt->ReadExact(0, buf, 4).code, oserr::kReadFault);
  env_.Clear();
  // Clear drops all armed faults.
  EXPECT_TRUE(fpt->ReadExact(0, buf, 4).ok());
}

TEST_F(FaultEnvTest, OpenLockAndRenameFaults) {
  test::WriteFileBytes(dir_.File("B.DBF"), "x");
  std::unique_ptr<File> f;
  OpenOptions o;
  env_.FailNth(FaultOp::kOpen, 1, oserr::kSharingViolation);
  EXPECT_EQ(env_.Open(dir_.File("B.DBF"), o, &f).code, oserr::kSharingViolation);
  // The counted fault fired on the first open and is used up, so the retry opens.
  ASSERT_TRUE(env_.Open(dir_.File("B.DBF"), o, &f).ok());
  env_.FailAlways(FaultOp::kLock, oserr::kLockViolation);
  EXPECT_EQ(f->Lock(1, 1, LockType::kExclusive, LockWait::kFailAtOnce).code, oserr::kLockViolation);
  env_.Clear();
  EXPECT_TRUE(f->Lock(1, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok());
  env_.FailNth(FaultOp::kRename, 1, oserr::kAccessDenied);
  EXPECT_EQ(env_.Rename(dir_.File("B.DBF"), dir_.File("C.DBF")).code, oserr::kAccessDenied);
  // A refused rename leaves the source in place.
  EXPECT_TRUE(test::FileExists(dir_.File("B.DBF")));
}

TEST_F(FaultEnvTest, VirtualClockAdvancesWithoutWaiting) {
  uint64_t t0 = env_.NowMillis();
  uint64_t last_total = 0;
  int calls = 0;
  // The callback gets the running total of sleeps: 5000, then 10000 after the second call.
  env_.OnSleep([&](uint64_t total) {
    last_total = total;
    ++calls;
  });
  env_.SleepMillis(5000);
  env_.SleepMillis(5000);
  EXPECT_EQ(env_.NowMillis(), t0 + 10000);
  EXPECT_EQ(env_.SleptMillis(), 10000u);
  EXPECT_EQ(last_total, 10000u);
  EXPECT_EQ(calls, 2);
}

TEST_F(FaultEnvTest, ScopedDefaultEnvInstallsAndRestores) {
  Env* before = Env::Default();
  {
    // Installs env_ as the default only while the scope lives; the destructor restores the
    // previous default.
    ScopedDefaultEnv scoped(&env_);
    EXPECT_EQ(Env::Default(), &env_);
  }
  EXPECT_EQ(Env::Default(), before);
}

}  // namespace
}  // namespace dbs::platform
