// The long actions of the application (structure adjustment, conversion from
// KONVERT, index build) run in a separate process that is killed with
// SIGKILL right before one of its file changes; the kill points cover the
// whole action. After every kill the data directory must be recoverable as
// the application promises: the recovery finishes or rolls back an
// interrupted replacement, every table and its memo file belong to one
// generation and hold every record and memo, nothing outside the action's
// files changed (KONVERT included), and the next run of the same action
// succeeds and leaves indexes that verify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "app/driver.h"
#include "app/main_dialog.h"
#include "app/program_state.h"
#include "app/kept_generation.h"
#include "app/replace.h"
#include "app/restore.h"
#include "app/structures.h"
#include "app/tag_builders.h"
#include "app/tags.h"
#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/app/app_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/kill_env.h"
#include "tests/support/temp_dir.h"
#include "tools/demo/demo_data.h"
#include "ui/console/console_toolkit.h"

namespace dbs::test {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the action in a child process

enum class Kind { kAdjust, kConvert, kReindex, kRestore };

struct Action {
  const char* name;
  Kind kind;
  const char* group;
};

// Errors in the child: refused opens and append locks are answers for the
// access layer (as in the program's handler); every other error is noted in
// the console file and fails the action.
class ChildHandler final : public ErrorHandler {
 public:
  explicit ChildHandler(std::FILE* out) : out_(out) {}
  ErrorAnswer Handle(const ErrorRecord& e) override {
    bool network = e.can_default && ((e.gen_code == gen::kOpen && (e.os_code == 32 || e.os_code == 5)) ||
                                     e.gen_code == gen::kAppendLock);
    if (network) {
      NETERR(true);
      return ErrorAnswer::Default();
    }
    ++count;
    std::fprintf(out_, "error: %s\n", FormatErrorMessage(e).c_str());
    std::fflush(out_);
    if (e.can_default) return ErrorAnswer::Default();
    GetSettings().quitting = true;
    platform::TerminateProgram(4);
  }
  int count = 0;

 private:
  std::FILE* out_;
};

// Runs `a` on `dir` as the command-line tool does: console boxes answered
// Yes, the recovery first, then NEUINDEX1. Exit code 0 when the action was
// done completely without an engine error.
int RunAction(const Action& a, const std::string& dir, int kill_at, const std::string& console,
              const std::string& ops_file) {
  platform::SetTerminateHook([](int code) {
    std::fflush(nullptr);
    ::_exit(code);
  });
  KillEnv env(platform::SystemEnv(), kill_at, !ops_file.empty());
  platform::Env::SetDefault(&env);
  std::FILE* out = std::fopen(console.c_str(), "a");
  if (!out) return 30;
  std::fprintf(out, "---- %s, kill before change %d\n", a.name, kill_at);
  ChildHandler handler(out);
  SetErrorHandler(&handler);
  ui::ConsoleOptions o;
  o.assume_yes = true;
  o.out = out;
  ui::ConsoleToolkit console_tk(o);
  ui::ScopedToolkit use(&console_tk);
  app::ApplyGlobalSettings();
  app::ProgramState st = app::NewProgramState(dir);
  if (!app::RecoverReplacements(st)) return 20;
  st.flagx = a.group;
  st.nKomplett = 1;
  st.lStrukt = a.kind != Kind::kReindex;
  st.lKONVERT = a.kind == Kind::kConvert;
  bool ok = a.kind == Kind::kRestore ? app::RestoreKeptGeneration(st) : app::NEUINDEX1(st, nullptr, nullptr);
  DBCLOSEALL();
  std::fclose(out);
  if (!ops_file.empty()) {
    std::ofstream f(ops_file);
    for (const std::string& op : env.ops()) f << op << "\n";
    if (!f.good()) return 31;
  }
  if (!ok) return 3;
  return handler.count == 0 ? 0 : 5;
}

// ---------------------------------------------------------------- files and contents

// Every file below `dir` by its relative path in upper case (the
// application's file names ignore letter case) with its bytes.
using Tree = std::map<std::string, std::string>;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Tree ReadTree(const std::string& dir) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    t[Upper(fs::relative(e.path(), dir).string())] = ReadFileBytes(e.path().string());
  }
  return t;
}

void CopyTree(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// One field value in a form that compares across layouts: text and memo
// text alike with trailing blanks cut, numbers with four decimals.
std::string Norm(const Value& v) {
  char buf[64];
  switch (v.type()) {
    case Value::Type::kChar: {
      std::string s = v.str();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return "C:" + s;
    }
    case Value::Type::kNumber:
      std::snprintf(buf, sizeof buf, "N:%.4f", v.number());
      return buf;
    case Value::Type::kDate:
      return "D:" + std::to_string(v.julian());
    case Value::Type::kLogical:
      return v.logical() ? "L:T" : "L:F";
    default:
      return "U";
  }
}

struct Content {
  bool opened = false;
  std::vector<FieldSpec> fields;
  std::vector<bool> deleted;
  std::vector<std::vector<std::string>> values;  // per record, per field
  int FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

// Every record of a table with every memo read, the structural index left
// closed (it may be half built).
Content ReadContent(const std::string& path, const std::string& driver = "DBFCDX") {
  Content c;
  bool saved = GetSettings().auto_open;
  GetSettings().auto_open = false;
  c.opened = DBUSEAREA(true, driver, path, "", true, true);
  GetSettings().auto_open = saved;
  if (!c.opened) return c;
  c.fields = DBSTRUCT();
  for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
    DBGOTO(Value::Number(r));
    c.deleted.push_back(DELETED());
    std::vector<std::string> row;
    for (int i = 1; i <= FCOUNT(); ++i) row.push_back(Norm(FIELDGET(i)));
    c.values.push_back(std::move(row));
  }
  DBCLOSEAREA();
  return c;
}

// Differences between two readings of the same structure; empty when equal.
std::string Diff(const Content& got, const Content& want, bool with_deleted) {
  if (!got.opened) return "the table does not open";
  if (got.values.size() != want.values.size())
    return std::to_string(got.values.size()) + " records instead of " + std::to_string(want.values.size());
  for (size_t r = 0; r < want.values.size(); ++r) {
    if (with_deleted && got.deleted[r] != want.deleted[r]) return "record " + std::to_string(r + 1) + " deletion flag";
    for (size_t f = 0; f < want.fields.size(); ++f) {
      int g = got.FieldIndex(want.fields[f].name);
      if (g < 0) return "field " + want.fields[f].name + " missing";
      if (got.values[r][static_cast<size_t>(g)] != want.values[r][f])
        return "record " + std::to_string(r + 1) + " field " + want.fields[f].name + ": " +
               got.values[r][static_cast<size_t>(g)] + " instead of " + want.values[r][f];
    }
  }
  return "";
}

// How the structural index of a table was found.
enum class IndexState { kAbsent, kUnloadable, kPartial, kComplete };

struct IndexCheck {
  IndexState state = IndexState::kAbsent;
  std::string problem;  // damage found in a bag that loads
};

// Opens the table and its structural index on their own, so that a bag that
// does not load is a finding rather than a table that cannot be opened.
// Every tag the bag holds is checked against the records; the tags must be
// the group's catalogue tags in catalogue order (all of them: complete).
IndexCheck CheckIndex(const std::string& dir, const std::string& group, ScriptedErrorHandler& errors) {
  IndexCheck out;
  const app::TagGroup* tg = app::TagGroupOfGroup(group);
  std::string cdx = platform::Env::Default()->Resolve(platform::JoinPath(dir, tg->cdx_file));
  if (!platform::Env::Default()->Exists(cdx)) return out;
  bool saved = GetSettings().auto_open;
  GetSettings().auto_open = false;
  bool opened = DBUSEAREA(true, "DBFCDX", platform::JoinPath(dir, tg->table), "", true, true);
  GetSettings().auto_open = saved;
  if (!opened) {
    out.problem = "the table does not open";
    return out;
  }
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  if (!ORDLISTADD(cdx) || area->bags().empty()) {
    out.state = IndexState::kUnloadable;
    errors.Clear();
    DBCLOSEAREA();
    return out;
  }
  cdx::Bag& bag = *area->bags()[0].bag;
  cdx::RecordKeys rk = area->RecordKeySource();
  cdx::VerifyOptions vo;
  vo.fresh_build = true;
  bag.LockRead();
  std::vector<cdx::Finding> findings = cdx::VerifyBag(bag, &rk, vo);
  bag.UnlockRead();
  for (const cdx::Finding& f : findings)
    if (!f.note) out.problem += cdx::FormatFinding(f) + "; ";
  std::vector<std::string> names;
  for (const auto& t : bag.tags()) names.push_back(t->name);
  std::vector<std::string> want;
  for (const app::TagDef& t : tg->tags) want.push_back(t.name);
  bool prefix = names.size() <= want.size() && std::equal(names.begin(), names.end(), want.begin());
  if (!prefix) out.problem += "tags " + ::testing::PrintToString(names) + " are not the catalogue's; ";
  out.state = names.size() == want.size() ? IndexState::kComplete : IndexState::kPartial;
  DBCLOSEAREA();
  return out;
}

// ---------------------------------------------------------------- the test

// A small demo directory: few records, stale indexes, KONVERT and BACKUP.
class CrashKillTest : public EngineTest, public ::testing::WithParamInterface<Action> {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new TempDir();
    ScriptedErrorHandler handler;
    demo::Options o;
    o.seed = 31;
    o.records = 6;
    o.faktura = 10;
    o.cdx = demo::CdxMode::kStale;
    demo::Report report;
    std::string error;
    generated_ = demo::Generate(pristine_->path(), o, &report, &error) && handler.count() == 0;
    if (!generated_) std::fprintf(stderr, "demo data: %s\n", error.c_str());
    DBCLOSEALL();
    ResetSettings();
  }
  static void TearDownTestSuite() {
    delete pristine_;
    pristine_ = nullptr;
  }
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(generated_);
    pristine_tree_ = ReadTree(pristine_->path());
  }

  // A fresh copy of the demo directory (or of `from`).
  std::string FreshCopy(const std::string& name, const std::string& from = "") {
    std::string d = side_.File(name);
    fs::remove_all(d);
    CopyTree(from.empty() ? pristine_->path() : from, d);
    return d;
  }

  // Runs `a` on `dir` to its end and returns its file changes in order;
  // empty (and a failure noted) when it did not succeed.
  std::vector<std::string> CountedRun(const Action& a, const std::string& dir) {
    std::string ops_file = side_.File("ops.txt");
    ChildResult counted = Run(a, dir, 0, ops_file);
    if (!counted.ok()) {
      ADD_FAILURE() << counted.Describe() << "\n" << ConsoleTail();
      return {};
    }
    std::vector<std::string> ops;
    std::ifstream in(ops_file);
    for (std::string line; std::getline(in, line);) ops.push_back(line);
    return ops;
  }

  std::string ConsoleTail() const {
    std::string c = FileExists(side_.File("console.txt")) ? ReadFileBytes(side_.File("console.txt")) : "";
    return c.size() > 3000 ? c.substr(c.size() - 3000) : c;
  }

  ChildResult Run(const Action& a, const std::string& dir, int kill_at, const std::string& ops_file = "") {
    std::string console = side_.File("console.txt");
    if (kill_at > 0) fs::remove(console);
    return RunInChild([&] { return RunAction(a, dir, kill_at, console, ops_file); });
  }

  // The names an action may change: the table's own files, the work table,
  // the backups and the marker of the replacement, the BACKUP copy of
  // group "10", and temporary files of a sort.
  std::set<std::string> OwnFiles(const std::string& group) const {
    app::ReplacementFiles r = app::ReplacementOfGroup("", group);
    std::set<std::string> own;
    for (const char* ext : {".DBF", ".FPT", ".CDX"}) {
      own.insert(Upper(platform::BaseName(app::TablePath(r, ext))));
      own.insert(Upper(platform::BaseName(app::WorkPath(r, ext))));
      own.insert(Upper(platform::BaseName(app::BackupPath(r, ext))));
    }
    own.insert(Upper(platform::BaseName(app::MarkerPath(r))));
    if (app::TagGroupOfGroup(group)) own.insert(Upper(platform::BaseName(app::IndexBuildMarkerPath("", group))));
    if (group == std::string("10"))
      for (const char* b : {"BACKUP/S_ZEKTR.DBF", "BACKUP/K_ZEKTR.DBF", "BACKUP/A_S_ZEKTR.DBF"}) own.insert(b);
    return own;
  }
  // Whether `name` (a path from ReadTree) is one of the action's files.
  bool IsOwn(const std::string& name, const std::string& group) const {
    if (OwnFiles(group).count(name)) return true;
    // The table's kept generations: SICHERUNG/FAKTURA_<moment>/..., SICHERUNG/FAKTURA.NEU/...
    std::string base = Upper(platform::StripExtension(app::StructureOfGroup(group)->file));
    for (const std::string& prefix : {"SICHERUNG/" + base + "_", "SICHERUNG/" + base + ".NEU/"})
      if (name.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Every file outside the action's own ones is there, unchanged, and no
  // other file appeared.
  void ExpectOthersUnchanged(const Tree& now, const std::string& group, const std::string& when,
                             const Tree* start = nullptr) {
    const Tree& was = start ? *start : pristine_tree_;
    for (const auto& [name, bytes] : was) {
      if (IsOwn(name, group)) continue;
      auto it = now.find(name);
      if (it == now.end()) {
        ADD_FAILURE() << when << ": " << name << " is gone";
      } else if (it->second != bytes) {
        ADD_FAILURE() << when << ": " << name << " changed";
      }
    }
    for (const auto& [name, bytes] : now) {
      if (IsOwn(name, group) || was.count(name)) continue;
      ADD_FAILURE() << when << ": unexpected file " << name;
    }
  }

  // The newest kept generation of the group's table in `dir` holds exactly
  // the table's files of `was` (DBF, FPT where the replacement replaces it,
  // CDX where there was one); "" when it does, else what differs.
  std::string KeptAs(const std::string& dir, const std::string& group, const Tree& was) const {
    const app::TableStructure* s = app::StructureOfGroup(group);
    std::vector<app::KeptGeneration> gens = app::KeptGenerations(dir, s->file);
    if (gens.empty()) return "no kept generation";
    const app::KeptGeneration& g = gens.back();
    app::ReplacementFiles r = app::ReplacementOfGroup("", group);
    std::string out;
    for (const char* ext : {".DBF", ".FPT", ".CDX"}) {
      if (std::string(ext) == ".FPT" && !r.memo_handled) continue;
      std::string name = Ext(group, ext);
      std::string kept = app::FileOfGeneration(g, name);
      auto it = was.find(name);
      if (it == was.end()) {
        if (!kept.empty()) out += name + " kept but was not there; ";
      } else if (kept.empty()) {
        out += name + " not kept; ";
      } else if (ReadFileBytes(kept) != it->second) {
        out += name + " kept with other bytes; ";
      }
    }
    if (g.files.size() > 3) out += "more than the table's files kept; ";
    return out;
  }

  // The recovery as at every start of the program.
  void Recover(const std::string& dir) {
    for (const app::TableStructure& t : app::TableStructures())
      EXPECT_NE(app::RecoverReplacement(app::ReplacementOfGroup(dir, t.group)), app::RecoveryOutcome::kStuck);
    EXPECT_NE(app::RecoverBackupCopy(dir), app::RecoveryOutcome::kStuck);
    for (const app::TagGroup& t : app::TagCatalogue())
      EXPECT_NE(app::RecoverIndexBuild(dir, t.group), app::RecoveryOutcome::kStuck);
    app::RemoveUnfinishedGenerations(dir);
  }

  std::string TableName(const std::string& group) const { return Upper(app::StructureOfGroup(group)->file); }
  std::string Ext(const std::string& group, const std::string& ext) const {
    return Upper(platform::StripExtension(app::StructureOfGroup(group)->file) + ext);
  }

  static TempDir* pristine_;
  static bool generated_;
  Tree pristine_tree_;
  TempDir side_;
};

TempDir* CrashKillTest::pristine_ = nullptr;
bool CrashKillTest::generated_ = false;

// The kill points: every change when there are few; otherwise the first and
// last changes, each rename with the change before and after it, and a
// fixed-seed random spread over the rest.
std::vector<int> KillPoints(const std::vector<std::string>& ops, size_t spread) {
  int n = static_cast<int>(ops.size());
  std::set<int> pts;
  if (static_cast<size_t>(n) <= spread) {
    for (int i = 1; i <= n; ++i) pts.insert(i);
    return {pts.begin(), pts.end()};
  }
  for (int i : {1, 2, 3, n - 2, n - 1, n}) pts.insert(i);
  for (int i = 1; i <= n; ++i) {
    if (ops[static_cast<size_t>(i - 1)][0] != 'R') continue;
    for (int j : {i - 1, i, i + 1})
      if (j >= 1 && j <= n) pts.insert(j);
  }
  std::mt19937 rng(20240611);
  while (pts.size() < spread) pts.insert(1 + static_cast<int>(rng() % n));
  return {pts.begin(), pts.end()};
}

TEST_P(CrashKillTest, KilledAnywhereTheDirectoryRecoversAndTheRerunSucceeds) {
  const Action& a = GetParam();
  const std::string group = a.group;
  const app::TableStructure* s = app::StructureOfGroup(group);
  ASSERT_NE(s, nullptr);
  const std::string dbf = TableName(group), fpt = Ext(group, ".FPT"), cdx = Ext(group, ".CDX");
  const bool has_tags = app::TagGroupOfGroup(group) != nullptr;

  // What the table holds before, and what the source of the action holds.
  Content before = ReadContent(platform::JoinPath(pristine_->path(), s->file));
  ASSERT_TRUE(before.opened);
  ASSERT_FALSE(before.values.empty());

  // The uninterrupted run: it counts the changes and gives the result every
  // finished run must reach.
  std::string ref_dir = FreshCopy("reference");
  std::vector<std::string> ops = CountedRun(a, ref_dir);
  ASSERT_GT(ops.size(), 10u);
  Content reference = ReadContent(platform::JoinPath(ref_dir, s->file));
  ASSERT_TRUE(reference.opened);
  if (a.kind == Kind::kReindex) {
    EXPECT_EQ(Diff(reference, before, true), "");
  } else {
    // The new table holds every record of the source with its deletion
    // mark, each field that both layouts have with the source's value (text cut to a
    // narrower field), every memo text among them.
    Content source = a.kind == Kind::kConvert
                         ? ReadContent(platform::JoinPath(pristine_->path(), "KONVERT/" + s->file), "DBFNTX")
                         : before;
    ASSERT_TRUE(source.opened);
    ASSERT_EQ(reference.values.size(), source.values.size());
    EXPECT_GT(std::count(source.deleted.begin(), source.deleted.end(), true), 0) << "the source has no deleted record";
    int compared = 0;
    for (size_t r = 0; r < source.values.size(); ++r) {
      EXPECT_EQ(reference.deleted[r], source.deleted[r]) << "record " << r + 1;
      for (size_t f = 0; f < reference.fields.size(); ++f) {
        const FieldSpec& fd = reference.fields[f];
        int from = source.FieldIndex(fd.name);
        if (from < 0) continue;
        std::string want = source.values[r][static_cast<size_t>(from)];
        if (fd.type == "C" && want.size() > 2 + static_cast<size_t>(fd.len)) {
          want = want.substr(0, 2 + static_cast<size_t>(fd.len));
          while (want.size() > 2 && want.back() == ' ') want.pop_back();
        }
        EXPECT_EQ(reference.values[r][f], want) << "record " << r + 1 << " field " << fd.name;
        ++compared;
      }
    }
    EXPECT_GT(compared, 0);
  }
  if (has_tags) {
    IndexCheck ic = CheckIndex(ref_dir, group, errors_);
    EXPECT_EQ(ic.state, IndexState::kComplete);
    EXPECT_EQ(ic.problem, "");
  }
  const Tree ref_tree = ReadTree(ref_dir);
  ExpectOthersUnchanged(ref_tree, group, "uninterrupted run");
  if (a.kind != Kind::kReindex) {
    EXPECT_EQ(KeptAs(ref_dir, group, pristine_tree_), "");
  }

  // Killed before each chosen change.
  std::vector<int> points = KillPoints(ops, 50);
  std::map<std::string, int> seen;  // what the kills left, for the trace
  for (int kill_at : points) {
    std::string when = std::string(a.name) + ", killed before change " + std::to_string(kill_at) + " (" +
                       ops[static_cast<size_t>(kill_at - 1)] + ")";
    SCOPED_TRACE(when);
    std::string dir = FreshCopy("run");
    ChildResult c = Run(a, dir, kill_at, "");
    ASSERT_FALSE(c.exited) << "not killed: " << c.Describe() << "\n" << ConsoleTail();
    ASSERT_EQ(c.signal, SIGKILL);

    Recover(dir);

    Tree now = ReadTree(dir);
    ExpectOthersUnchanged(now, group, when);
    app::ReplacementFiles r = app::ReplacementOfGroup(dir, group);
    for (const std::string& p : {app::BackupPath(r, ".DBF"), app::BackupPath(r, ".FPT"), app::BackupPath(r, ".CDX"),
                                 app::MarkerPath(r), app::IndexBuildMarkerPath(dir, group)})
      EXPECT_EQ(now.count(Upper(platform::BaseName(p))), 0u) << p << " left after the recovery";
    ASSERT_EQ(now.count(dbf), 1u) << "no table after the recovery";

    // One generation: the old table with its own memo file and index, or
    // the new one whose memo file holds every memo.
    bool old_gen = now.at(dbf) == pristine_tree_.at(dbf);
    Content got = ReadContent(platform::JoinPath(dir, s->file));
    // What the replacement replaces is kept before it starts: a new table
    // always has the old one in its newest kept generation; beside the old
    // table there is none yet, or one holding the old table too.
    std::string kept = KeptAs(dir, group, pristine_tree_);
    if (!old_gen || kept != "no kept generation") {
      EXPECT_EQ(kept, "");
    }
    for (const auto& [name, bytes] : now) EXPECT_EQ(name.find(".NEU/"), std::string::npos) << name;
    if (old_gen) {
      ++seen["old table"];
      if (s->has_memo) {
        EXPECT_TRUE(now.count(fpt) && now.at(fpt) == pristine_tree_.at(fpt)) << "memo file";
      }
      EXPECT_EQ(Diff(got, before, true), "");
    } else {
      ++seen["new table"];
      EXPECT_NE(a.kind, Kind::kReindex) << "the index build changed the table";
      EXPECT_EQ(Diff(got, reference, true), "");
    }
    // A table whose adjustment changes no byte (the catalogue's structure,
    // deletion marks kept) looks old also when it was replaced.
    const bool replaced_alike = ref_tree.at(dbf) == pristine_tree_.at(dbf);
    if (has_tags) {
      if (old_gen && a.kind != Kind::kReindex && !replaced_alike) {
        EXPECT_TRUE(now.count(cdx) && now.at(cdx) == pristine_tree_.at(cdx)) << "old index changed";
      } else if (now.count(cdx) && now.at(cdx) == pristine_tree_.at(cdx)) {
        ++seen["old index"];
      } else {
        // The index was being rebuilt: after the recovery it is gone or
        // complete, never cut off or short of tags.
        IndexCheck ic = CheckIndex(dir, group, errors_);
        EXPECT_EQ(ic.problem, "");
        EXPECT_TRUE(ic.state == IndexState::kAbsent || ic.state == IndexState::kComplete)
            << "the index is " << (ic.state == IndexState::kPartial ? "short of tags" : "unloadable");
        const char* names[] = {"no index", "index unloadable", "index partial", "new index"};
        ++seen[names[static_cast<int>(ic.state)]];
      }
    }
    if (group == "10") {
      // The BACKUP copy: the old one with the new one still waiting, or the
      // new one in its place.
      bool swapped = !now.count("BACKUP/K_ZEKTR.DBF");
      EXPECT_EQ(now.at("BACKUP/S_ZEKTR.DBF"),
                pristine_tree_.at(swapped ? "BACKUP/K_ZEKTR.DBF" : "BACKUP/S_ZEKTR.DBF"));
      if (!swapped) {
        EXPECT_EQ(now.at("BACKUP/K_ZEKTR.DBF"), pristine_tree_.at("BACKUP/K_ZEKTR.DBF"));
      }
    }
    // Every table opens, with its index where it has one.
    for (const app::TableStructure& t : app::TableStructures()) {
      EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", platform::JoinPath(dir, t.file), "", true, true)) << t.file;
      DBCLOSEALL();
    }
    EXPECT_EQ(errors_.count(), 0u) << (errors_.count() ? FormatErrorMessage(errors_.last()) : "");
    errors_.Clear();

    // The next run of the same action; a structure run keeps the table as
    // the kill left it.
    ChildResult again = Run(a, dir, 0);
    ASSERT_TRUE(again.ok()) << "rerun: " << again.Describe() << "\n" << ConsoleTail();
    Tree after = ReadTree(dir);
    ExpectOthersUnchanged(after, group, when + ", rerun");
    for (const auto& [name, bytes] : ref_tree) {
      if (!OwnFiles(group).count(name)) continue;
      EXPECT_EQ(after.count(name), 1u) << name << " missing after the rerun";
    }
    for (const auto& [name, bytes] : after)
      if (OwnFiles(group).count(name)) {
        EXPECT_EQ(ref_tree.count(name), 1u) << name << " left after the rerun";
      }
    if (a.kind != Kind::kReindex) {
      EXPECT_EQ(KeptAs(dir, group, now), "");
      EXPECT_EQ(app::KeptGenerations(dir, s->file).size(), 1u);
    }
    EXPECT_EQ(Diff(ReadContent(platform::JoinPath(dir, s->file)), a.kind == Kind::kReindex ? before : reference, true),
              "");
    if (has_tags) {
      IndexCheck ic = CheckIndex(dir, group, errors_);
      EXPECT_EQ(ic.state, IndexState::kComplete);
      EXPECT_EQ(ic.problem, "");
      EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", platform::JoinPath(dir, s->file), "", true, true));
      DBCLOSEALL();
    }
    if (group == "10") {
      EXPECT_EQ(after.at("BACKUP/S_ZEKTR.DBF"), pristine_tree_.at("BACKUP/K_ZEKTR.DBF"));
    }
    EXPECT_EQ(errors_.count(), 0u) << (errors_.count() ? FormatErrorMessage(errors_.last()) : "");
    errors_.Clear();
    if (HasFatalFailure()) return;
  }
  std::string trace;
  for (const auto& [k, v] : seen) trace += k + ": " + std::to_string(v) + "  ";
  std::printf("%s: %zu changes, %zu kill points; %s\n", a.name, ops.size(), points.size(), trace.c_str());
  // The kills reached both sides of the replacement.
  if (a.kind != Kind::kReindex) {
    EXPECT_GT(seen["old table"], 0);
    EXPECT_GT(seen["new table"], 0);
  }
}

void PrintTo(const Action& a, std::ostream* os) { *os << a.name; }

// The restore of a kept generation, killed before each of its file changes:
// the table is the adjusted one or the kept one, each whole with its memo
// file; the kept index is there whole or not at all; the kept generation
// itself never changes; and the next restore puts the kept files back.
class RestoreKillTest : public CrashKillTest {};

TEST_F(RestoreKillTest, KilledAnywhereTheRestoreLeavesOneTableAndTheRerunRestores) {
  const Action adjust{"AdjustFaktura", Kind::kAdjust, "3"};
  const Action restore{"RestoreFaktura", Kind::kRestore, "3"};
  const std::string group = "3", dbf = TableName(group), fpt = Ext(group, ".FPT"), cdx = Ext(group, ".CDX");
  // The start: FAKTURA adjusted, its previous files kept.
  std::string start = FreshCopy("adjusted");
  ChildResult adjusted = Run(adjust, start, 0);
  ASSERT_TRUE(adjusted.ok()) << adjusted.Describe() << "\n" << ConsoleTail();
  const Tree start_tree = ReadTree(start);
  ASSERT_EQ(KeptAs(start, group, pristine_tree_), "");
  ASSERT_NE(start_tree.at(dbf), pristine_tree_.at(dbf));
  auto kept_files = [](const Tree& t) {
    Tree k;
    for (const auto& [name, bytes] : t)
      if (name.rfind("SICHERUNG/", 0) == 0) k[name] = bytes;
    return k;
  };

  std::string ref_dir = FreshCopy("reference", start);
  std::vector<std::string> ops = CountedRun(restore, ref_dir);
  ASSERT_GT(ops.size(), 5u);
  const Tree ref_tree = ReadTree(ref_dir);
  for (const std::string& f : {dbf, fpt, cdx}) EXPECT_EQ(ref_tree.at(f), pristine_tree_.at(f)) << f;
  EXPECT_EQ(kept_files(ref_tree), kept_files(start_tree));
  ExpectOthersUnchanged(ref_tree, group, "uninterrupted restore", &start_tree);

  std::map<std::string, int> seen;
  for (int kill_at : KillPoints(ops, 50)) {
    std::string when = "restore, killed before change " + std::to_string(kill_at) + " (" +
                       ops[static_cast<size_t>(kill_at - 1)] + ")";
    SCOPED_TRACE(when);
    std::string dir = FreshCopy("run", start);
    ChildResult c = Run(restore, dir, kill_at);
    ASSERT_FALSE(c.exited) << "not killed: " << c.Describe() << "\n" << ConsoleTail();
    Recover(dir);
    Tree now = ReadTree(dir);
    ExpectOthersUnchanged(now, group, when, &start_tree);
    EXPECT_EQ(kept_files(now), kept_files(start_tree)) << "the kept generation changed";
    ASSERT_EQ(now.count(dbf), 1u) << "no table after the recovery";
    if (now.at(dbf) == start_tree.at(dbf)) {
      ++seen["adjusted table"];
      EXPECT_EQ(now.at(fpt), start_tree.at(fpt));
      EXPECT_EQ(now.at(cdx), start_tree.at(cdx));
    } else {
      ++seen["kept table"];
      EXPECT_EQ(now.at(dbf), pristine_tree_.at(dbf));
      EXPECT_EQ(now.at(fpt), pristine_tree_.at(fpt));
      if (now.count(cdx)) {
        ++seen["kept index"];
        EXPECT_EQ(now.at(cdx), pristine_tree_.at(cdx)) << "a cut-off index";
      }
    }
    EXPECT_EQ(errors_.count(), 0u) << (errors_.count() ? FormatErrorMessage(errors_.last()) : "");
    errors_.Clear();

    ChildResult again = Run(restore, dir, 0);
    ASSERT_TRUE(again.ok()) << "rerun: " << again.Describe() << "\n" << ConsoleTail();
    Tree after = ReadTree(dir);
    for (const std::string& f : {dbf, fpt, cdx}) EXPECT_EQ(after.at(f), pristine_tree_.at(f)) << f;
    ExpectOthersUnchanged(after, group, when + ", rerun", &start_tree);
    EXPECT_EQ(kept_files(after), kept_files(start_tree));
    for (const auto& [name, bytes] : after)
      if (OwnFiles(group).count(name)) {
        EXPECT_EQ(ref_tree.count(name), 1u) << name << " left after the rerun";
      }
    if (HasFatalFailure()) return;
  }
  std::string trace;
  for (const auto& [k, v] : seen) trace += k + ": " + std::to_string(v) + "  ";
  std::printf("restore: %zu changes; %s\n", ops.size(), trace.c_str());
  EXPECT_GT(seen["adjusted table"], 0);
  EXPECT_GT(seen["kept table"], 0);
}

// ---------------------------------------------------------------- what the user is told

// A build that died leaves its marker beside a cut-off index; the next
// start removes that index and tells the user to build it again.
TEST_F(AppTest, InterruptedIndexBuildIsCleanedUpAndReported) {
  MakeGroupTable("3", 4);
  std::string dbf = ReadFileBytes(At("FAKTURA.DBF"));
  WriteFileBytes(At("FAKTURA.CDX"), std::string(700, '\0'));
  std::string failed;
  ASSERT_TRUE(app::WriteIndexBuildMarker(Dir(), "3", &failed)) << failed;
  ASSERT_TRUE(Exists("FAKTURA.IAB"));
  EXPECT_TRUE(app::RecoverReplacements(st_));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "ACHTUNG | Ein unterbrochener Index-Aufbau der Datei < FAKTURA.DBF > wurde bereinigt "
                         "!\r\nDer unvollständige Index FAKTURA.CDX wurde gelöscht, bitte den Index neu aufbauen !"}));
  EXPECT_FALSE(Exists("FAKTURA.CDX"));
  EXPECT_FALSE(Exists("FAKTURA.IAB"));
  EXPECT_EQ(ReadFileBytes(At("FAKTURA.DBF")), dbf);
  // The table opens again, without an index.
  EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", At("FAKTURA.DBF"), "", true, true));
  DBCLOSEALL();
  tk_.ClearRecords();
  EXPECT_TRUE(app::RecoverReplacements(st_));
  EXPECT_TRUE(tk_.boxes().empty());

  // An index that cannot be deleted keeps its marker and stops the next action.
  WriteFileBytes(At("FAKTURA.CDX"), std::string(700, '\0'));
  ASSERT_TRUE(app::WriteIndexBuildMarker(Dir(), "3", &failed)) << failed;
  env_.FailAlwaysFor(platform::FaultOp::kDelete, "FAKTURA.CDX", platform::oserr::kAccessDenied);
  EXPECT_FALSE(app::RecoverReplacements(st_));
  env_.Clear();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "FEHLER | Ein unterbrochener Index-Aufbau der Datei < FAKTURA.DBF > konnte nicht bereinigt "
                         "werden !\r\nBitte FAKTURA.CDX und FAKTURA.IAB im Datenverzeichnis prüfen !"}));
  EXPECT_TRUE(Exists("FAKTURA.IAB"));
}

// The builder writes its marker before it touches the old index, and
// removes it when the tags are written; without the marker it builds
// nothing and the old index stays.
TEST_F(AppTest, IndexBuildMarkerLivesOnlyDuringTheBuild) {
  MakeGroupTable("3", 4);
  WriteFileBytes(At("FAKTURA.CDX"), "old index");
  env_.FailAlwaysFor(platform::FaultOp::kCreate, "FAKTURA.IAB", platform::oserr::kAccessDenied);
  EXPECT_FALSE(app::NEU_IND(st_, 3, nullptr, nullptr));
  env_.Clear();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "ACHTUNG | Die Datei : FAKTURA.CDX kann nicht neu aufgebaut werden !\r\n( Anlegen von "
                         "FAKTURA.IAB (Fehler 5) )\r\nDer Index wurde nicht aufgebaut !"}));
  EXPECT_EQ(ReadFileBytes(At("FAKTURA.CDX")), "old index");
  EXPECT_FALSE(Exists("FAKTURA.IAB"));
  DBCLOSEALL();
  tk_.ClearRecords();
  CloseReports(1);
  EXPECT_TRUE(app::NEU_IND(st_, 3, nullptr, nullptr));
  EXPECT_FALSE(Exists("FAKTURA.IAB"));
  EXPECT_NE(ReadFileBytes(platform::ResolveCaseInsensitive(At("FAKTURA.CDX"))), "old index");
  DBCLOSEALL();
}

const Action kActions[] = {
    {"AdjustFaktura", Kind::kAdjust, "3"},
    {"ConvertProdukt", Kind::kConvert, "1"},
    {"ReindexFaktura", Kind::kReindex, "3"},
    {"AdjustZektragWithBackupCopy", Kind::kAdjust, "10"},
};

INSTANTIATE_TEST_SUITE_P(Actions, CrashKillTest, ::testing::ValuesIn(kActions),
                         [](const ::testing::TestParamInfo<Action>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dbs::test
