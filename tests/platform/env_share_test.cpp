// Share modes of Env::Open/Create within one process and between processes,
// and the case-insensitive file-name resolution.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace dbs::platform {
namespace {

using test::ChildProcess;
using test::TempDir;

OpenOptions Opts(Share share, Access access = Access::kReadWrite) {
  OpenOptions o;
  o.share = share;
  o.access = access;
  return o;
}

class EnvShareTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh temporary folder holding T.DBF with the ten bytes "0123456789",
  // so later checks can prove that a refused Create, Delete or Rename left the contents alone.
  void SetUp() override {
    path_ = dir_.File("T.DBF");
    test::WriteFileBytes(path_, "0123456789");
  }
  TempDir dir_;
  std::string path_;
  // The real system Env, not a fault-injecting wrapper, so share modes are enforced by the
  // operating system's actual open calls.
  Env* env_ = SystemEnv();
};

// One row of the one-process table: the share mode of the open that is held, the share mode of a
// second open, and whether that second open is expected to succeed while the first is still held.
struct ShareCase {
  Share first;
  Share second;
  bool second_opens;
};

TEST_F(EnvShareTest, ShareModesInOneProcess) {
  // Only shared after shared opens; an exclusive open on either side refuses the other one.
  const ShareCase cases[] = {
      {Share::kExclusive, Share::kExclusive, false},
      {Share::kExclusive, Share::kShared, false},
      {Share::kShared, Share::kExclusive, false},
      {Share::kShared, Share::kShared, true},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << static_cast<int>(c.first) << " second "
                                    << static_cast<int>(c.second));
    std::unique_ptr<File> a, b;
    ASSERT_TRUE(env_->Open(path_, Opts(c.first), &a).ok());
    Status s = env_->Open(path_, Opts(c.second), &b);
    EXPECT_EQ(s.ok(), c.second_opens);
    // On a refusal the status code is kSharingViolation and the output pointer stays null.
    if (!c.second_opens) {
      EXPECT_EQ(s.code, oserr::kSharingViolation);
      EXPECT_EQ(b, nullptr);
      // A read-only open is kept out just the same.
      std::unique_ptr<File> ro;
      // Only tried when the first open is exclusive: after a shared first open, a shared read-only
      // open would be let in.
      if (c.first == Share::kExclusive) {
        EXPECT_EQ(env_->Open(path_, Opts(Share::kShared, Access::kReadOnly), &ro).code, oserr::kSharingViolation);
      }
    }
    // Closing the first handle lets every open in again.
    a.reset();
    // Both handles are closed before the exclusive reopen; c2 goes out of scope at the end of the
    // iteration, so the next case starts with no handle open.
    b.reset();
    std::unique_ptr<File> c2;
    EXPECT_TRUE(env_->Open(path_, Opts(Share::kExclusive), &c2).ok());
  }
}

TEST_F(EnvShareTest, CreateOverAFileInUseIsRefusedAndLeavesItAlone) {
  std::unique_ptr<File> held;
  ASSERT_TRUE(env_->Open(path_, Opts(Share::kShared), &held).ok());
  std::unique_ptr<File> created;
  // Create opens over an existing name, yet a shared holder is enough to refuse it, and the ten
  // bytes are not truncated.
  Status s = env_->Create(path_, Share::kExclusive, &created);
  EXPECT_EQ(s.code, oserr::kSharingViolation);
  EXPECT_EQ(test::ReadFileBytes(path_), "0123456789");
}

TEST_F(EnvShareTest, MissingFileReportsNotFound) {
  std::unique_ptr<File> f;
  // A missing file is reported as kFileNotFound, not as a sharing violation.
  EXPECT_EQ(env_->Open(dir_.File("NOPE.DBF"), Opts(Share::kShared), &f).code, oserr::kFileNotFound);
}

// Holds the file args[0], shared or exclusive as args[1] says, until told to let go.
DBS_CHILD_MAIN(HoldFile) {
  std::unique_ptr<File> f;
  OpenOptions o;
  // Any second argument other than "exclusive" means a shared open.
  o.share = args[1] == "exclusive" ? Share::kExclusive : Share::kShared;
  // If the open fails, the child exits with 1 without ever sending 'h'.
  if (!SystemEnv()->Open(args[0], o, &f).ok()) return 1;
  ch.Send('h');
  // Blocks until the parent sends any byte, so the file stays open until then; returning destroys
  // f and closes it.
  ch.Receive();
  return 0;
}

// Succeeds when a shared open of args[0] is refused as a sharing violation.
DBS_CHILD_MAIN(SharedOpenIsRefused) {
  std::unique_ptr<File> f;
  OpenOptions o;
  o.share = Share::kShared;
  // Exit code 0 only for a sharing violation; a successful open or any other error gives 1.
  return SystemEnv()->Open(args[0], o, &f).code == oserr::kSharingViolation ? 0 : 1;
}

TEST_F(EnvShareTest, ExclusiveOpenInAnotherProcessKeepsEveryOpenOut) {
  ChildProcess child(HoldFile, {path_, "exclusive"});
  // Waiting for 'h' ensures the child holds the file before the parent tries its opens.
  ASSERT_EQ(child.Receive(), 'h');
  std::unique_ptr<File> f;
  EXPECT_EQ(env_->Open(path_, Opts(Share::kShared), &f).code, oserr::kSharingViolation);
  EXPECT_EQ(env_->Open(path_, Opts(Share::kExclusive), &f).code, oserr::kSharingViolation);
  EXPECT_EQ(env_->Open(path_, Opts(Share::kShared, Access::kReadOnly), &f).code, oserr::kSharingViolation);
  child.Send('x');
  // Wait, not just Send, is needed before reopening: the child's handle is closed only once it has
  // exited.
  ASSERT_TRUE(child.Wait().ok());
  EXPECT_TRUE(env_->Open(path_, Opts(Share::kExclusive), &f).ok());
}

TEST_F(EnvShareTest, SharedOpenInAnotherProcessKeepsExclusiveOut) {
  ChildProcess child(HoldFile, {path_, "shared"});
  ASSERT_EQ(child.Receive(), 'h');
  std::unique_ptr<File> ex, sh;
  EXPECT_EQ(env_->Open(path_, Opts(Share::kExclusive), &ex).code, oserr::kSharingViolation);
  EXPECT_TRUE(env_->Open(path_, Opts(Share::kShared), &sh).ok());
  // The parent's own shared handle is closed first; otherwise it alone would refuse the final
  // exclusive open.
  sh.reset();
  child.Send('x');
  ASSERT_TRUE(child.Wait().ok());
  EXPECT_TRUE(env_->Open(path_, Opts(Share::kExclusive), &ex).ok());
}

TEST_F(EnvShareTest, ChildSeesParentsExclusiveOpen) {
  std::unique_ptr<File> held;
  ASSERT_TRUE(env_->Open(path_, Opts(Share::kExclusive), &held).ok());
  // The opposite direction: the parent holds the file and a child process runs the check.
  test::ChildResult r = test::RunInChild(SharedOpenIsRefused, {path_});
  EXPECT_TRUE(r.ok()) << r.Describe();
}

TEST_F(EnvShareTest, AFileInUseCanBeNeitherDeletedNorRenamed) {
  {
    std::unique_ptr<File> held;
    // Even a read-only shared handle blocks both Delete and Rename.
    ASSERT_TRUE(env_->Open(path_, Opts(Share::kShared, Access::kReadOnly), &held).ok());
    EXPECT_EQ(env_->Delete(path_).code, oserr::kSharingViolation);
    EXPECT_EQ(env_->Rename(path_, dir_.File("NEW.DBF")).code, oserr::kSharingViolation);
    EXPECT_EQ(test::ReadFileBytes(path_), "0123456789");
  }
  // Held by another program.
  ChildProcess child(HoldFile, {path_, "exclusive"});
  ASSERT_EQ(child.Receive(), 'h');
  EXPECT_EQ(env_->Delete(path_).code, oserr::kSharingViolation);
  EXPECT_EQ(env_->Rename(path_, dir_.File("NEW.DBF")).code, oserr::kSharingViolation);
  EXPECT_TRUE(test::FileExists(path_));
  child.Send('x');
  ASSERT_TRUE(child.Wait().ok());
  // Closed everywhere: both work.
  ASSERT_TRUE(env_->Rename(path_, dir_.File("NEW.DBF")).ok());
  ASSERT_TRUE(env_->Delete(dir_.File("NEW.DBF")).ok());
  EXPECT_FALSE(test::FileExists(dir_.File("NEW.DBF")));
}

// ---------------------------------------------------------------- letter case

TEST(EnvCaseTest, FileNamesResolveWithoutRegardToCase) {
  TempDir dir;
  Env* env = SystemEnv();
  ASSERT_TRUE(env->MakeDirectory(dir.File("Data")).ok());
  test::WriteFileBytes(dir.File("Data/X.FPT"), "memo");

  struct Case {
    std::string asked;
  };
  // Exact spelling, lower-case file, lower-case folder, and upper-case folder with a backslash
  // separator, which Env is expected to accept on every platform.
  const Case cases[] = {{"Data/X.FPT"}, {"Data/x.fpt"}, {"data/X.fpt"}, {"DATA\\x.Fpt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    std::string p = dir.path() + "/" + c.asked;
    EXPECT_TRUE(env->Exists(p));
    std::unique_ptr<File> f;
    ASSERT_TRUE(env->Open(p, Opts(Share::kShared), &f).ok());
    // The file's name as stored. Linux also finds the folder's spelling;
    // Windows opens folders in any spelling and keeps the one asked for.
    EXPECT_EQ(BaseName(env->Resolve(p)), "X.FPT");
#ifndef _WIN32
    // Outside Windows, Resolve returns the stored spelling of every component, and the opened File
    // reports that same path.
    EXPECT_EQ(env->Resolve(p), dir.File("Data/X.FPT"));
    EXPECT_EQ(f->Path(), dir.File("Data/X.FPT"));
#endif
    char buf[4];
    EXPECT_TRUE(f->ReadExact(0, buf, 4).ok());
    EXPECT_EQ(std::string(buf, 4), "memo");
  }
  // The lookup ignores case but does not invent files: an absent name still does not exist.
  EXPECT_FALSE(env->Exists(dir.File("Data/Y.FPT")));

  // Creating under another spelling replaces the existing file, as on the
  // file systems the tables come from, instead of adding a second one.
  {
    std::unique_ptr<File> f;
    // Exclusive Create under a lower-case spelling reuses and truncates the existing X.FPT: the
    // listing shows one entry and its size is 0.
    ASSERT_TRUE(env->Create(dir.File("data/x.fpt"), Share::kExclusive, &f).ok());
  }
  std::vector<std::string> names;
  ASSERT_TRUE(env->ListDirectory(dir.File("Data"), &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"X.FPT"});
  EXPECT_EQ(test::FileSize(dir.File("Data/X.FPT")), 0u);

  // A new file keeps the spelling it was asked for.
  {
    std::unique_ptr<File> f;
    ASSERT_TRUE(env->Create(dir.File("data/New.Dbf"), Share::kExclusive, &f).ok());
#ifndef _WIN32
    // The folder takes its stored spelling "Data", while the new file keeps "New.Dbf" as asked.
    EXPECT_EQ(f->Path(), dir.File("Data/New.Dbf"));
#endif
  }

  ASSERT_TRUE(env->Delete(dir.File("DATA/x.FPT")).ok());
  EXPECT_FALSE(test::FileExists(dir.File("Data/X.FPT")));
  // After the delete under another spelling, a second delete under the stored spelling finds
  // nothing.
  EXPECT_EQ(env->Delete(dir.File("Data/X.FPT")).code, oserr::kFileNotFound);
}

TEST(EnvCaseTest, RenameRefusesAnExistingTarget) {
  TempDir dir;
  Env* env = SystemEnv();
  test::WriteFileBytes(dir.File("A.DBF"), "a");
  test::WriteFileBytes(dir.File("B.DBF"), "b");
  // The target differs from B.DBF only in case, so it counts as existing and the rename is refused
  // with B's contents unchanged.
  EXPECT_EQ(env->Rename(dir.File("a.dbf"), dir.File("b.dbf")).code, oserr::kFileExists);
  EXPECT_EQ(test::ReadFileBytes(dir.File("B.DBF")), "b");
  ASSERT_TRUE(env->Rename(dir.File("a.dbf"), dir.File("C.DBF")).ok());
  EXPECT_EQ(test::ReadFileBytes(dir.File("C.DBF")), "a");
  EXPECT_FALSE(test::FileExists(dir.File("A.DBF")));
}

}  // namespace
}  // namespace dbs::platform
