// Work run in a copy of the program: its result and text come back, its end
// through TerminateProgram ends only the copy, and what it opened or changed
// stays in the copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/isolated.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace dbs::platform {
namespace {

int g_touched = 0;

// Hands its arguments back, one a line.
int EchoArgs(const std::vector<std::string>& args, std::string* out) {
  for (const std::string& a : args) *out += a + "\n";
  return 7;
}

int EndsTheProgram(const std::vector<std::string>& /*args*/, std::string* out) {
  *out = "written before the end";
  TerminateProgram(3);
}

// Opens args[0] exclusively and returns without closing it; changes a
// variable of the program.
int LeavesAFileOpen(const std::vector<std::string>& args, std::string* out) {
  g_touched = 1;
  OpenOptions o;
  o.access = Access::kReadWrite;
  o.share = Share::kExclusive;
  std::unique_ptr<File> f;
  Status s = Env::Default()->Open(args.at(0), o, &f);
  *out = s.ok() ? "open" : s.detail;
  (void)f.release();  // as a work ended by the engine would leave it
  return 0;
}

[[maybe_unused]] const bool kRegistered = RegisterIsolatedWork("test-echo", &EchoArgs) &&
                                          RegisterIsolatedWork("test-end", &EndsTheProgram) &&
                                          RegisterIsolatedWork("test-leave-open", &LeavesAFileOpen);

TEST(IsolatedTest, ResultAndTextComeBackWithTheArgumentsUnchanged) {
  // Blanks, quotes, backslashes (also before a quote and at the end) and a
  // non-ASCII letter must reach the copy as they were.
  const std::vector<std::string> args = {"plain", "with blank", "quote\"inside", "C:\\Daten\\",
                                         "back\\\"slash", "", "M\xC3\xBCller"};
  IsolatedRun run = RunIsolated("test-echo", args);
  ASSERT_TRUE(run.completed);
  EXPECT_FALSE(run.terminated);
  EXPECT_EQ(run.code, 7);
  std::string want;
  for (const std::string& a : args) want += a + "\n";
  EXPECT_EQ(run.out, want);
}

TEST(IsolatedTest, TerminateEndsOnlyTheCopyAndKeepsItsText) {
  IsolatedRun run = RunIsolated("test-end", {});
  ASSERT_TRUE(run.completed);
  EXPECT_TRUE(run.terminated);
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, "written before the end");
}

TEST(IsolatedTest, FilesAndVariablesOfTheWorkStayInTheCopy) {
  test::TempDir dir;
  const std::string path = dir.File("T.DBF");
  test::WriteFileBytes(path, "x");
  IsolatedRun run = RunIsolated("test-leave-open", {path});
  ASSERT_TRUE(run.completed);
  EXPECT_EQ(run.out, "open");
  EXPECT_EQ(g_touched, 0);
  // The copy has ended, so its open file is closed: an exclusive open here
  // succeeds (Windows refuses it while any other handle is open).
  OpenOptions o;
  o.access = Access::kReadWrite;
  o.share = Share::kExclusive;
  std::unique_ptr<File> f;
  EXPECT_TRUE(Env::Default()->Open(path, o, &f).ok());
}

TEST(IsolatedTest, AnUnknownWorkDoesNotComplete) {
  IsolatedRun run = RunIsolated("no-such-work", {});
  EXPECT_FALSE(run.completed);
}

}  // namespace
}  // namespace dbs::platform
