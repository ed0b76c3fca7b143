// A repair killed before each of its file changes: after the recovery the
// next exclusive open and the next repair run, the table's data and memo
// file are both the old ones or both the repaired ones, byte for byte, the
// index is the old or the rebuilt one, nothing is left beside them, and the
// repair runs again to the same result.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "app/repair.h"
#include "app/repair_parts.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/kill_env.h"
#include "tests/support/repair_fixture.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

Files Snapshot(const std::string& dir) {
  Files f;
  for (const auto& e : fs::directory_iterator(dir)) f[e.path().filename().string()] = ReadFileBytes(e.path().string());
  return f;
}

void Restore(const std::string& dir, const Files& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) WriteFileBytes(dir + "/" + name, bytes);
}

// Damage of every kind the repair changes files for: the header count, a
// torn record, a memo reference past the end, a memo shared by two records,
// a next free block behind the used space, an index key that disagrees.
void Damage(const std::string& dir) {
  std::string dbf = ReadFileBytes(dir + "/T.DBF"), fpt = ReadFileBytes(dir + "/T.fpt");
  std::string cdx = ReadFileBytes(dir + "/T.cdx");
  dbf[4] = 2;
  SetMemoBlock(&dbf, 3, 77777);
  SetMemoBlock(&dbf, 6, MemoBlockOf(dbf, 1));
  const uint32_t nf = MemoBlockOf(dbf, 2);
  for (int i = 0; i < 4; ++i) fpt[i] = static_cast<char>(nf >> (8 * (3 - i)));
  dbf.resize(dbf.size() - 4);
  cdx.replace(cdx.find("BERND"), 5, "XAVER");
  WriteFileBytes(dir + "/T.DBF", dbf);
  WriteFileBytes(dir + "/T.fpt", fpt);
  WriteFileBytes(dir + "/T.cdx", cdx);
}

int RunRepair(const std::string& table) {
  app::RepairOptions o;
  app::RepairTotals t;
  return app::RepairTable(table, o, &t) ? 0 : 3;
}

class RepairKill : public EngineTest {};

TEST_F(RepairKill, AKillBeforeAnyChangeLeavesTheOldOrTheRepairedFiles) {
  const std::string base = Path("base"), ref = Path("ref"), work = Path("work");
  fs::create_directories(base);
  BuildRepairFixture(base);
  Damage(base);
  const Files old_files = Snapshot(base);
  Restore(ref, old_files);
  ASSERT_EQ(RunInChild([&] { return RunRepair(ref + "/T.DBF"); }).exit_code, 0);
  const Files new_files = Snapshot(ref);
  ASSERT_EQ(old_files.size(), new_files.size());
  for (const char* n : {"T.DBF", "T.fpt", "T.cdx"}) ASSERT_NE(old_files.at(n), new_files.at(n)) << n;

  int kills = 0, old_seen = 0, new_seen = 0;
  bool finished = false;
  for (int kill_at = 1; !finished && kill_at < 500; ++kill_at) {
    SCOPED_TRACE("killed before change " + std::to_string(kill_at));
    Restore(work, old_files);
    ChildResult run = RunInChild([&] {
      KillEnv env(platform::SystemEnv(), kill_at, false);
      platform::Env::SetDefault(&env);
      return RunRepair(work + "/T.DBF");
    });
    if (run.exited) {
      ASSERT_EQ(run.exit_code, 0) << "the repair did not run to its end without a kill";
      finished = true;
    } else {
      ASSERT_EQ(run.signal, SIGKILL) << run.Describe();
      ++kills;
    }
    // The recovery: the next exclusive open writes back the data files'
    // images, the next repair puts an interrupted index rebuild in order.
    GetSettings().auto_open = false;
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", work + "/T.DBF", "", false));
    {
      app::RepairOptions o;
      app::RepairTotals t;
      app::repair::Findings out(o, &t);
      app::repair::RecoverIndexRebuild(work + "/T.DBF", out);
    }
    DBCLOSEALL();
    GetSettings().auto_open = true;
    Files now = Snapshot(work);
    std::vector<std::string> names, want;
    for (const auto& [n, b] : now) names.push_back(n);
    for (const auto& [n, b] : old_files) want.push_back(n);
    ASSERT_EQ(names, want) << "a file is left over or missing";
    const bool data_old = now["T.DBF"] == old_files.at("T.DBF") && now["T.fpt"] == old_files.at("T.fpt");
    const bool data_new = now["T.DBF"] == new_files.at("T.DBF") && now["T.fpt"] == new_files.at("T.fpt");
    ASSERT_TRUE(data_old || data_new) << "data and memo file are neither the old nor the repaired ones";
    ASSERT_TRUE(now["T.cdx"] == old_files.at("T.cdx") || now["T.cdx"] == new_files.at("T.cdx"));
    ASSERT_TRUE(!finished || (data_new && now["T.cdx"] == new_files.at("T.cdx")));
    (data_old ? old_seen : new_seen) += 1;

    // The repair again, to the same end.
    ASSERT_EQ(RunInChild([&] { return RunRepair(work + "/T.DBF"); }).exit_code, 0);
    ASSERT_EQ(Snapshot(work), new_files);
  }
  RecordProperty("kills", kills);
  EXPECT_TRUE(finished);
  EXPECT_GT(kills, 5);
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace dbs::test
