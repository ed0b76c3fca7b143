// Helpers of the fault sweeps: an operation on real files is run once to
// count its file calls, then again for every call of every kind with exactly
// that call failing. Each faulty run happens in a forked child, so that a run
// that ends the program ends a real process the way the program ends
// (static destructors, open files closed by the system); the parent then
// looks at the files with the real environment: tables and memos, the memo
// file's free space, and the index files through the structural check.
// Each sweep prints a summary line; DBS_SWEEP_VERBOSE=1 prints every run.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/memo/fpt_area.h"
#include "engine/memo/free_space.h"
#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_format.h"
#include "engine/memo/memo_ref.h"
#include "engine/workarea/api.h"
#include "platform/fault_env.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace dbs::test::sweep {

using platform::FaultOp;

// The kinds of calls that change files or guard changes.
inline const std::vector<FaultOp>& SweptOps() {
  static const std::vector<FaultOp> ops = {FaultOp::kWrite, FaultOp::kSync,      FaultOp::kRename,
                                           FaultOp::kLock,  FaultOp::kUnlock,    FaultOp::kTruncate,
                                           FaultOp::kCreate, FaultOp::kDelete};
  return ops;
}


// The system error each kind of call fails with: a full disk for writes, a
// lock held elsewhere for locks, a refusal for the rest.
inline int FaultCode(FaultOp op) {
  switch (op) {
    case FaultOp::kWrite:
    case FaultOp::kTruncate: return platform::oserr::kDiskFull;
    case FaultOp::kSync: return platform::oserr::kWriteFault;
    case FaultOp::kLock:
    case FaultOp::kUnlock: return platform::oserr::kLockViolation;
    default: return platform::oserr::kAccessDenied;
  }
}

// ---------------------------------------------------------------- directory images

// Every file below a directory (relative name -> bytes).
using DirImage = std::map<std::string, std::string>;

inline DirImage TakeImage(const std::string& dir) {
  DirImage img;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    img[std::filesystem::relative(e.path(), dir).string()] = ReadFileBytes(e.path().string());
  }
  return img;
}

// Empties `dir` and writes the image into it.
inline void PutImage(const std::string& dir, const DirImage& img) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
  for (const auto& [name, bytes] : img) {
    std::filesystem::path p = std::filesystem::path(dir) / name;
    std::filesystem::create_directories(p.parent_path());
    WriteFileBytes(p.string(), bytes);
  }
}

// ---------------------------------------------------------------- runs under a fault

// How a run ended.
enum class Ending {
  kDone,            // the operation reported success and no error was raised
  kDoneWithErrors,  // it reported success, but errors were raised (and answered default)
  kFailed,          // it reported failure
  kEndedByHandler,  // an error that cannot fail quietly ended the program
  kEndedByIndex,    // an unrecoverable index failure ended the program
  kCrashed,         // anything else (a signal, an escaped exception)
};

inline std::string EndingName(Ending e) {
  switch (e) {
    case Ending::kDone: return "done";
    case Ending::kDoneWithErrors: return "done with errors";
    case Ending::kFailed: return "failed";
    case Ending::kEndedByHandler: return "ended by error";
    case Ending::kEndedByIndex: return "ended by index failure";
    case Ending::kCrashed: return "crashed";
  }
  return "?";
}

// What the program's error handler does when the user answers default: the
// failing step fails where the record allows it; otherwise the program
// closes its tables (errors while closing fail quietly) and ends.
class ProgramLikeHandler final : public ErrorHandler {
 public:
  ErrorAnswer Handle(const ErrorRecord& e) override {
    ++count;
    if (e.can_default) return ErrorAnswer::Default();
    EndProgram();
  }
  [[noreturn]] static void EndProgram() {
    static Quiet quiet;
    SetErrorHandler(&quiet);
    GetSettings().quitting = true;
    DBCLOSEALL();
    platform::TerminateProgram(1);
  }
  int count = 0;

 private:
  struct Quiet final : ErrorHandler {
    ErrorAnswer Handle(const ErrorRecord&) override { return ErrorAnswer::Default(); }
  };
};

namespace detail {
inline uint32_t& FatalNumber() {
  static uint32_t n = 0;
  return n;
}
// Exit codes of their own, so that a child ended by a sanitizer report or
// by an escaping exception never passes for one of the endings.
constexpr int kExitDone = 70;
constexpr int kExitByHandler = 71;
constexpr int kExitByIndex = 72;
constexpr int kExitDoneWithErrors = 74;
constexpr int kExitFailed = 75;
}  // namespace detail

// The child's side of a faulty run: a fault environment failing the n-th
// call of `kind`, the program-like handler (unless `own_handler`: the
// operation installs the program's own), the end of the program as a real
// exit. Returns the exit code.
inline int RunFaultyHere(const std::function<bool()>& op, FaultOp kind, int n, bool own_handler) {
  platform::FaultEnv env(platform::SystemEnv());
  platform::Env::SetDefault(&env);
  env.FailNth(kind, n, FaultCode(kind));
  cdx::SetUnrecoverableHook(
      [](const cdx::UnrecoverableError& e) {
        detail::FatalNumber() = e.number;
        if (std::getenv("DBS_SWEEP_VERBOSE")) std::fprintf(stderr, "unrecoverable %u: %s\n", e.number, e.text.c_str());
      });
  platform::SetTerminateHook([](int) {
    std::fflush(nullptr);
    std::exit(detail::FatalNumber() ? detail::kExitByIndex : detail::kExitByHandler);
  });
  static ProgramLikeHandler handler;
  if (!own_handler) SetErrorHandler(&handler);
  bool ok = op();
  DBCLOSEALL();
  if (!ok) return detail::kExitFailed;
  return handler.count > 0 ? detail::kExitDoneWithErrors : detail::kExitDone;
}

struct RunResult {
  Ending ending = Ending::kCrashed;
  std::string detail;  // the child's ending as the system tells it
};

inline RunResult RunWithFault(const std::function<bool()>& op, FaultOp kind, int n, bool own_handler = false) {
  ChildResult c = RunInChild([&] { return RunFaultyHere(op, kind, n, own_handler); });
  RunResult r;
  r.detail = c.Describe();
  if (!c.exited) return r;
  switch (c.exit_code) {
    case detail::kExitDone: r.ending = Ending::kDone; break;
    case detail::kExitDoneWithErrors: r.ending = Ending::kDoneWithErrors; break;
    case detail::kExitFailed: r.ending = Ending::kFailed; break;
    case detail::kExitByHandler: r.ending = Ending::kEndedByHandler; break;
    case detail::kExitByIndex: r.ending = Ending::kEndedByIndex; break;
    default: break;
  }
  return r;
}

// Counts the calls of each kind that `op` makes (no fault injected, in this
// process, under the current error handler).
inline std::map<FaultOp, int> CountCalls(const std::function<bool()>& op, bool* ok) {
  platform::FaultEnv env(platform::Env::Default());
  std::map<FaultOp, int> counts;
  {
    platform::ScopedDefaultEnv use(&env);
    *ok = op();
    DBCLOSEALL();
  }
  for (FaultOp k : SweptOps()) counts[k] = env.Count(k);
  return counts;
}

// ---------------------------------------------------------------- tables and memos

struct Row {
  bool deleted = false;
  std::map<std::string, Value> fields;
  bool operator==(const Row& o) const { return deleted == o.deleted && fields == o.fields; }
};
using Rows = std::vector<Row>;

inline std::string Show(const Value& v) {
  std::string s;
  if (v.IsChar()) {
    s = "\"" + v.str() + "\"";
  } else if (v.IsNumber()) {
    s = StrOf(v);
  } else if (v.IsDate()) {
    s = "d" + std::to_string(v.julian());
  } else if (v.IsLogical()) {
    s = v.logical() ? ".T." : ".F.";
  } else {
    s = std::string(1, v.Letter());
  }
  for (char& ch : s)
    if (ch == '\r' || ch == '\n') ch = '|';
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

inline std::string ShowRow(const Row& r) {
  std::ostringstream o;
  o << (r.deleted ? "*" : "");
  for (const auto& [k, v] : r.fields) o << " " << k << "=" << Show(v);
  return o.str();
}

// The records that are neither as before nor as after, with both versions.
inline std::string Diff(const Rows& now, const Rows& before, const Rows& after) {
  std::ostringstream o;
  o << now.size() << " records (before " << before.size() << ", after " << after.size() << ")\n";
  for (size_t i = 0; i < now.size(); ++i) {
    bool b = i < before.size() && now[i] == before[i];
    bool a = i < after.size() && now[i] == after[i];
    if (a || b) continue;
    o << "  #" << i + 1 << " now:   " << ShowRow(now[i]) << "\n";
    if (i < before.size()) o << "  #" << i + 1 << " before:" << ShowRow(before[i]) << "\n";
    if (i < after.size()) o << "  #" << i + 1 << " after: " << ShowRow(after[i]) << "\n";
  }
  return o.str();
}

// Every record of a table, memos included, read without its index. Errors
// raised while reading are counted in *errors.
inline Rows ReadRows(const std::string& path, const std::string& driver, int* errors) {
  struct Counting final : ErrorHandler {
    ErrorAnswer Handle(const ErrorRecord&) override {
      ++n;
      return ErrorAnswer::Default();
    }
    int n = 0;
  } counting;
  ErrorHandler* prev = SetErrorHandler(&counting);
  Rows out;
  int saved = SELECT();
  bool auto_open = GetSettings().auto_open;
  GetSettings().auto_open = false;
  bool ok = DBUSEAREA(true, driver, path, "", true, true);
  GetSettings().auto_open = auto_open;
  if (ok) {
    for (DBGOTO(Value::Integer(1)); !DBEOF(); DBSKIP()) {
      Row r;
      r.deleted = DELETED();
      for (int i = 1; i <= FCOUNT(); ++i) r.fields[FIELDNAME(i)] = FIELDGET(i);
      out.push_back(std::move(r));
    }
    DBCLOSEAREA();
  } else {
    ++counting.n;
  }
  DBSELECTAREA(saved);
  SetErrorHandler(prev);
  *errors = counting.n;
  return out;
}

// The values of a blank record (the one past the end of the table).
inline Row BlankRow(const std::string& path, const std::string& driver) {
  Row r;
  int saved = SELECT();
  bool auto_open = GetSettings().auto_open;
  GetSettings().auto_open = false;
  bool ok = DBUSEAREA(true, driver, path, "", true, true);
  GetSettings().auto_open = auto_open;
  if (ok) {
    DBGOTO(Value::Integer(RECCOUNT() + 1));
    for (int i = 1; i <= FCOUNT(); ++i) r.fields[FIELDNAME(i)] = FIELDGET(i);
    DBCLOSEAREA();
  }
  DBSELECTAREA(saved);
  return r;
}

// Whether every field of every record holds its value from before or from
// after the operation (a record the operation added was blank before), and
// the number of records is one of the two. A mix is what a change looks
// like when a part of it failed with an error that was reported.
// `empty_added_ok`: the program ended, possibly between an append (which
// writes the new record blank in a shared table) and the write of its values.
inline bool FieldwiseOldOrNew(const Rows& now, const Rows& before, const Rows& after, const Row& blank,
                              bool empty_added_ok, std::string* why) {
  if (now.size() != before.size() && now.size() != after.size()) {
    *why = std::to_string(now.size()) + " records";
    return false;
  }
  for (size_t i = 0; i < now.size(); ++i) {
    const Row& b = i < before.size() ? before[i] : blank;
    const Row* a = i < after.size() ? &after[i] : nullptr;
    if (i >= before.size() && now[i] == blank && !empty_added_ok) {
      // An append that failed must leave no blank record behind.
      *why = "record " + std::to_string(i + 1) + " is an empty record";
      return false;
    }
    if (now[i].deleted != b.deleted && (!a || now[i].deleted != a->deleted)) {
      *why = "record " + std::to_string(i + 1) + ": deletion flag";
      return false;
    }
    for (const auto& [name, v] : now[i].fields) {
      auto bi = b.fields.find(name);
      bool old_value = bi != b.fields.end() && bi->second == v;
      bool new_value = a && a->fields.count(name) && a->fields.at(name) == v;
      if (!old_value && !new_value) {
        *why = "record " + std::to_string(i + 1) + " field " + name + " = " + Show(v);
        return false;
      }
    }
  }
  return true;
}

// Problems of a memo file's space as the records use it: a memo referred to
// by a record that lies in free space, in a free-list page, beyond the next
// free block or across another memo. Such a memo is lost at the next write.
inline std::vector<std::string> MemoSpaceProblems(const std::string& path, const std::string& driver) {
  std::vector<std::string> problems;
  int saved = SELECT();
  bool auto_open = GetSettings().auto_open;
  GetSettings().auto_open = false;
  bool ok = DBUSEAREA(true, driver, path, "", true, true);
  GetSettings().auto_open = auto_open;
  if (!ok) return {"the table cannot be opened"};
  auto* area = dynamic_cast<FptArea*>(CurrentWorkArea());
  memo::MemoFile* mf = area && area->memo_open() ? &area->memo_file() : nullptr;
  if (mf) {
    memo::FreeSpace fs(nullptr, mf->type(), mf->version(), mf->block_size());
    memo::MemoFault f = mf->ReadFreeSpace(&fs);
    if (!f.ok()) problems.push_back("the free list cannot be read");
    const uint64_t bs = mf->block_size();
    struct Run {
      uint64_t first, blocks;
      std::string what;
    };
    std::vector<Run> live;
    uint32_t count = RECCOUNT();
    for (uint32_t rec = 1; rec <= count && f.ok(); ++rec) {
      area->GoTo(rec);
      const uint8_t* buf = area->RecordBuffer();
      if (!buf) continue;
      for (int pos = 1; pos <= area->FieldCount(); ++pos) {
        const FieldDef& fd = area->Field(pos);
        if (fd.type != 'M') continue;
        memo::MemoRef ref;
        if (memo::DecodeRef(buf + fd.offset, fd.len, false, &ref) != memo::RefState::kValid || ref.empty()) continue;
        uint64_t bytes = 0;
        if (mf->type() == MemoType::kFpt) {
          uint8_t bh[8];
          if (!mf->file()->ReadExact(ref.block * bs, bh, 8).ok()) {
            problems.push_back("record " + std::to_string(rec) + ": memo block header cannot be read");
            continue;
          }
          bytes = uint64_t{memo::GetBe32(bh + 4)} + 8;
        } else {
          uint32_t len = 0;
          mf->Length(ref, &len);
          bytes = uint64_t{len} + 1;
        }
        live.push_back({ref.block, (bytes + bs - 1) / bs,
                        "memo of record " + std::to_string(rec) + " " + fd.name});
      }
    }
    std::vector<Run> taken;
    for (const memo::FreeRun& r : fs.runs()) taken.push_back({r.first, r.blocks, "a free run"});
    if (fs.kind() == memo::FreeSpace::Kind::kPageList) {
      for (uint32_t off : {fs.directory_offset(), fs.reverse_offset()})
        if (off != 0) taken.push_back({off / bs, fs.PageBlocks(), "a free-list page"});
    }
    for (size_t i = 0; i < live.size(); ++i) {
      const Run& a = live[i];
      if (mf->type() != MemoType::kDbt && a.first + a.blocks > fs.next_free())
        problems.push_back(a.what + " runs beyond the next free block");
      for (const Run& b : taken)
        if (a.first < b.first + b.blocks && b.first < a.first + a.blocks) problems.push_back(a.what + " lies in " + b.what);
      for (size_t j = i + 1; j < live.size(); ++j) {
        const Run& b = live[j];
        if (a.first < b.first + b.blocks && b.first < a.first + a.blocks) problems.push_back(a.what + " overlaps " + b.what);
      }
    }
  }
  DBCLOSEAREA();
  DBSELECTAREA(saved);
  return problems;
}

// ---------------------------------------------------------------- index files

struct IndexCheck {
  enum class State { kOk, kDamaged, kUnloadable, kMissing } state = State::kMissing;
  std::string text;  // findings and tag summaries
  bool ok() const { return state == State::kOk; }
};

inline std::string StateName(IndexCheck::State s) {
  switch (s) {
    case IndexCheck::State::kOk: return "ok";
    case IndexCheck::State::kDamaged: return "damaged";
    case IndexCheck::State::kUnloadable: return "cannot be loaded";
    case IndexCheck::State::kMissing: return "missing";
  }
  return "?";
}

// The structural check of a bag of `table`, every key against its record,
// as the maintenance tool's verify command runs it. It runs in a child: a
// bag damaged badly enough may end the program while it loads.
inline IndexCheck CheckIndex(const std::string& table, const std::string& bag_name, bool fresh_build = false) {
  IndexCheck out;
  // The letter case of the file name does not matter.
  const std::string bag_file = platform::SystemEnv()->Resolve(bag_name);
  if (!FileExists(bag_file)) return out;
  std::string report = bag_file + ".check";
  ChildResult c = RunInChild([&]() -> int {
    std::string text;
    int code = 0;
    cdx::SetUnrecoverableHook([&](const cdx::UnrecoverableError& e) {
      text += "unrecoverable " + std::to_string(e.number) + ": " + e.text + "\n";
    });
    platform::SetTerminateHook([&](int) {
      WriteFileBytes(report, text);
      std::_Exit(2);
    });
    struct Quiet final : ErrorHandler {
      ErrorAnswer Handle(const ErrorRecord& e) override {
        if (e.can_default) return ErrorAnswer::Default();
        platform::TerminateProgram(1);
      }
    } quiet;
    SetErrorHandler(&quiet);
    GetSettings().auto_open = false;
    if (!DBUSEAREA(true, "DBFCDX", table, "", true, true)) {
      WriteFileBytes(report, "the table cannot be opened\n");
      return 3;
    }
    auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
    if (!area || !area->OrderListAdd(bag_file) || area->bags().empty()) {
      WriteFileBytes(report, "the bag cannot be loaded\n");
      return 2;
    }
    cdx::RecordKeys rk = area->RecordKeySource();
    cdx::VerifyOptions opts;
    opts.fresh_build = fresh_build;
    std::vector<cdx::TagSummary> sums;
    cdx::Bag& bag = *area->bags()[0].bag;
    bag.LockRead();
    std::vector<cdx::Finding> findings = cdx::VerifyBag(bag, &rk, opts, &sums);
    bag.UnlockRead();
    for (const cdx::Finding& f : findings) text += cdx::FormatFinding(f) + "\n";
    for (const cdx::TagSummary& s : sums)
      text += "tag " + s.name + ": " + std::to_string(s.keys) + " keys, " + std::to_string(s.pages) + " pages\n";
    code = cdx::AnyDamage(findings) ? 1 : 0;
    WriteFileBytes(report, text);
    return code;
  });
  out.text = FileExists(report) ? ReadFileBytes(report) : std::string();
  ::unlink(report.c_str());
  if (c.exited && c.exit_code == 0) {
    out.state = IndexCheck::State::kOk;
  } else if (c.exited && c.exit_code == 1) {
    out.state = IndexCheck::State::kDamaged;
  } else {
    out.state = IndexCheck::State::kUnloadable;
    out.text += "(" + c.Describe() + ")";
  }
  return out;
}

// Number of keys per tag as the check reports them ("tag NAME: n keys").
inline std::map<std::string, int> KeyCounts(const std::string& check_text) {
  std::map<std::string, int> out;
  std::istringstream in(check_text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("tag ", 0) != 0) continue;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    out[line.substr(4, colon - 4)] = std::atoi(line.c_str() + colon + 2);
  }
  return out;
}

// Number of pages per tag as the check reports them.
inline std::map<std::string, int> PageCounts(const std::string& check_text) {
  std::map<std::string, int> out;
  std::istringstream in(check_text);
  std::string line;
  while (std::getline(in, line)) {
    size_t comma = line.find(" keys, ");
    if (line.rfind("tag ", 0) != 0 || comma == std::string::npos) continue;
    out[line.substr(4, line.find(": ") - 4)] = std::atoi(line.c_str() + comma + 7);
  }
  return out;
}

// Runs the real maintenance tool's verify command on a table; the exit code.
inline int DbtoolVerify(const std::string& table, std::string* output) {
  std::string cmd = std::string(DBS_DBTOOL) + " verify '" + table + "' 2>&1";
  output->clear();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// ---------------------------------------------------------------- tallies

// What a sweep saw, for its summary line.
struct Tally {
  std::map<FaultOp, int> injected;
  std::map<std::string, int> counts;
  void Note(const std::string& what) { ++counts[what]; }
  int Total() const {
    int t = 0;
    for (const auto& [k, n] : injected) t += n;
    return t;
  }
  std::string Summary(const std::string& name) const {
    std::ostringstream o;
    o << name << ": " << Total() << " faults injected (";
    bool first = true;
    for (const auto& [k, n] : injected) {
      if (n == 0) continue;
      o << (first ? "" : ", ") << n << " " << platform::FaultOpName(k);
      first = false;
    }
    o << ")";
    for (const auto& [what, n] : counts) o << "; " << what << ": " << n;
    return o.str();
  }
};

// ---------------------------------------------------------------- small tables

struct TagSpec {
  std::string name;
  std::string key;
  std::string for_text;
  bool descending = false;
};

// Creates the tags in `bag` ("" for the structural bag) of `table`, opened
// exclusively. False (with a test failure) when one cannot be created.
inline bool CreateTags(const std::string& table, const std::string& bag, const std::vector<TagSpec>& tags) {
  int saved = SELECT();
  bool ok = DBUSEAREA(true, "DBFCDX", table, "", false);
  bool opened = ok;
  EXPECT_TRUE(ok) << table;
  for (const TagSpec& t : tags) {
    if (!ok) break;
    if (t.descending || !t.for_text.empty()) {
      OrderCondition c;
      c.descending = t.descending;
      c.for_text = t.for_text;
      ORDCONDSET(c);
    }
    ok = ORDCREATE(bag, t.name, t.key);
    EXPECT_TRUE(ok) << t.name;
  }
  if (opened) DBCLOSEAREA();
  DBSELECTAREA(saved);
  return ok;
}

// Builds a bag again from nothing, as an index rebuild does: the file is
// deleted and every tag created anew.
inline bool RebuildBag(const std::string& table, const std::string& bag_file, const std::string& bag,
                       const std::vector<TagSpec>& tags) {
  ::unlink(platform::SystemEnv()->Resolve(bag_file).c_str());
  return CreateTags(table, bag, tags);
}

// Creates a table through `driver` with `records` records, `value` giving
// each field's value.
inline bool MakeTable(const std::string& path, const std::string& driver, const std::vector<FieldSpec>& fields,
                      int records, const std::function<Value(const FieldSpec&, int)>& value) {
  if (!DBCREATE(path, fields, driver)) return false;
  int saved = SELECT();
  bool ok = DBUSEAREA(true, driver, path, "", false);
  bool opened = ok;
  for (int r = 1; ok && r <= records; ++r) {
    ok = DBAPPEND();
    for (size_t i = 0; ok && i < fields.size(); ++i) FIELDPUT(static_cast<int>(i) + 1, value(fields[i], r));
  }
  if (opened) DBCLOSEAREA();
  DBSELECTAREA(saved);
  return ok;
}

// The customer table of the sweeps: a number, a name, a town, a date, a
// logical field and a memo; tags on the name, on the town for active
// customers only (a FOR condition) and on the number, descending.
inline const std::vector<FieldSpec> kFields = {
    {"NR", "N", 6, 0}, {"NAME", "C", 20, 0}, {"ORT", "C", 12, 0}, {"DATUM", "D", 8, 0}, {"AKTIV", "L", 1, 0},
    {"NOTIZ", "M", 10, 0}};

inline const std::vector<TagSpec> kTags = {
    {"NAME", "UPPER(NAME)", "", false}, {"ORTAKTIV", "ORT", "AKTIV", false}, {"NRAB", "NR", "", true}};

inline Value CustomerValue(const FieldSpec& f, int rec) {
  static const char* kOrte[] = {"Bonn", "Aachen", "Essen", "Kiel", "Trier"};
  if (f.name == "NR") return Value::Number(rec, 6, 0);
  if (f.name == "NAME") {
    // Names in another order than the records, so that keys land all over
    // the tree, and differing in their first bytes, so that leaves fill.
    std::string n = std::to_string((rec * 37) % 1000);
    return Value::Char(std::string(3 - n.size(), '0') + n + " Kunde");
  }
  if (f.name == "ORT") return Value::Char(kOrte[rec % 5]);
  if (f.name == "DATUM") return Value::Date(JulianFromYmd(2020, 1 + rec % 12, 1 + rec % 28));
  if (f.name == "AKTIV") return Value::Logical(rec % 3 != 0);
  return Value::Char("Notiz zu Kunde " + std::to_string(rec) + "\r\n" + std::string(60, 'a' + rec % 26));
}

// ---------------------------------------------------------------- the sweep

// One faulty run.
struct Case {
  FaultOp kind = FaultOp::kWrite;
  int n = 0;
  RunResult run;
  std::string Name() const {
    return std::string(platform::FaultOpName(kind)) + " #" + std::to_string(n) + " failed, run " +
           EndingName(run.ending) + " (" + run.detail + ")";
  }
};

class SweepTest : public EngineTest {
 protected:
  // Runs `op` once in this process to count its calls (it must succeed
  // there), then once per call of every swept kind with that call failing,
  // each time on a fresh copy of `fixture` in the test's directory, and
  // calls `check` after each faulty run. `own_handler`: the operation
  // installs the program's error handler itself.
  void Sweep(const DirImage& fixture, const std::function<bool()>& op, const std::function<void(const Case&)>& check,
             bool own_handler = false) {
    PutImage(dir_.path(), fixture);
    bool ok = false;
    std::map<FaultOp, int> counts = CountCalls(op, &ok);
    ASSERT_TRUE(ok) << "the operation fails without any fault";
    ASSERT_EQ(errors_.count(), 0u) << "the operation raises errors without any fault";
    after_ = TakeImage(dir_.path());
    if (after_counting_) after_counting_();
    for (FaultOp kind : SweptOps()) {
      for (int n = 1; n <= counts[kind]; ++n) {
        PutImage(dir_.path(), fixture);
        Case c;
        c.kind = kind;
        c.n = n;
        c.run = RunWithFault(op, kind, n, own_handler);
        ++tally_.injected[kind];
        tally_.Note("run " + EndingName(c.run.ending));
        EXPECT_NE(c.run.ending, Ending::kCrashed) << c.Name();
        if (std::getenv("DBS_SWEEP_VERBOSE")) std::printf("[  case    ] %s\n", c.Name().c_str());
        check(c);
        ResetEngineState();
        errors_.Clear();
      }
    }
  }

  // Prints the sweep's summary and keeps it with the test's results.
  void Report(const std::string& name) {
    std::string line = tally_.Summary(name);
    std::printf("[  sweep   ] %s\n", line.c_str());
    RecordProperty("sweep", line);
    EXPECT_GT(tally_.Total(), 0);
    tally_ = Tally{};
  }

  // The files as the operation left them without a fault.
  DirImage after_;
  // Called once after the counting run (with the files in their new state).
  std::function<void()> after_counting_;
  Tally tally_;
};

}  // namespace dbs::test::sweep
