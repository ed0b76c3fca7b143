// Pack and zap against a failing disk. Every call of every kind that a pack
// or zap makes (writes, reads, truncates, syncs, creates, deletes, renames,
// locks, opens) is made to fail in turn, in a child process that ends the
// way the program would; afterwards the table's data and memo file must hold
// exactly the old records and memos or exactly the packed (zapped) ones, no
// temporary file may be left behind, and the index bag either verifies or is
// found damaged -- and verifies after a rebuild.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/fault_env.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/kill_env.h"

namespace dbs::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultOp;

// ---------------------------------------------------------------- the fixture table

struct Config {
  const char* name;
  const char* driver;
  bool memos;        // NOTE and MORE are memo fields (else character fields)
  bool bag;          // a structural bag with two tags, one of them with a FOR condition
  size_t long_memo;  // the length of the longest memo
};

// The FPT memo files grow beyond one copy piece of 64 KiB. DBT memos are
// read in 512-byte blocks, each read swept on its own; a shorter long memo
// keeps that sweep short.
const Config kConfigs[] = {
    {"Cdx", "DBFCDX", true, true, 70000},
    {"Fpt", "DBFFPT", true, false, 70000},
    {"Dbt", "DBFNTX", true, false, 5000},
    {"PlainDbf", "DBF", false, false, 0},
};

enum class Job { kPack, kZap };

struct Row {
  int id = 0;
  std::string name;
  bool deleted = false;
  bool active = false;
  std::string note;
  std::string more;
};

// Windows-1252 text without the DBT terminator 0x1A.
std::string Text(size_t len, int seed) {
  std::string s(len, ' ');
  for (size_t k = 0; k < len; ++k) s[k] = k % 37 == 36 ? '\xFC' : static_cast<char>('a' + (k * 7 + seed) % 26);
  return s;
}

// 24 records; deleted ones at the start, in a pair, in the middle and at the
// end; memos empty, shorter than a block, exactly filling one, several
// blocks long, and one long one.
std::vector<Row> FixtureRows(const Config& c) {
  const bool memos = c.memos;
  const std::set<int> deleted = {1, 5, 6, 11, 17, 24};
  const size_t lengths[] = {0, 3, 56, 57, 200, 1000};
  std::vector<Row> rows;
  for (int i = 1; i <= 24; ++i) {
    Row r;
    r.id = i;
    r.name = "Name" + std::to_string((i * 7) % 24);
    r.deleted = deleted.count(i) != 0;
    r.active = i % 3 != 0;
    if (memos) {
      r.note = Text(i == 8 ? c.long_memo : lengths[i % 6], i);
      r.more = i % 4 == 0 ? "" : "more " + std::to_string(i);
    } else {
      r.note = Text(static_cast<size_t>(i % 20), i);
    }
    rows.push_back(r);
  }
  return rows;
}

std::vector<Row> PackedRows(const std::vector<Row>& rows) {
  std::vector<Row> out;
  for (const Row& r : rows)
    if (!r.deleted) out.push_back(r);
  return out;
}

std::vector<FieldSpec> Structure(const Config& c) {
  if (c.memos)
    return {{"ID", "N", 4, 0}, {"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}, {"MORE", "M", 10, 0}, {"ACTIVE", "L", 1, 0}};
  return {{"ID", "N", 4, 0}, {"NAME", "C", 10, 0}, {"NOTE", "C", 20, 0}, {"MORE", "C", 10, 0}, {"ACTIVE", "L", 1, 0}};
}

struct TagSpec {
  const char* name;
  const char* key;
  const char* for_text;
};
const TagSpec kTags[] = {{"NAME", "UPPER(NAME)", ""}, {"IDS", "ID", "ACTIVE"}};

void CreateTags() {
  for (const TagSpec& t : kTags) {
    OrderCondition cond;
    cond.for_text = t.for_text;
    if (*t.for_text) ORDCONDSET(cond);
    ASSERT_TRUE(ORDCREATE("", t.name, t.key)) << t.name;
  }
}

// Creates the table in `dir` and leaves it closed.
void BuildFixture(const Config& c, const std::string& dir) {
  ASSERT_TRUE(DBCREATE(dir + "/T.DBF", Structure(c), c.driver, true));
  for (const Row& r : FixtureRows(c)) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, Value::Number(r.id));
    FIELDPUT(2, Value::Char(r.name));
    // Replaced memos leave free space behind, which a pack drops.
    if (c.memos && r.id % 3 == 0) FIELDPUT(3, Value::Char(Text(300, 1)));
    FIELDPUT(3, Value::Char(r.note));
    FIELDPUT(4, Value::Char(r.more));
    FIELDPUT(5, Value::Logical(r.active));
    if (r.deleted) DBDELETE();
  }
  DBCOMMIT();
  if (c.bag) CreateTags();
  DBCLOSEALL();
}

// The records of the open table, read through its work area.
std::vector<Row> AreaRows(const Config& c) {
  std::vector<Row> rows;
  for (uint32_t n = 1; n <= RECCOUNT(); ++n) {
    DBGOTO(Value::Number(n));
    Row r;
    r.id = static_cast<int>(FIELDGET(1).number());
    r.name = FIELDGET(2).str();
    r.name.erase(r.name.find_last_not_of(' ') + 1);
    r.deleted = DELETED();
    r.note = FIELDGET(3).str();
    r.more = FIELDGET(4).str();
    r.active = FIELDGET(5).logical();
    if (!c.memos) {
      r.note.erase(r.note.find_last_not_of(' ') + 1);
      r.more.erase(r.more.find_last_not_of(' ') + 1);
    }
    rows.push_back(r);
  }
  return rows;
}

// The table as the engine reads it: every record with its deletion flag
// and its fields. Memos must read without an error.
std::vector<Row> ReadRows(const Config& c, const std::string& table, ScriptedErrorHandler& errors) {
  GetSettings().auto_open = false;
  size_t before = errors.count();
  EXPECT_TRUE(DBUSEAREA(true, c.driver, table, "", false, true));
  std::vector<Row> rows = AreaRows(c);
  DBCLOSEALL();
  GetSettings().auto_open = true;
  EXPECT_EQ(errors.count(), before) << "reading the table raised " << FormatErrorMessage(errors.last());
  return rows;
}

bool SameRows(const std::vector<Row>& a, const std::vector<Row>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].deleted != b[i].deleted || a[i].active != b[i].active ||
        a[i].note != b[i].note ||
        a[i].more != b[i].more)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------- files

using Files = std::map<std::string, std::string>;

std::string ReadAll(const fs::path& p) { return ReadFileBytes(p.string()); }

bool IsBag(const std::string& name) { return platform::EqualsIgnoreCase(platform::Extension(name), ".cdx"); }

// Every file of the directory; with `data_only` the table and memo file,
// the table's header date (bytes 1 to 3) blanked, as a pack rewrites it.
Files Snapshot(const std::string& dir, bool data_only) {
  Files out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (data_only && IsBag(name)) continue;
    std::string bytes = ReadAll(e.path());
    if (data_only && platform::EqualsIgnoreCase(platform::Extension(name), ".dbf") && bytes.size() >= 4)
      bytes.replace(1, 3, 3, '\0');
    out[name] = std::move(bytes);
  }
  return out;
}

void ResetDirectory(const std::string& dir, const std::string& from) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(from)) fs::copy_file(e.path(), fs::path(dir) / e.path().filename());
}

std::set<std::string> Names(const Files& f) {
  std::set<std::string> s;
  for (const auto& [name, bytes] : f) s.insert(name);
  return s;
}

// ---------------------------------------------------------------- child processes

// How a faulted run ended.
enum RunExit : int {
  kDone = 0,             // the job succeeded, no error raised
  kFailedWithError = 2,  // it failed and raised an error that allowed the answer default
  kEndedByError = 3,     // an error without default ended the program (after closing the tables)
  kFailedSilently = 4,   // it failed without raising an error
  kDoneWithError = 5,    // it succeeded although an error was raised
  kUnrecoverable = 6,    // an index failure ended the program at once
  kNotOpened = 7,        // the table did not open
  kFaultNotReached = 8,  // the armed call never came (the run differs from the counting run)
};

// How a verification ended.
enum VerifyExit : int {
  kBagSound = 0,          // the bag loads and every check passes
  kBagDamaged = 1,        // it does not load, or a check finds damage
  kBagNoTable = 7,        // the table did not open
  kBagSoundButWrong = 9,  // it verifies, but does not hold the two tags it should
};

class QuietHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord&) override { return ErrorAnswer::Default(); }
};

// The program's answer to an error: default where the error allows it;
// otherwise the program closes every table and ends.
class ProgramLikeHandler final : public ErrorHandler {
 public:
  ProgramLikeHandler() { SetErrorHandler(this); }
  ErrorAnswer Handle(const ErrorRecord& e) override {
    ++count;
    if (e.can_default) return ErrorAnswer::Default();
    static QuietHandler quiet;
    SetErrorHandler(&quiet);
    GetSettings().quitting = true;
    DBCLOSEALL();
    std::fflush(nullptr);
    _exit(kEndedByError);
  }
  int count = 0;
};

void EndLikeTheProgram(int unrecoverable_code) {
  platform::SetTerminateHook([](int code) {
    std::fflush(nullptr);
    _exit(code == 1 ? kEndedByError : code);
  });
  static int code = 0;
  code = unrecoverable_code;
  cdx::SetUnrecoverableHook([](const cdx::UnrecoverableError&) {
    std::fflush(nullptr);
    _exit(code);
  });
}

int CodeFor(FaultOp op) {
  switch (op) {
    case FaultOp::kRead: return platform::oserr::kReadFault;
    case FaultOp::kWrite:
    case FaultOp::kTruncate:
    case FaultOp::kSync: return platform::oserr::kWriteFault;
    case FaultOp::kLock: return platform::oserr::kLockViolation;
    default: return platform::oserr::kAccessDenied;
  }
}

bool RunJob(Job job) { return job == Job::kPack ? DBPACK() : DBZAP(); }

// Opens the table exclusively, fails the n-th call of `op` and runs the job.
int FaultedRun(const Config& c, Job job, const std::string& table, FaultOp op, int n) {
  EndLikeTheProgram(kUnrecoverable);
  ProgramLikeHandler handler;
  platform::FaultEnv env(platform::SystemEnv());
  platform::ScopedDefaultEnv scoped(&env);
  if (!DBUSEAREA(true, c.driver, table, "", false)) return kNotOpened;
  env.FailNth(op, n, CodeFor(op));
  bool ok = RunJob(job);
  int errors = handler.count;
  bool injected = env.Injected() > 0;
  DBCLOSEALL();
  if (!injected) return kFaultNotReached;
  if (ok) return errors ? kDoneWithError : kDone;
  return errors ? kFailedWithError : kFailedSilently;
}

// What `dbtool verify` checks: the bag loads and every tag agrees with
// the records; and here also that both tags are there as created.
int VerifyBag(const std::string& table) {
  EndLikeTheProgram(kBagDamaged);
  QuietHandler quiet;
  SetErrorHandler(&quiet);
  GetSettings().auto_open = false;
  if (!DBUSEAREA(true, "DBFCDX", table, "", false, true)) return kBagNoTable;
  auto* area = dynamic_cast<dbs::CdxArea*>(CurrentWorkArea());
  if (!area || !area->OrderListAdd(platform::StripExtension(table) + ".cdx") || area->bags().empty())
    return kBagDamaged;
  cdx::Bag& bag = *area->bags()[0].bag;
  cdx::RecordKeys keys = area->RecordKeySource();
  bag.LockRead();
  bool damaged = cdx::AnyDamage(cdx::VerifyBag(bag, &keys));
  bag.UnlockRead();
  if (damaged) return kBagDamaged;
  if (bag.tags().size() != std::size(kTags)) return kBagSoundButWrong;
  for (size_t i = 0; i < std::size(kTags); ++i) {
    const cdx::Tag& t = *bag.tags()[i];
    if (t.name != kTags[i].name || t.key_text != kTags[i].key || t.for_text != kTags[i].for_text)
      return kBagSoundButWrong;
  }
  return kBagSound;
}

// ---------------------------------------------------------------- the sweep

const FaultOp kSweptOps[] = {FaultOp::kWrite, FaultOp::kTruncate, FaultOp::kSync,  FaultOp::kRename, FaultOp::kDelete,
                             FaultOp::kCreate, FaultOp::kLock,     FaultOp::kRead, FaultOp::kOpen};


struct SweepCase {
  Config config;
  Job job;
};

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  return std::string(info.param.config.name) + (info.param.job == Job::kPack ? "Pack" : "Zap");
}

// The sweep syncs hundreds of times (hard commit is on); in memory when the
// machine offers a memory file system, so that it runs in seconds.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& fallback) {
    std::error_code ec;
    std::string root = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : fallback;
    std::string pattern = root + "/dbs-pack-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    path_ = ::mkdtemp(buf.data()) ? buf.data() : fallback;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class PackFaultSweep : public EngineTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  ScratchDir scratch_{dir_.path()};
};

// The files of `dir` named in `like`, as Snapshot gives them; a missing one
// is left out.
Files DataFiles(const std::string& dir, const Files& like) {
  Files all = Snapshot(dir, true);
  Files out;
  for (const auto& [name, bytes] : like)
    if (auto it = all.find(name); it != all.end()) out.insert(*it);
  return out;
}

std::string BagFile(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (IsBag(e.path().filename().string())) return e.path().string();
  return {};
}

TEST_P(PackFaultSweep, EveryFailedCallLeavesTheOldOrTheNewTable) {
  const Config& c = GetParam().config;
  const Job job = GetParam().job;
  const std::string base = scratch_.File("base"), ref = scratch_.File("ref"), work = scratch_.File("work");
  fs::create_directories(base);
  BuildFixture(c, base);
  for (const ErrorRecord& e : errors_.records()) ADD_FAILURE() << FormatErrorMessage(e);
  if (HasFailure()) return;

  // The old and the new table, read back through the engine.
  const std::vector<Row> old_rows = FixtureRows(c);
  const std::vector<Row> new_rows = job == Job::kPack ? PackedRows(old_rows) : std::vector<Row>{};
  ASSERT_TRUE(SameRows(ReadRows(c, base + "/T.DBF", errors_), old_rows));

  // One run without a fault: the new table, and how many calls of each kind
  // the job makes.
  ResetDirectory(ref, base);
  std::array<int, static_cast<size_t>(FaultOp::kCount)> calls{};
  {
    platform::FaultEnv env(platform::SystemEnv());
    platform::ScopedDefaultEnv scoped(&env);
    ASSERT_TRUE(DBUSEAREA(true, c.driver, ref + "/T.DBF", "", false));
    env.ResetCounts();
    ASSERT_TRUE(RunJob(job));
    for (FaultOp op : kSweptOps) calls[static_cast<size_t>(op)] = env.Count(op);
    DBCLOSEALL();
  }
  ASSERT_EQ(errors_.count(), 0u);
  ASSERT_TRUE(SameRows(ReadRows(c, ref + "/T.DBF", errors_), new_rows));
  if (c.bag) {
    ASSERT_EQ(RunInChild([&] { return VerifyBag(ref + "/T.DBF"); }).exit_code, kBagSound);
  }
  EXPECT_GT(calls[static_cast<size_t>(FaultOp::kWrite)], 0);
  EXPECT_GT(calls[static_cast<size_t>(FaultOp::kRead)], 0);

  const Files old_files = Snapshot(base, true);
  const Files new_files = Snapshot(ref, true);
  const std::set<std::string> names = Names(Snapshot(base, false));
  int swept = 0;
  std::string summary;
  for (FaultOp op : kSweptOps) {
    const int count = calls[static_cast<size_t>(op)];
    summary += std::string(" ") + platform::FaultOpName(op) + "=" + std::to_string(count);
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(std::string("failing ") + platform::FaultOpName(op) + " call " + std::to_string(n) + " of " +
                   std::to_string(count));
      ++swept;
      ResetDirectory(work, base);
      const std::string table = work + "/T.DBF";
      ChildResult run = RunInChild([&] { return FaultedRun(c, job, table, op, n); });
      ASSERT_TRUE(run.exited) << run.Describe();
      const int how = run.exit_code;
      ASSERT_TRUE(how == kDone || how == kFailedWithError || how == kEndedByError || how == kUnrecoverable)
          << "the run ended with " << how;

      // A temporary file whose deletion failed may stay; nothing else.
      std::set<std::string> left = Names(Snapshot(work, false)), extra;
      for (const std::string& name : names) ASSERT_TRUE(left.count(name)) << name << " is gone";
      for (const std::string& name : left)
        if (!names.count(name)) extra.insert(name);
      ASSERT_LE(extra.size(), op == FaultOp::kDelete ? 1u : 0u) << "a temporary file is left: " << *extra.begin();

      // The data and memo file: exactly old or exactly new; the new state
      // after every successful run, the old after every failed one, except
      // that a failure while rebuilding the bag comes after the new data.
      const Files data = DataFiles(work, old_files);
      const bool is_old = data == old_files;
      const bool is_new = data == new_files;
      ASSERT_TRUE(is_old || is_new) << "the table is neither the old nor the new one (run ended with " << how << ")";
      ASSERT_TRUE(how != kDone || is_new) << "the job succeeded but the table is the old one";
      ASSERT_TRUE(how == kDone || c.bag || is_old) << "the job failed but the table is the new one";
      ASSERT_TRUE(how != kUnrecoverable || (c.bag && is_new)) << "an index failure outside the bag rebuild";

      if (c.bag) {
        ChildResult v = RunInChild([&] { return VerifyBag(table); });
        ASSERT_TRUE(v.exited) << v.Describe();
        ASSERT_NE(v.exit_code, kBagSoundButWrong) << "the bag verifies but lost its tags";
        ASSERT_TRUE(v.exit_code == kBagSound || v.exit_code == kBagDamaged) << v.Describe();
        ASSERT_TRUE(v.exit_code == kBagSound || (!is_old && how != kDone)) << "an untouched or rebuilt bag is damaged";
        if (v.exit_code == kBagDamaged) {
          // A new bag from the catalogue of tags verifies.
          fs::remove(BagFile(work));
          ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
          CreateTags();
          DBCLOSEALL();
          ASSERT_EQ(RunInChild([&] { return VerifyBag(table); }).exit_code, kBagSound);
        }
      }
    }
  }
  std::printf("[ sweep    ] %s %s: %d failed calls (%s )\n", c.driver, job == Job::kPack ? "pack" : "zap", swept,
              summary.c_str());
}

// A pack or zap whose process is killed with SIGKILL right before any one
// of its file changes. The next exclusive open of the table puts the old
// files back (the kill came before the rewrite took effect) or keeps the new
// ones (it came after), every memo reads, and no image or temporary file is
// left. An untouched bag verifies; after the new data only a kill during the
// bag's rebuild may leave it damaged. The job then runs again to its end.
TEST_P(PackFaultSweep, AKillBeforeAnyChangeLeavesTheOldOrTheNewTable) {
  const Config& c = GetParam().config;
  const Job job = GetParam().job;
  const std::string base = scratch_.File("base"), work = scratch_.File("work");
  fs::create_directories(base);
  BuildFixture(c, base);
  ASSERT_EQ(errors_.count(), 0u);
  const std::vector<Row> old_rows = FixtureRows(c);
  const std::vector<Row> new_rows = job == Job::kPack ? PackedRows(old_rows) : std::vector<Row>{};
  const Files old_files = Snapshot(base, true);
  const std::set<std::string> names = Names(Snapshot(base, false));
  const std::string table = work + "/T.DBF";

  int kills = 0, old_seen = 0, new_seen = 0;
  bool finished = false;
  for (int kill_at = 1; !finished && kill_at < 5000; ++kill_at) {
    SCOPED_TRACE("killed before change " + std::to_string(kill_at));
    ResetDirectory(work, base);
    ChildResult run = RunInChild([&] {
      KillEnv env(platform::SystemEnv(), kill_at, false);
      platform::Env::SetDefault(&env);
      EndLikeTheProgram(kUnrecoverable);
      ProgramLikeHandler handler;
      if (!DBUSEAREA(true, c.driver, table, "", false)) return int{kNotOpened};
      bool ok = RunJob(job);
      DBCLOSEALL();
      return ok && handler.count == 0 ? int{kDone} : int{kFailedWithError};
    });
    if (run.exited) {
      ASSERT_EQ(run.exit_code, kDone) << "the job did not run to its end without a kill";
      finished = true;
    } else {
      ASSERT_EQ(run.signal, SIGKILL) << run.Describe();
      ++kills;
    }

    // The recovering open: exclusive and writable, the bag left closed (it
    // may be half rebuilt).
    GetSettings().auto_open = false;
    ASSERT_TRUE(DBUSEAREA(true, c.driver, table, "", false));
    DBCLOSEALL();
    GetSettings().auto_open = true;
    ASSERT_EQ(Names(Snapshot(work, false)), names) << "an image or temporary file is left";
    const std::vector<Row> rows = ReadRows(c, table, errors_);
    const bool is_old = SameRows(rows, old_rows);
    const bool is_new = SameRows(rows, new_rows);
    ASSERT_TRUE(is_old || is_new) << "the table is neither the old nor the new one";
    ASSERT_TRUE(!finished || is_new);
    if (is_old) {
      ASSERT_EQ(DataFiles(work, old_files), old_files) << "the old table is not byte for byte the old one";
      ++old_seen;
    } else {
      ++new_seen;
    }
    if (c.bag) {
      ChildResult v = RunInChild([&] { return VerifyBag(table); });
      ASSERT_TRUE(v.exited) << v.Describe();
      ASSERT_TRUE(v.exit_code == kBagSound || (is_new && v.exit_code == kBagDamaged))
          << "the bag ended with " << v.exit_code;
      if (v.exit_code == kBagDamaged) {
        fs::remove(BagFile(work));
        ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
        CreateTags();
        DBCLOSEALL();
      }
    }

    // The same job again, to its end.
    ASSERT_TRUE(DBUSEAREA(true, c.driver, table, "", false));
    ASSERT_TRUE(RunJob(job));
    DBCLOSEALL();
    ASSERT_EQ(errors_.count(), 0u) << FormatErrorMessage(errors_.last());
    ASSERT_TRUE(SameRows(ReadRows(c, table, errors_), new_rows));
    if (c.bag) {
      ASSERT_EQ(RunInChild([&] { return VerifyBag(table); }).exit_code, kBagSound);
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  std::printf("[ kill     ] %s %s: %d kill points, %d left the old table, %d the new one\n", c.driver,
              job == Job::kPack ? "pack" : "zap", kills, old_seen, new_seen);
}

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> out;
  for (const Config& c : kConfigs)
    for (Job j : {Job::kPack, Job::kZap}) out.push_back({c, j});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Tables, PackFaultSweep, ::testing::ValuesIn(SweepCases()), CaseName);

// ---------------------------------------------------------------- single failures in the process

class PackFaultTest : public EngineTest {
 protected:
  // The fixture table of `c` in the test directory; returns the old files.
  Files Build(const Config& c) {
    BuildFixture(c, dir_.path());
    return Snapshot(dir_.path(), false);
  }
  std::string Table() const { return Path("T.DBF"); }
  // The memo file's name in the directory ("" without one).
  std::string MemoName() const {
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      std::string ext = platform::ToLowerAscii(platform::Extension(e.path().filename().string()));
      if (ext == ".fpt" || ext == ".dbt") return e.path().filename().string();
    }
    return {};
  }
};

// A write that fails during the pack is reported only after the table is
// back as it was (a write error of the table allows no answer but ending the
// program, and the program closes its tables first): the work area then
// reads the old table where it stood, and packs it once the disk works again.
TEST_F(PackFaultTest, AfterAFailedPackTheAreaHoldsTheOldTableAndPacksAgain) {
  for (const Config& c : kConfigs) {
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    const Files old_files = Build(c);
    const std::vector<Row> old_rows = FixtureRows(c);
    platform::FaultEnv env(platform::SystemEnv());
    platform::ScopedDefaultEnv scoped(&env);
    GetSettings().auto_open = false;  // the writes of the table and memo file alone
    ASSERT_TRUE(DBUSEAREA(true, c.driver, Table(), "", false));
    env.ResetCounts();
    ASSERT_TRUE(DBPACK());
    const int writes = env.Count(FaultOp::kWrite);
    DBCLOSEALL();
    GetSettings().auto_open = true;
    // The first write (the first record moved or the memo file's first
    // copy), one in the middle, and the last one before the bag's rebuild.
    for (int n : {1, writes / 2, writes}) {
      SCOPED_TRACE(std::string(c.name) + ", failing write " + std::to_string(n) + " of " + std::to_string(writes));
      for (const auto& [name, bytes] : old_files) WriteFileBytes(Path(name), bytes);
      ASSERT_TRUE(DBUSEAREA(true, c.driver, Table(), "", false));
      DBGOTO(Value::Number(7));
      errors_.Clear();
      env.FailNth(FaultOp::kWrite, n, platform::oserr::kWriteFault);
      bool packed = true, ended = false;
      try {
        packed = DBPACK();
      } catch (const ProgramTerminated&) {
        ended = true;
      }
      EXPECT_TRUE(ended || !packed);
      ASSERT_EQ(errors_.count(), 1u);
      EXPECT_EQ(errors_.last().gen_code, gen::kWrite);
      EXPECT_EQ(errors_.last().os_code, platform::oserr::kWriteFault);
      EXPECT_EQ(RECNO(), 7u);
      EXPECT_EQ(RECCOUNT(), old_rows.size());
      EXPECT_TRUE(SameRows(AreaRows(c), old_rows));
      ASSERT_TRUE(DBPACK());
      EXPECT_TRUE(SameRows(AreaRows(c), PackedRows(old_rows)));
      DBCLOSEALL();
      EXPECT_TRUE(SameRows(ReadRows(c, Table(), errors_), PackedRows(old_rows)));
    }
  }
}

// When even putting the old bytes back fails, the copy taken before the
// first change is kept, made a whole copy of the old file, and named by the
// error: nothing is lost.
TEST_F(PackFaultTest, AnImageThatCannotBeWrittenBackIsKeptWholeAndNamed) {
  struct Case {
    Config config;
    Job job;
    bool memo_file;  // the memo file (else the data file) refuses to be cut
  };
  const Case cases[] = {
      {kConfigs[3], Job::kPack, false},  // the image holds the tail from the first record that moves
      {kConfigs[1], Job::kPack, false},
      {kConfigs[0], Job::kPack, true},
      {kConfigs[2], Job::kPack, true},
      {kConfigs[1], Job::kZap, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.config.name) + (k.job == Job::kPack ? " pack" : " zap") +
                 (k.memo_file ? ", memo file" : ", data file"));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    const Files old_files = Build(k.config);
    const std::string target = k.memo_file ? MemoName() : std::string("T.DBF");
    {
      platform::FaultEnv env(platform::SystemEnv());
      platform::ScopedDefaultEnv scoped(&env);
      ASSERT_TRUE(DBUSEAREA(true, k.config.driver, Table(), "", false));
      errors_.Clear();
      env.FailAlwaysForName(FaultOp::kTruncate, target, platform::oserr::kWriteFault);
      EXPECT_THROW(RunJob(k.job), ProgramTerminated);
      DBCLOSEALL();
    }
    ASSERT_EQ(errors_.count(), 1u);
    const ErrorRecord& e = errors_.last();
    EXPECT_EQ(e.gen_code, gen::kWrite);
    EXPECT_EQ(e.sub_code, 1011);
    EXPECT_EQ(platform::BaseName(e.operation), target);
    const std::string kept = platform::BaseName(e.file_name);
    EXPECT_EQ(kept.rfind(target + "~", 0), 0u) << kept;
    EXPECT_NE(FormatErrorMessage(e).find(e.file_name), std::string::npos);
    ASSERT_TRUE(old_files.count(target));
    EXPECT_TRUE(ReadFileBytes(e.file_name) == old_files.at(target)) << "the kept file is not the old " << target;
    // The other file was put back; no other temporary file is left.
    for (const auto& [name, bytes] : Snapshot(dir_.path(), false)) {
      if (name == kept || name == target || IsBag(name)) continue;
      auto it = old_files.find(name);
      EXPECT_TRUE(it != old_files.end() && bytes == it->second) << name << " is left over or not the old one";
    }
  }
}

// A memo that cannot be read stops the pack instead of being dropped: the
// table stays as it was and the read error is reported.
TEST_F(PackFaultTest, AMemoThatCannotBeReadFailsThePackAndLosesNothing) {
  const Config& c = kConfigs[1];
  Build(c);
  // Record 9 (kept) refers to a memo far behind the end of the memo file.
  std::string dbf = ReadFileBytes(Table());
  const size_t header = static_cast<uint8_t>(dbf[8]) | static_cast<uint8_t>(dbf[9]) << 8;
  const size_t reclen = static_cast<uint8_t>(dbf[10]) | static_cast<uint8_t>(dbf[11]) << 8;
  dbf.replace(header + 8 * reclen + 1 + 4 + 10, 10, "    999999");
  WriteFileBytes(Table(), dbf);
  const Files before = Snapshot(dir_.path(), false);

  ASSERT_TRUE(DBUSEAREA(true, c.driver, Table(), "", false));
  errors_.Clear();
  EXPECT_FALSE(DBPACK());
  EXPECT_TRUE(errors_.Saw(gen::kRead, 1010)) << (errors_.count() ? FormatErrorMessage(errors_.last()) : "no error");
  EXPECT_EQ(RECCOUNT(), 24u);
  DBCLOSEALL();
  EXPECT_TRUE(Snapshot(dir_.path(), false) == before) << "the table or its memo file changed";
}

}  // namespace
}  // namespace dbs::test
