// What the next exclusive open does with the before-images a killed pack or
// zap left beside a table: which it writes back, which it only deletes and
// which it leaves alone. The images here are real ones, taken with
// BeforeImage and then abandoned as a killed process abandons them; the
// killed processes themselves are in pack_faults_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "engine/core/error.h"
#include "engine/dbf/before_image.h"
#include "engine/dbf/rewrite_recovery.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "platform/paths.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {
namespace {

namespace fs = std::filesystem;

std::string Bytes(char c, size_t n) { return std::string(n, c); }

std::unique_ptr<platform::File> OpenExclusive(const std::string& path) {
  platform::OpenOptions o;
  o.share = platform::Share::kExclusive;
  std::unique_ptr<platform::File> f;
  EXPECT_TRUE(platform::Env::Default()->Open(path, o, &f).ok()) << path;
  return f;
}

class RewriteRecoveryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteFileBytes(Path("T.DBF"), old_dbf_);
    WriteFileBytes(Path("T.FPT"), old_fpt_);
  }

  // Takes an image of `name` ([0, head) and [from, end)) and then changes
  // the whole file, as a rewrite does once its image is complete.
  std::unique_ptr<BeforeImage> TakeAndChange(const std::string& name, uint64_t head, uint64_t from) {
    files_.push_back(OpenExclusive(Path(name)));
    auto img = std::make_unique<BeforeImage>();
    BeforeImage::Fault f;
    EXPECT_TRUE(img->Take(files_.back().get(), Path(name), head, from, false, &f)) << f.file;
    EXPECT_TRUE(files_.back()->WriteAll(0, "NEW", 3).ok());
    EXPECT_TRUE(files_.back()->Truncate(from > 40 ? from : 40).ok());
    return img;
  }

  // Ends the "killed" process: its handles close, its images stay.
  void Kill(std::initializer_list<BeforeImage*> images) {
    for (BeforeImage* img : images) img->Keep();
    files_.clear();
  }

  RewriteRecovery Recover() {
    auto table = OpenExclusive(Path("T.DBF"));
    RewriteRecovery r;
    BeforeImage::Fault f;
    EXPECT_TRUE(RecoverInterruptedRewrite(table.get(), false, &r, &f)) << f.file;
    return r;
  }

  // The names in the directory other than the table's two files.
  std::set<std::string> Others() const {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string n = e.path().filename().string();
      if (!platform::EqualsIgnoreCase(n, "T.DBF") && !platform::EqualsIgnoreCase(n, "T.FPT")) s.insert(n);
    }
    return s;
  }

  const std::string old_dbf_ = "OLD-TABLE-" + Bytes('d', 300);
  const std::string old_fpt_ = "OLD-MEMO-" + Bytes('m', 900);
  std::vector<std::unique_ptr<platform::File>> files_;
};

TEST_F(RewriteRecoveryTest, AnUnfinishedRewriteIsWrittenBackWhole) {
  auto table = TakeAndChange("T.DBF", 32, 100);  // header and tail saved, the middle untouched
  auto memo = TakeAndChange("T.FPT", 0, 0);
  Kill({table.get(), memo.get()});
  ASSERT_NE(ReadFileBytes(Path("T.DBF")), old_dbf_);
  RewriteRecovery r = Recover();
  EXPECT_EQ(r.written_back, 2);
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")), old_dbf_);
  EXPECT_EQ(ReadFileBytes(Path("T.FPT")), old_fpt_);
  EXPECT_TRUE(Others().empty());
  // A second open finds nothing more to do.
  EXPECT_EQ(Recover().written_back, 0);
}

TEST_F(RewriteRecoveryTest, AWidenedImageWritesBackTheWiderRange) {
  auto table = TakeAndChange("T.DBF", 32, 250);
  BeforeImage::Fault f;
  ASSERT_TRUE(table->Widen(60, false, &f));
  Kill({table.get()});
  EXPECT_EQ(Recover().written_back, 1);
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")), old_dbf_);
}

TEST_F(RewriteRecoveryTest, AMemoImageWithoutTheTableImageBelongsToAFinishedRewrite) {
  auto memo = TakeAndChange("T.FPT", 0, 0);
  const std::string new_fpt = ReadFileBytes(Path("T.FPT"));
  Kill({memo.get()});
  RewriteRecovery r = Recover();
  EXPECT_EQ(r.written_back, 0);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_EQ(ReadFileBytes(Path("T.FPT")), new_fpt);
  EXPECT_TRUE(Others().empty());
}

// Left alone: an image a live rewrite still holds, a whole copy kept for the
// user after a failed write-back, an image of another table, and a file that
// only looks like an image by its name. Deleted without writing anything
// back: an image whose taking never finished, one cut to nothing, and the
// packed memo file of a pack that never finished.
TEST_F(RewriteRecoveryTest, WhatIsLeftAloneAndWhatIsOnlyDeleted) {
  WriteFileBytes(Path("U.DBF"), "other table");
  struct Stray {
    const char* name;
    std::string bytes;
    bool stays;
  };
  std::string taking = Bytes('x', 10) + "DBSBIMG0";
  for (uint64_t v : {uint64_t{10}, uint64_t{0}, uint64_t{10}})
    for (int i = 0; i < 8; ++i) taking += static_cast<char>(v >> (8 * i));
  const Stray strays[] = {
      {"T.DBF~backup", "looks like an image by name only", true},
      {"T.DBF~a1b2c3", taking, false},
      {"T.FPT~d4e5f6", "", false},
      {"T.FPT~pq1w2e3", Bytes('p', 600), false},
      {"T.CDX~r4t5z6", Bytes('c', 600), true},
  };
  for (const Stray& s : strays) WriteFileBytes(Path(s.name), s.bytes);

  // A whole copy: its write-back is made to fail, so it is completed and kept.
  {
    files_.push_back(OpenExclusive(Path("T.FPT")));
    BeforeImage copy;
    BeforeImage::Fault f;
    ASSERT_TRUE(copy.Take(files_.back().get(), Path("T.FPT"), 0, 500, false, &f));
    ASSERT_TRUE(copy.Complete(false, &f));
    copy.Keep();
    files_.clear();
  }
  // An image of another table, and one held by a live rewrite.
  auto other = std::make_unique<BeforeImage>();
  {
    files_.push_back(OpenExclusive(Path("U.DBF")));
    BeforeImage::Fault f;
    ASSERT_TRUE(other->Take(files_.back().get(), Path("U.DBF"), 4, 4, false, &f));
    other->Keep();
    files_.clear();
  }
  // The live rewrite's own handle of the table is closed here, so that the
  // recovery can open it; its image stays open.
  auto live = TakeAndChange("T.DBF", 32, 32);
  files_.clear();
  const std::string live_dbf = ReadFileBytes(Path("T.DBF"));
  std::set<std::string> before = Others();

  RewriteRecovery r = Recover();
  EXPECT_EQ(r.written_back, 0);
  EXPECT_EQ(r.deleted, 3);
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")), live_dbf);
  EXPECT_EQ(ReadFileBytes(Path("T.FPT")), old_fpt_);
  std::set<std::string> after = Others();
  for (const Stray& s : strays) EXPECT_EQ(after.count(s.name), s.stays ? 1u : 0u) << s.name;
  EXPECT_EQ(before.size() - after.size(), 3u);
  live->Discard();
}

// The rewrite took effect but its table image can neither be cut nor
// deleted: the next exclusive open would put the old table back, so the
// memo image is kept with it and the user is told. Both files then go back
// together; the table never ends up beside a memo file of the other
// generation.
TEST_F(RewriteRecoveryTest, ATableImageThatCannotBeDroppedKeepsTheFilesTogether) {
  fs::remove(Path("T.DBF"));
  fs::remove(Path("T.FPT"));
  ASSERT_TRUE(DBCREATE(Path("T.DBF"), {{"ID", "N", 4, 0}, {"NOTE", "M", 10, 0}}, "DBFFPT"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("T.DBF"), "", false));
  for (int i = 1; i <= 6; ++i) {
    DBAPPEND();
    FIELDPUT(1, Value::Number(i));
    FIELDPUT(2, Value::Char("memo " + std::to_string(i) + Bytes('z', 100 * i)));
    if (i % 2 == 0) DBDELETE();
  }
  DBCLOSEALL();
  const std::string old_dbf = ReadFileBytes(Path("T.DBF"));
  const std::string memo_file = platform::ResolveCaseInsensitive(Path("T.FPT"));
  const std::string old_fpt = ReadFileBytes(memo_file);
  {
    platform::FaultEnv env(platform::SystemEnv());
    platform::ScopedDefaultEnv scoped(&env);
    ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("T.DBF"), "", false));
    env.FailAlwaysFor(platform::FaultOp::kTruncate, "T.DBF~", platform::oserr::kWriteFault);
    env.FailAlwaysFor(platform::FaultOp::kDelete, "T.DBF~", platform::oserr::kAccessDenied);
    errors_.Clear();
    EXPECT_TRUE(DBPACK());
    EXPECT_EQ(RECCOUNT(), 3u);
    DBCLOSEALL();
  }
  ASSERT_EQ(errors_.count(), 1u);
  EXPECT_EQ(errors_.last().gen_code, gen::kWrite);
  EXPECT_TRUE(errors_.last().can_default);
  EXPECT_EQ(platform::BaseName(errors_.last().file_name).rfind("T.DBF~", 0), 0u) << errors_.last().file_name;
  EXPECT_EQ(Others().size(), 2u);

  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("T.DBF"), "", false));
  EXPECT_EQ(RECCOUNT(), 6u);
  for (int i = 1; i <= 6; ++i) {
    DBGOTO(Value::Number(i));
    EXPECT_EQ(FIELDGET(2).str(), "memo " + std::to_string(i) + Bytes('z', 100 * i));
  }
  DBCLOSEALL();
  EXPECT_EQ(ReadFileBytes(memo_file), old_fpt);
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")).substr(4), old_dbf.substr(4));
  EXPECT_TRUE(Others().empty());
}

}  // namespace
}  // namespace dbs::test
