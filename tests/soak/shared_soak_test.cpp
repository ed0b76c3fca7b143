// Several processes work on one shared table with a CDX bag (unique,
// descending and FOR tags) and an FPT memo file at the same time: writers
// append records with memos, change keyed fields and memos, delete and
// recall their records and count visits on anybody's records; a reader
// checks the index and the memos while they work. Every writer keeps a
// journal of what it committed. At the end nothing is lost: every record
// holds the values and memos its journal says, every tag verifies and holds
// exactly the keys of the records its condition admits, in order.
//
// The amount of work is bounded by an operation count per writer:
// DBS_SOAK_OPS (default 500, a run of a few seconds); DBS_SOAK_WRITERS
// (default 4) and DBS_SOAK_SEED (default 1) vary the run.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "tests/support/child_process.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/leaf_reader_model.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dbtool_run.h"

namespace dbs::test {
namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

const std::vector<FieldSpec> kFields = {
    {"ID", "N", 8, 0},    {"OWNER", "N", 1, 0},  {"NAME", "C", 20, 0}, {"WERT", "N", 9, 2},
    {"DATUM", "D", 8, 0}, {"AKTIV", "L", 1, 0},  {"OFFEN", "L", 1, 0}, {"ZAEHL", "N", 6, 0},
    {"NOTIZ", "M", 10, 0}, {"TEXT", "M", 10, 0}};
enum { kId = 1, kOwner, kName, kWert, kDatum, kAktiv, kOffen, kZaehl, kNotiz, kText };

struct TagDef {
  const char* name;
  const char* key;
  bool unique;
  bool descending;
  const char* for_text;
};
const TagDef kTags[] = {
    {"ID", "ID", true, false, ""},
    {"NAME", "UPPER(NAME)+STR(ID,8)", false, false, ""},
    {"WERTAB", "WERT", false, true, ""},
    {"AKT", "NAME", false, false, "AKTIV"},
    {"DATOFF", "DTOS(DATUM)+STR(ID,8)", false, true, "OFFEN"},
};

constexpr int kInitial = 40;

// ---------------------------------------------------------------- record values

// Everything a record holds follows from its ID and the version its owner
// wrote last, so that a journal line is enough to know the whole record.
struct RecordValues {
  std::string name;
  double wert = 0;
  int32_t datum = 0;
  bool aktiv = false;
  bool offen = false;
  std::string notiz;
  std::string text;
};

std::string MemoText(std::mt19937& rng, int id, int version, char tag) {
  // Empty, short, one block and several blocks, so that freed blocks are
  // reused by memos of other sizes.
  static const size_t kLens[] = {0, 12, 60, 300, 700, 1500, 4000};
  size_t len = kLens[rng() % 7];
  if (len == 0) return "";
  std::string s = std::string(1, tag) + std::to_string(id) + ":" + std::to_string(version) + ":";
  while (s.size() < len) s += static_cast<char>('a' + rng() % 26);
  if (rng() % 3 == 0) s += "\r\n\xE4\xF6\xFC\xDF";  // line breaks and Windows-1252 letters
  return s;
}

RecordValues ValuesOf(int id, int version) {
  std::mt19937 rng(static_cast<uint32_t>(id) * 2654435761u + static_cast<uint32_t>(version) * 40503u + 17u);
  RecordValues v;
  static const char* kWords[] = {"Amsel", "Birke", "Clara", "Dorf", "Eiche", "Fluss", "Garten", "Hafen"};
  v.name = std::string(kWords[rng() % 8]) + "-" + std::to_string(id) + "-v" + std::to_string(version);
  v.wert = static_cast<double>(rng() % 1000000) / 100.0;
  v.datum = JulianFromYmd(2000 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 12),
                          1 + static_cast<int>(rng() % 28));
  v.aktiv = rng() % 2 == 0;
  v.offen = rng() % 3 != 0;
  v.notiz = MemoText(rng, id, version, 'N');
  v.text = MemoText(rng, id, version, 'T');
  return v;
}

void PutValues(int id, int owner, int version) {
  RecordValues v = ValuesOf(id, version);
  FIELDPUT(kId, Value::Number(id));
  FIELDPUT(kOwner, Value::Number(owner));
  FIELDPUT(kName, Value::Char(v.name));
  FIELDPUT(kWert, Value::Number(v.wert, 9, 2));
  FIELDPUT(kDatum, Value::Date(v.datum));
  FIELDPUT(kAktiv, Value::Logical(v.aktiv));
  FIELDPUT(kOffen, Value::Logical(v.offen));
  FIELDPUT(kNotiz, Value::Char(v.notiz));
  FIELDPUT(kText, Value::Char(v.text));
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What the current record differs in from ID `id` at `version`; empty when
// it holds exactly those values.
std::string Mismatch(int id, int version) {
  RecordValues v = ValuesOf(id, version);
  std::string why;
  if (FIELDGET(kId).number() != id) why += "ID ";
  if (Trimmed(FIELDGET(kName).str()) != v.name) why += "NAME(" + FIELDGET(kName).str() + ") ";
  if (std::abs(FIELDGET(kWert).number() - v.wert) > 0.001) why += "WERT ";
  if (FIELDGET(kDatum).julian() != v.datum) why += "DATUM ";
  if (FIELDGET(kAktiv).logical() != v.aktiv) why += "AKTIV ";
  if (FIELDGET(kOffen).logical() != v.offen) why += "OFFEN ";
  if (FIELDGET(kNotiz).str() != v.notiz) why += "NOTIZ ";
  if (FIELDGET(kText).str() != v.text) why += "TEXT ";
  return why;
}

// The version a record says it holds, from its name ("Eiche-100003-v7").
int VersionInName(const std::string& name) {
  size_t p = name.rfind("-v");
  return p == std::string::npos ? -1 : std::atoi(name.c_str() + p + 2);
}

// ---------------------------------------------------------------- the processes

// Refused append locks are answers (the writer tries again); every other
// error is noted and fails the process.
class SoakErrors final : public ErrorHandler {
 public:
  SoakErrors() { prev_ = SetErrorHandler(this); }
  ~SoakErrors() override { SetErrorHandler(prev_); }
  ErrorAnswer Handle(const ErrorRecord& e) override {
    if (e.gen_code == gen::kAppendLock && e.can_default) {
      NETERR(true);
      return ErrorAnswer::Default();
    }
    if (first.empty()) first = FormatErrorMessage(e);
    ++count;
    return ErrorAnswer::Default();
  }
  int count = 0;
  std::string first;

 private:
  ErrorHandler* prev_;
};

// Takes the lock of the current record, trying again while another process
// holds it (no waiting: the other one is working).
bool LockCurrent() {
  for (long i = 0; i < 5'000'000; ++i) {
    if (RLOCK()) return true;
    sched_yield();
  }
  return false;
}

cdx::Bag& BagOf() { return *dynamic_cast<CdxArea*>(CurrentWorkArea())->bags()[0].bag; }

// A failure inside a child: its text goes to the child's result file.
struct ChildFailure {
  std::string what;
};
[[noreturn]] void Fail(const std::string& what) { throw ChildFailure{what}; }

int Finish(const std::string& result_file, const std::string& text, int code) {
  std::ofstream(result_file) << text << "\n";
  return code;
}

// One writer: `ops` random operations on the shared table. The journal
// gets one line per committed change:
//   S recno id version deleted   the record's state as committed
//   Z n                          visits counted on any records, at the end
int Writer(const std::string& table, const std::string& journal, const std::string& result, int w, int ops,
           int seed, ChildChannel& ch) {
  SoakErrors errors;
  try {
    if (!DBUSEAREA(true, "DBFCDX", table, "", true)) Fail("cannot open the table");
    std::ofstream log(journal);
    std::mt19937 rng(static_cast<uint32_t>(seed * 1000 + w));
    struct Own {
      uint32_t recno;
      int id;
      int version;
      bool deleted;
    };
    std::vector<Own> mine;
    for (uint32_t r = 1; r <= kInitial; ++r)
      if (w <= 4 && static_cast<int>(r % 4) + 1 == w) mine.push_back({r, static_cast<int>(r), 0, false});
    int seq = 0, visits = 0;
    auto commit = [&](const Own& o) {
      DBCOMMIT();
      DBUNLOCK();
      if (errors.count) Fail("engine error: " + errors.first);
      log << "S " << o.recno << " " << o.id << " " << o.version << " " << (o.deleted ? 1 : 0) << "\n";
      log.flush();
    };
    auto seek_id = [&](const Own& o) {
      ORDSETFOCUS(OrderRef::Name("ID"));
      if (!DBSEEK(Value::Number(o.id)) || RECNO() != o.recno)
        Fail("ID " + std::to_string(o.id) + " not found at record " + std::to_string(o.recno));
      ORDSETFOCUS(OrderRef::Number(0));
    };
    ch.Send('r');
    if (ch.Receive() != 'g') Fail("no start");
    for (int step = 0; step < ops; ++step) {
      int op = static_cast<int>(rng() % 100);
      if (op < 25 || mine.empty()) {
        // Append with memos.
        int tries = 0;
        while (!DBAPPEND()) {
          NETERR(false);
          if (++tries > 1'000'000) Fail("append refused for good");
          sched_yield();
        }
        Own o{RECNO(), w * 100000 + ++seq, 1, false};
        PutValues(o.id, w, o.version);
        commit(o);
        mine.push_back(o);
        seek_id(o);
      } else if (op < 60) {
        // New values, keyed fields and memos alike.
        Own& o = mine[rng() % mine.size()];
        DBGOTO(Value::Number(o.recno));
        if (!LockCurrent()) Fail("record lock");
        ++o.version;
        PutValues(o.id, w, o.version);
        commit(o);
        seek_id(o);
      } else if (op < 70) {
        // Delete or recall.
        Own& o = mine[rng() % mine.size()];
        DBGOTO(Value::Number(o.recno));
        if (!LockCurrent()) Fail("record lock");
        if (o.deleted)
          DBRECALL();
        else
          DBDELETE();
        o.deleted = !o.deleted;
        commit(o);
      } else if (op < 90) {
        // A visit on anybody's record, counted under its lock.
        uint32_t n = RECCOUNT();
        DBGOTO(Value::Number(1 + rng() % n));
        if (!LockCurrent()) Fail("record lock");
        FIELDPUT(kZaehl, Value::Number(FIELDGET(kZaehl).number() + 1));
        DBCOMMIT();
        DBUNLOCK();
        if (errors.count) Fail("engine error: " + errors.first);
        ++visits;
      } else {
        // Read back one of our records: nobody else changes its values.
        const Own& o = mine[rng() % mine.size()];
        DBGOTO(Value::Number(o.recno));
        std::string why = Mismatch(o.id, o.version);
        if (!why.empty()) Fail("record " + std::to_string(o.recno) + " reads back wrong: " + why);
        if (DELETED() != o.deleted) Fail("record " + std::to_string(o.recno) + " deletion flag");
      }
    }
    log << "Z " << visits << "\n";
    log.flush();
    if (!log.good()) Fail("journal not written");
    DBCLOSEALL();
    if (errors.count) Fail("engine error: " + errors.first);
    return Finish(result, "ok", 0);
  } catch (const ChildFailure& f) {
    return Finish(result, "writer " + std::to_string(w) + ": " + f.what, 2);
  }
}

// Checks every record and every tag while holding the file lock, so that no
// writer is in the middle of a change: each memo belongs to its record's
// version, each tag verifies against the records. False when the file lock
// could not be had this time.
bool FullCheck(int* records_checked) {
  int tries = 0;
  while (!FLOCK()) {
    if (++tries > 20000) return false;
    sched_yield();
  }
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  cdx::Bag& bag = BagOf();
  cdx::RecordKeys rk = area->RecordKeySource();
  bag.LockRead();
  std::vector<cdx::Finding> f = cdx::VerifyBag(bag, &rk);
  bag.UnlockRead();
  std::string damage;
  for (const cdx::Finding& x : f)
    if (!x.note) damage += cdx::FormatFinding(x) + "; ";
  if (!damage.empty()) Fail("index damaged while the writers work: " + damage);
  ORDSETFOCUS(OrderRef::Number(0));
  for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
    DBGOTO(Value::Number(r));
    int id = static_cast<int>(FIELDGET(kId).number());
    int version = VersionInName(Trimmed(FIELDGET(kName).str()));
    if (id == 0) Fail("record " + std::to_string(r) + " is blank");
    std::string why = Mismatch(id, version);
    if (!why.empty()) Fail("record " + std::to_string(r) + " and its memos disagree: " + why);
    ++*records_checked;
  }
  DBUNLOCK();
  return true;
}

// The reader, until the writers are done (the file `done` exists) and once
// more after that: the structural check of the bag under the index read
// lock (pages, links, key order of every tag), a walk through every tag,
// records and their memos under record locks, and the full check whenever
// the file lock can be had.
int Reader(const std::string& table, const std::string& result, const std::string& done, ChildChannel& ch) {
  SoakErrors errors;
  try {
    if (!DBUSEAREA(true, "DBFCDX", table, "", true)) Fail("cannot open the table");
    ch.Send('r');
    if (ch.Receive() != 'g') Fail("no start");
    int full = 0, records = 0, passes = 0, locked = 0;
    std::mt19937 rng(4711);
    for (bool last = false; !last; ++passes) {
      last = FileExists(done);
      cdx::Bag& bag = BagOf();
      bag.LockRead();
      std::vector<cdx::Finding> f = cdx::VerifyBag(bag, nullptr);
      bag.UnlockRead();
      for (const cdx::Finding& x : f)
        if (!x.note) Fail("index structure damaged while the writers work: " + cdx::FormatFinding(x));
      // A walk through every tag reaches the end.
      for (const TagDef& t : kTags) {
        ORDSETFOCUS(OrderRef::Name(t.name));
        uint32_t n = 0;
        for (DBGOTOP(); !DBEOF(); DBSKIP(1))
          if (++n > 10'000'000) Fail(std::string("endless walk in ") + t.name);
      }
      // Records under their own lock: the memos belong to the version the
      // record's name tells, whatever the others write meanwhile.
      ORDSETFOCUS(OrderRef::Number(0));
      for (int i = 0; i < 20; ++i) {
        uint32_t n = RECCOUNT();
        uint32_t r = 1 + static_cast<uint32_t>(rng() % n);
        DBGOTO(Value::Number(r));
        if (!LockCurrent()) Fail("record lock");
        int id = static_cast<int>(FIELDGET(kId).number());
        std::string why = Mismatch(id, VersionInName(Trimmed(FIELDGET(kName).str())));
        DBUNLOCK();
        if (id == 0) Fail("record " + std::to_string(r) + " is blank under its lock");
        if (!why.empty()) Fail("record " + std::to_string(r) + " and its memos disagree: " + why);
        ++locked;
      }
      if (FullCheck(&records)) ++full;
      if (errors.count) Fail("engine error: " + errors.first);
    }
    DBCLOSEALL();
    if (errors.count) Fail("engine error: " + errors.first);
    return Finish(result,
                  std::to_string(passes) + " passes, " + std::to_string(locked) + " records checked under their lock, " +
                      std::to_string(full) + " full checks under the file lock (" + std::to_string(records) +
                      " records)",
                  0);
  } catch (const ChildFailure& f) {
    return Finish(result, "reader: " + f.what, 2);
  }
}

// ---------------------------------------------------------------- the test

struct Expected {
  int id = 0;
  int version = 0;
  bool deleted = false;
  int owner = 0;
};

TEST(SharedSoak, WritersAndAReaderAtOnceLoseNothing) {
  const int ops = EnvInt("DBS_SOAK_OPS", 500);
  const int writers = EnvInt("DBS_SOAK_WRITERS", 4);
  const int seed = EnvInt("DBS_SOAK_SEED", 1);
  ResetEngineState();
  TempDir dir;
  SoakErrors errors;
  const std::string table = dir.File("SOAK.DBF");

  // The table: records of every writer, the five tags.
  ASSERT_TRUE(DBCREATE(table, kFields, "DBFCDX"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
  std::map<uint32_t, Expected> expected;
  for (int r = 1; r <= kInitial; ++r) {
    ASSERT_TRUE(DBAPPEND());
    int owner = r % 4 + 1;
    PutValues(r, owner, 0);
    expected[static_cast<uint32_t>(r)] = {r, 0, false, owner};
  }
  for (const TagDef& t : kTags) {
    OrderCondition c;
    c.descending = t.descending;
    c.for_text = t.for_text;
    ASSERT_TRUE(ORDCONDSET(c));
    ASSERT_TRUE(ORDCREATE("", t.name, t.key, nullptr, t.unique)) << t.name;
  }
  DBCLOSEALL();
  ASSERT_EQ(errors.count, 0) << errors.first;

  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<ChildProcess>> procs;
  for (int w = 1; w <= writers; ++w) {
    std::string journal = dir.File("journal" + std::to_string(w) + ".txt");
    std::string result = dir.File("result" + std::to_string(w) + ".txt");
    procs.push_back(std::make_unique<ChildProcess>([=](ChildChannel& ch) {
      return Writer(table, journal, result, w, ops, seed, ch);
    }));
  }
  std::string reader_result = dir.File("result_reader.txt");
  std::string done = dir.File("writers_done");
  procs.push_back(
      std::make_unique<ChildProcess>([=](ChildChannel& ch) { return Reader(table, reader_result, done, ch); }));
  for (auto& p : procs) ASSERT_EQ(p->Receive(), 'r');
  for (auto& p : procs) p->Send('g');
  for (size_t i = 0; i < procs.size(); ++i) {
    if (i + 1 == procs.size()) WriteFileBytes(done, "");
    ChildResult r = procs[i]->Wait();
    std::string file = i + 1 < procs.size() ? dir.File("result" + std::to_string(i + 1) + ".txt") : reader_result;
    std::string text = FileExists(file) ? ReadFileBytes(file) : "(no result)";
    EXPECT_TRUE(r.ok()) << r.Describe() << ": " << text;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string reader_text = FileExists(reader_result) ? ReadFileBytes(reader_result) : "";
  std::printf("soak: %d writers x %d operations, seed %d: %.2f s; reader: %s",
              writers, ops, seed, seconds, reader_text.c_str());
  if (HasFailure()) return;

  // The journals: the last committed state of every record, and the visits.
  int visits = 0;
  for (int w = 1; w <= writers; ++w) {
    std::ifstream in(dir.File("journal" + std::to_string(w) + ".txt"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      char kind = 0;
      ls >> kind;
      if (kind == 'S') {
        uint32_t recno;
        int id, version, deleted;
        ls >> recno >> id >> version >> deleted;
        Expected& e = expected[recno];
        if (e.id != 0) {
          EXPECT_EQ(e.id, id) << "record " << recno << " claimed by two IDs";
          EXPECT_EQ(e.owner, w) << "record " << recno << " changed by writer " << w;
        }
        e = {id, version, deleted != 0, w};
      } else if (kind == 'Z') {
        int n;
        ls >> n;
        visits += n;
      }
    }
  }

  // The other program's check of the files.
  DbtoolResult v = RunDbtool({"verify", table});
  EXPECT_EQ(v.code, 0) << v.out << v.err;
  EXPECT_NE(v.out.find("result: OK"), std::string::npos) << v.out;

  // Every record with its journal's values, memos and deletion flag.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", true, true));
  ASSERT_EQ(RECCOUNT(), expected.size()) << "records appended but not journalled, or journalled but lost";
  ORDSETFOCUS(OrderRef::Number(0));
  int zaehl = 0;
  for (const auto& [recno, e] : expected) {
    ASSERT_TRUE(DBGOTO(Value::Number(recno)));
    std::string why = Mismatch(e.id, e.version);
    EXPECT_EQ(why, "") << "record " << recno << " ID " << e.id << " version " << e.version;
    EXPECT_EQ(DELETED(), e.deleted) << "record " << recno;
    EXPECT_EQ(FIELDGET(kOwner).number(), e.owner) << "record " << recno;
    zaehl += static_cast<int>(FIELDGET(kZaehl).number());
  }
  EXPECT_EQ(zaehl, visits) << "a visit counted under a record lock was lost";

  // Each tag holds exactly the records its condition admits, in key order.
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  ASSERT_NE(area, nullptr);
  for (const TagDef& t : kTags) {
    SCOPED_TRACE(t.name);
    // The records in the tag's order, as a program walks them.
    std::vector<uint32_t> entries;
    ORDSETFOCUS(OrderRef::Name(t.name));
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) entries.push_back(RECNO());
    std::set<uint32_t> want, got;
    for (const auto& [recno, e] : expected) {
      RecordValues rv = ValuesOf(e.id, e.version);
      bool admitted = std::string(t.for_text) == "AKTIV" ? rv.aktiv : std::string(t.for_text) == "OFFEN" ? rv.offen : true;
      if (admitted) want.insert(recno);
    }
    for (uint32_t recno : entries) EXPECT_TRUE(got.insert(recno).second) << "record " << recno << " twice";
    EXPECT_EQ(got, want);
    // The order, from the records' own values.
    auto key_of = [&](uint32_t recno) {
      const Expected& e = expected.at(recno);
      RecordValues rv = ValuesOf(e.id, e.version);
      char buf[32];
      std::string name = rv.name + std::string(20 - rv.name.size(), ' ');
      std::snprintf(buf, sizeof buf, "%8d", e.id);
      if (std::string(t.name) == "ID") return std::string(buf);
      if (std::string(t.name) == "NAME") {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name + buf;
      }
      if (std::string(t.name) == "WERTAB") {
        std::snprintf(buf, sizeof buf, "%012.2f", rv.wert);
        return std::string(buf);
      }
      if (std::string(t.name) == "AKT") return name;
      return Dtos(rv.datum) + buf;
    };
    for (size_t i = 1; i < entries.size(); ++i) {
      std::string a = key_of(entries[i - 1]), b = key_of(entries[i]);
      if (t.descending) {
        EXPECT_GE(a, b) << "records " << entries[i - 1] << ", " << entries[i];
      } else {
        EXPECT_LE(a, b) << "records " << entries[i - 1] << ", " << entries[i];
      }
    }
  }
  std::vector<cdx::Finding> f;
  {
    cdx::RecordKeys rk = area->RecordKeySource();
    BagOf().LockRead();
    f = cdx::VerifyBag(BagOf(), &rk);
    BagOf().UnlockRead();
  }
  for (const cdx::Finding& x : f) EXPECT_TRUE(x.note) << cdx::FormatFinding(x);
  // Every leaf the writers left reads the same through a reader that keeps
  // no fill bytes.
  for (const cdx::Finding& x : PredecessorReaderFindings(BagOf())) ADD_FAILURE() << cdx::FormatFinding(x);
  DBCLOSEALL();
  EXPECT_EQ(errors.count, 0) << errors.first;
  ResetEngineState();
}

}  // namespace
}  // namespace dbs::test
