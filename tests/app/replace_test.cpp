// The replacement of a table by its work table: a fault at every step, a
// process killed at every step, the recovery that puts an interrupted
// replacement in order, and what the user is told.
#include <gtest/gtest.h>

#include <csignal>

#include "app/replace.h"
#include "app/texts.h"
#include "tests/app/app_fixture.h"
#include "tests/support/child_process.h"
#ifndef _WIN32
#include "tests/support/kill_env.h"
#endif

namespace dbs::test {
namespace {

// Files of one replacement and the generation each one holds.
struct Snapshot {
  std::map<std::string, std::string> bytes;  // name -> content, for every file present
};

const std::vector<std::string> kNames = {"PRODUKT.DBF", "PRODUKT.FPT", "PRODUKT.CDX",   "K_PROD.DBF",
                                         "K_PROD.FPT",  "K_PROD.ERS",  "A_PRODUKT.DBF", "A_PRODUKT.FPT",
                                         "A_PRODUKT.CDX"};

class ReplaceTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    files_ = app::ReplacementOfGroup(Dir(), "1");
    WriteFileBytes(At("PRODUKT.DBF"), "old dbf");
    WriteFileBytes(At("PRODUKT.FPT"), "old fpt");
    WriteFileBytes(At("PRODUKT.CDX"), "old cdx");
    WriteFileBytes(At("K_PROD.DBF"), "new dbf");
    WriteFileBytes(At("K_PROD.FPT"), "new fpt");
  }

  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> m;
    for (const std::string& n : kNames)
      if (FileExists(At(n))) m[n] = ReadFileBytes(At(n));
    return m;
  }

  // Under the table's name: the old pair (with its index), the new pair, or
  // no table at all; never a table beside a memo file of the other
  // generation. Every file of the other generation is kept somewhere.
  void ExpectConsistent(const std::map<std::string, std::string>& m, const std::string& when) {
    SCOPED_TRACE(when);
    auto get = [&](const std::string& n) { return m.count(n) ? m.at(n) : std::string("-"); };
    std::string dbf = get("PRODUKT.DBF"), fpt = get("PRODUKT.FPT");
    if (dbf == "old dbf") {
      EXPECT_EQ(fpt, "old fpt");
    } else if (dbf == "new dbf") {
      EXPECT_EQ(fpt, "new fpt");
      EXPECT_NE(get("PRODUKT.CDX"), "old cdx");
    } else {
      EXPECT_EQ(dbf, "-");
    }
    // Nothing is lost: each content lives under one of the names.
    for (std::string content : {"old dbf", "old fpt", "old cdx", "new dbf", "new fpt"}) {
      int found = 0;
      for (const auto& [n, b] : m) {
        if (b == content) ++found;
      }
      bool old_gone_after_commit = dbf == "new dbf" && content.rfind("old", 0) == 0;
      if (!old_gone_after_commit) {
        EXPECT_EQ(found, 1) << content;
      }
    }
  }

  // The state once everything is in order: either the old files untouched
  // and the work table kept, or the new pair in place and nothing else.
  void ExpectClean(const std::string& when, bool* replaced = nullptr) {
    SCOPED_TRACE(when);
    auto m = State();
    using M = std::map<std::string, std::string>;
    M old_state = {{"PRODUKT.DBF", "old dbf"}, {"PRODUKT.FPT", "old fpt"}, {"PRODUKT.CDX", "old cdx"},
                   {"K_PROD.DBF", "new dbf"},  {"K_PROD.FPT", "new fpt"}};
    M new_state = {{"PRODUKT.DBF", "new dbf"}, {"PRODUKT.FPT", "new fpt"}};
    EXPECT_TRUE(m == old_state || m == new_state) << ::testing::PrintToString(m);
    if (replaced) *replaced = m == new_state;
  }

  app::ReplacementFiles files_;
};

TEST_F(ReplaceTest, ReplacementPutsTheNewPairInPlace) {
  app::ReplaceResult r = app::ReplaceTableFiles(files_);
  EXPECT_EQ(r.outcome, app::ReplaceOutcome::kReplaced);
  bool replaced = false;
  ExpectClean("after", &replaced);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(app::RecoverReplacement(files_), app::RecoveryOutcome::kNothing);
}

// Each file operation of the replacement fails in turn; the directory is
// consistent afterwards and clean after the recovery.
TEST_F(ReplaceTest, FaultAtEveryStepLeavesAConsistentDirectory) {
  using platform::FaultOp;
  // Learn how many calls of each kind a replacement makes.
  std::map<FaultOp, int> counts;
  {
    env_.ResetCounts();
    ASSERT_EQ(app::ReplaceTableFiles(files_).outcome, app::ReplaceOutcome::kReplaced);
    for (FaultOp op : {FaultOp::kCreate, FaultOp::kWrite, FaultOp::kSync, FaultOp::kRename, FaultOp::kDelete})
      counts[op] = env_.Count(op);
  }
  EXPECT_EQ(counts[FaultOp::kRename], 5);
  int runs = 0;
  for (const auto& [op, n] : counts) {
    for (int i = 1; i <= n; ++i) {
      std::string when = "fault " + std::to_string(static_cast<int>(op)) + " #" + std::to_string(i);
      for (const std::string& name : kNames) ::unlink(At(name).c_str());
      WriteFileBytes(At("PRODUKT.DBF"), "old dbf");
      WriteFileBytes(At("PRODUKT.FPT"), "old fpt");
      WriteFileBytes(At("PRODUKT.CDX"), "old cdx");
      WriteFileBytes(At("K_PROD.DBF"), "new dbf");
      WriteFileBytes(At("K_PROD.FPT"), "new fpt");
      env_.Clear();
      env_.FailNth(op, i, platform::oserr::kAccessDenied);
      app::ReplaceResult r = app::ReplaceTableFiles(files_);
      env_.Clear();
      ++runs;
      ExpectConsistent(State(), when);
      if (r.outcome != app::ReplaceOutcome::kReplaced) {
        // A failed replacement has put everything back at once.
        EXPECT_NE(r.outcome, app::ReplaceOutcome::kStuck) << when;
        EXPECT_FALSE(r.failed_step.empty()) << when;
        bool replaced = true;
        ExpectClean(when, &replaced);
        EXPECT_FALSE(replaced) << when;
      }
      app::RecoverReplacement(files_);
      ExpectClean(when + ", recovered");
    }
  }
  EXPECT_GE(runs, 10);
}

// Linux only: the kill comes from a signal raised inside a forked child.
#ifndef _WIN32
TEST_F(ReplaceTest, ProcessKilledAtEveryStepLeavesARecoverableDirectory) {
  bool saw_old = false, saw_new = false, finished = false;
  for (int kill_at = 1; !finished && kill_at < 40; ++kill_at) {
    std::string when = "killed before change " + std::to_string(kill_at);
    for (const std::string& name : kNames) ::unlink(At(name).c_str());
    WriteFileBytes(At("PRODUKT.DBF"), "old dbf");
    WriteFileBytes(At("PRODUKT.FPT"), "old fpt");
    WriteFileBytes(At("PRODUKT.CDX"), "old cdx");
    WriteFileBytes(At("K_PROD.DBF"), "new dbf");
    WriteFileBytes(At("K_PROD.FPT"), "new fpt");
    ChildResult c = RunInChild([&] {
      KillEnv env(platform::SystemEnv(), kill_at, false);
      platform::Env::SetDefault(&env);
      app::ReplaceResult r = app::ReplaceTableFiles(files_);
      return r.outcome == app::ReplaceOutcome::kReplaced ? 0 : 3;
    });
    if (c.exited) {
      EXPECT_EQ(c.exit_code, 0) << when;
      finished = true;
    } else {
      EXPECT_EQ(c.signal, SIGKILL) << when;
    }
    ExpectConsistent(State(), when);
    app::RecoveryOutcome o = app::RecoverReplacement(files_);
    EXPECT_NE(o, app::RecoveryOutcome::kStuck) << when;
    bool replaced = false;
    ExpectClean(when + ", recovered", &replaced);
    (replaced ? saw_new : saw_old) = true;
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
}
#endif

TEST_F(ReplaceTest, RecoveryAtStartTellsTheUser) {
  // Killed after the old table and memo file were moved aside.
  ASSERT_TRUE(platform::Env::Default()->Rename(At("PRODUKT.DBF"), At("A_PRODUKT.DBF")).ok());
  ASSERT_TRUE(platform::Env::Default()->Rename(At("PRODUKT.FPT"), At("A_PRODUKT.FPT")).ok());
  WriteFileBytes(At("K_PROD.ERS"), "x");
  EXPECT_TRUE(app::RecoverReplacements(st_));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "ACHTUNG | Eine unterbrochene Ersetzung der Datei < PRODUKT.DBF > wurde rückgängig gemacht "
                         "!\r\nDie alte Datei ist wieder vorhanden.\r\nDie Arbeitsdatei K_PROD.DBF bleibt zur "
                         "Prüfung erhalten."}));
  ExpectClean("recovered");
  tk_.ClearRecords();
  EXPECT_TRUE(app::RecoverReplacements(st_));
  EXPECT_TRUE(tk_.boxes().empty());
}

TEST_F(ReplaceTest, FailedReplacementTellsTheUserAndKeepsTheOldTable) {
  env_.FailAlwaysFor(platform::FaultOp::kRename, "K_PROD.DBF", platform::oserr::kAccessDenied);
  st_.flagx = "1";
  EXPECT_FALSE(app::ReplaceByWorkTable(st_));
  env_.Clear();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "STRUKTUR-ANPASSUNG | Die Datei < PRODUKT.DBF > konnte nicht ersetzt werden !\r\nDie alte "
                         "Datei bleibt unverändert, die Arbeitsdatei K_PROD.DBF bleibt zur Prüfung erhalten.\r\n( "
                         "Umbenennen von K_PROD.DBF in PRODUKT.DBF (Fehler 5) )"}));
  ExpectClean("after");
}

TEST_F(ReplaceTest, LeftoverBackupRefusesBeforeTouchingAnything) {
  WriteFileBytes(At("A_PRODUKT.FPT"), "stray");
  app::ReplaceResult r = app::ReplaceTableFiles(files_);
  EXPECT_EQ(r.outcome, app::ReplaceOutcome::kUnchanged);
  EXPECT_EQ(r.failed_step, "A_PRODUKT.FPT ist noch vorhanden");
  EXPECT_EQ(ReadFileBytes(At("PRODUKT.DBF")), "old dbf");
  EXPECT_EQ(ReadFileBytes(At("A_PRODUKT.FPT")), "stray");
}

// The BACKUP copy of group "10": an interrupted swap is finished when the
// new copy already has its name, rolled back otherwise.
TEST_F(AppTest, BackupCopyRecovery) {
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("BACKUP")).ok());
  struct Case {
    bool copy_there;
    app::RecoveryOutcome outcome;
    const char* copy_after;
  } cases[] = {{true, app::RecoveryOutcome::kFinished, "new"}, {false, app::RecoveryOutcome::kRolledBack, "old"}};
  for (const Case& c : cases) {
    ::unlink(At("BACKUP/S_ZEKTR.DBF").c_str());
    WriteFileBytes(At("BACKUP/A_S_ZEKTR.DBF"), "old");
    if (c.copy_there) WriteFileBytes(At("BACKUP/S_ZEKTR.DBF"), "new");
    EXPECT_EQ(app::RecoverBackupCopy(Dir()), c.outcome);
    EXPECT_EQ(ReadFileBytes(At("BACKUP/S_ZEKTR.DBF")), c.copy_after);
    EXPECT_FALSE(FileExists(At("BACKUP/A_S_ZEKTR.DBF")));
  }
  EXPECT_EQ(app::RecoverBackupCopy(Dir()), app::RecoveryOutcome::kNothing);
  // A failed rename of the new copy puts the old one back.
  WriteFileBytes(At("BACKUP/K_ZEKTR.DBF"), "newer");
  env_.FailAlwaysFor(platform::FaultOp::kRename, "K_ZEKTR", platform::oserr::kAccessDenied);
  app::ReplaceResult r = app::ReplaceBackupCopy(Dir());
  env_.Clear();
  EXPECT_EQ(r.outcome, app::ReplaceOutcome::kRolledBack);
  EXPECT_EQ(ReadFileBytes(At("BACKUP/S_ZEKTR.DBF")), "old");
  EXPECT_EQ(ReadFileBytes(At("BACKUP/K_ZEKTR.DBF")), "newer");
}

// A structure run whose replacement fails shows no success message.
TEST_F(AppTest, FailedReplacementInAStructureRunShowsNoSuccess) {
  MakeGroupTable("1", 3);
  std::string dbf = ReadFileBytes(At("PRODUKT.DBF"));
  env_.FailAlwaysFor(platform::FaultOp::kRename, "K_PROD.DBF", platform::oserr::kAccessDenied);
  st_.flagx = "1";
  st_.lStrukt = true;
  tk_.AnswerYesNo(true);
  EXPECT_FALSE(app::NEUINDEX1(st_, nullptr, nullptr));
  env_.Clear();
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[2], "% Sicherung der Datei < PRODUKT.DBF > | Datei : PRODUKT.DBF");
  EXPECT_EQ(boxes[3].rfind("STRUKTUR-ANPASSUNG | Die Datei < PRODUKT.DBF > konnte nicht ersetzt werden !", 0), 0u)
      << boxes[3];
  for (const std::string& b : boxes) EXPECT_EQ(b.find("aufgebaut"), std::string::npos) << b;
  EXPECT_FALSE(st_.lStrukt);
  EXPECT_EQ(ReadFileBytes(At("PRODUKT.DBF")), dbf);
  EXPECT_TRUE(Exists("K_PROD.DBF"));
}

}  // namespace
}  // namespace dbs::test
