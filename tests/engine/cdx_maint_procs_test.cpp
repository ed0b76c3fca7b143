// Four real processes change one shared table with CDX tags at the same
// time, under record locks: afterwards the index is sound (dbtool verify),
// no record and no key is lost, and each process saw the others' changes
// through the version counter and found their keys, never stale pages.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "engine/cdx/cdx_area.h"
#include "engine/core/settings.h"
#include "tests/engine/cdx_maint_util.h"
#include "tests/support/child_process.h"
#include "tests/tools/dbtool_run.h"

namespace dbs {
namespace {

using namespace cdx::testing;

// Record r belongs to writer r % kWriters + 1 (OWNER, set when the parent builds the table), and
// only that writer renames it. For example, record 6 gives 6 % 4 = 2, so writer 3 owns it.
constexpr int kWriters = 4;
constexpr int kInitial = 200;
constexpr int kSteps = 1500;
// Each round hands one append to every writer in turn. Its ID is 900000 + round*10 + writer, so
// round 2 of writer 3 appends ID 900023.
constexpr int kRounds = 2;

const std::vector<FieldSpec> kFields = {{"ID", "N", 7, 0},     {"OWNER", "N", 1, 0}, {"NAME", "C", 20, 0},
                                        {"WERT", "N", 10, 0},  {"BESUCH", "N", 6, 0}, {"UPD", "N", 6, 0},
                                        {"AKTIV", "L", 1, 0}};
// Field numbers are 1-based in kFields order, so kId is 1 and kAktiv is 7.
enum { kId = 1, kOwner, kName, kWert, kBesuch, kUpd, kAktiv };

// The final walk in Writer counts entries in ID, NAME, WERT and BES only. AKT, the one tag with a
// fifth member, is left out of that count.
const std::vector<TagSpec> kTags = {{"ID", "ID", true},
                                    {"NAME", "NAME"},
                                    {"WERT", "WERT", false, true},
                                    {"BES", "STR(BESUCH,6)+STR(OWNER,1)"},
                                    {"AKT", "NAME", false, false, "AKTIV"}};

// What one writer did, written to a file for the parent.
struct WriterLog {
  // Each record number maps to one writer's data only, so the parent can merge all four logs
  // without overlap.
  std::vector<std::pair<uint32_t, int>> appended;             // recno, ID
  // Only the owner of a record changes NAME and WERT, so this is the value the record must hold at
  // the end.
  std::map<uint32_t, std::pair<std::string, int>> finals;    // recno -> NAME, WERT it wrote last
  // The parent adds these up across writers and compares the sum with the total of BESUCH over all
  // records.
  int foreign = 0;                                             // BESUCH increments on any record
  int saw = 0;                                                 // reads that found a newer version
};

// This spins on RLOCK with a yield, giving up after 200000 tries. A false result makes the writer
// exit with code 20 or 30.
bool LockCurrent() {
  for (int i = 0; i < 200000; ++i) {
    if (RLOCK()) return true;
    std::this_thread::yield();
  }
  return false;
}

// Seeks `key` in `tag`; the record reached must be `recno`.
bool SeekIs(const std::string& tag, const Value& key, uint32_t recno) {
  ORDSETFOCUS(OrderRef::Name(tag));
  return DBSEEK(key) && RECNO() == recno;
}

// Every failing check returns its own code, from 2 to 64, so the parent's ChildResult shows where
// a writer stopped. A writer returns 0 only after its log is fully written.
int Writer(const std::string& table, const std::string& log_path, int w, test::ChildChannel& ch) {
  ErrorLog errors;
  if (!DBUSEAREA(true, "DBFCDX", table, "", true)) return 2;
  cdx::Bag& bag = *CurrentCdx().bags()[0].bag;
  // The seed is fixed per writer, so runs repeat exactly but the writers differ. Writer 2, for
  // example, seeds with 15554.
  std::mt19937 rng(static_cast<uint32_t>(w * 7777));
  WriterLog log;
  std::vector<uint32_t> mine;
  // This is the ownership rule of the parent's OWNER field. Writer 1 gets 4, 8, …, 200, which is
  // 50 records.
  for (uint32_t r = 1; r <= kInitial; ++r)
    if (static_cast<int>(r % kWriters) == w - 1) mine.push_back(r);
  int seq = 0;
  // A read that finds the version changed has dropped its cached pages.
  auto checked_read = [&](const std::string& tag, const Value& key, uint32_t recno) {
    uint32_t before = bag.version();
    bool ok = SeekIs(tag, key, recno);
    if (bag.version() != before) ++log.saw;
    return ok;
  };
  auto append = [&](int id) -> int {
    if (!DBAPPEND()) return 10;
    uint32_t rec = RECNO();
    FIELDPUT(kId, Value::Number(id));
    FIELDPUT(kOwner, Value::Number(w));
    std::string name = "W" + std::to_string(w) + "-A" + std::to_string(id);
    FIELDPUT(kName, Value::Char(name));
    int wert = static_cast<int>(rng() % 100000);
    FIELDPUT(kWert, Value::Number(wert));
    FIELDPUT(kAktiv, Value::Logical(wert % 2 == 0));
    DBUNLOCK();
    mine.push_back(rec);
    log.appended.push_back({rec, id});
    log.finals[rec] = {name, wert};
    // Both tags must already lead to the new record right after the unlock.
    if (!checked_read("ID", Value::Number(id), rec)) return 11;
    if (!checked_read("NAME", Value::Char(name), rec)) return 12;
    return 0;
  };
  // The writer reports ready with 'r' and waits for 'g', so all four random phases start together.
  ch.Send('r');
  if (ch.Receive() != 'g') return 3;
  // All at once.
  for (int step = 0; step < kSteps; ++step) {
    // Values 0–2 append (30%), 3–7 rename one of this writer's own records (50%), and 8–9 bump
    // BESUCH on any record (20%).
    int op = static_cast<int>(rng() % 10);
    if (op < 3) {
      // IDs are w*100000+seq, and seq never goes past 1500. That keeps them apart from the other
      // writers, from 1..200 and from the 9000xx turn IDs.
      if (int e = append(w * 100000 + ++seq)) return e;
    } else if (op < 8) {
      // `mine` also holds this writer's appends, so fresh records get renamed too.
      uint32_t rec = mine[rng() % mine.size()];
      if (!DBGOTO(Value::Number(rec)) || !LockCurrent()) return 20;
      // The writer and step in the name make every name unique. It is at most 12 characters, which
      // fits NAME's 20.
      std::string name = "W" + std::to_string(w) + "-U" + std::to_string(step) + "-" + std::to_string(rng() % 1000);
      int wert = static_cast<int>(rng() % 100000);
      FIELDPUT(kName, Value::Char(name));
      FIELDPUT(kWert, Value::Number(wert));
      FIELDPUT(kAktiv, Value::Logical(rng() % 2 == 0));
      FIELDPUT(kUpd, Value::Number(FIELDGET(kUpd).number() + 1));
      DBUNLOCK();
      // The map keeps only the last rename of each record.
      log.finals[rec] = {name, wert};
      if (!checked_read("NAME", Value::Char(name), rec)) return 21;
    } else {
      // Any record counts here, including other writers' appends that this process already sees in
      // RECCOUNT().
      uint32_t rec = 1 + static_cast<uint32_t>(rng() % RECCOUNT());
      if (!DBGOTO(Value::Number(rec)) || !LockCurrent()) return 30;
      // This read-modify-write happens under the record lock. If it lost an increment, the
      // parent's BESUCH sum would fall short of `foreign`.
      FIELDPUT(kBesuch, Value::Number(FIELDGET(kBesuch).number() + 1));
      DBUNLOCK();
      ++log.foreign;
    }
    if (!errors.seen.empty()) return 40;
  }
  ch.Send('h');
  // Turns: each writer appends once per round and first reads the record
  // the writer before it appended, which its cached pages cannot know.
  for (int round = 1; round <= kRounds; ++round) {
    if (ch.Receive() != 't') return 50;
    // Writers form a ring. Writer 1 reads writer 4's append from the previous round, so in round 1
    // it has nothing to read; in round 2 it seeks 900014.
    int prev_w = w == 1 ? kWriters : w - 1;
    int prev_round = w == 1 ? round - 1 : round;
    if (prev_round >= 1) {
      int prev_id = 900000 + prev_round * 10 + prev_w;
      ORDSETFOCUS(OrderRef::Name("ID"));
      uint32_t before = bag.version();
      if (!DBSEEK(Value::Number(prev_id))) return 51;
      // The seek must reach exactly the predecessor's ID, not merely a nearby key.
      if (FIELDGET(kId).number() != prev_id) return 52;
      if (bag.version() != before) ++log.saw;
    }
    if (int e = append(900000 + round * 10 + w)) return e;
    ch.Send('k');
  }
  // Finally every record is in every tag, in order.
  if (ch.Receive() != 'f') return 60;
  uint32_t count = RECCOUNT();
  for (const char* tag : {"ID", "NAME", "WERT", "BES"}) {
    ORDSETFOCUS(OrderRef::Name(tag));
    uint32_t n = 0;
    // Starting at -1 lies below every ID, and the ID tag must rise strictly.
    double last_id = -1;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
      ++n;
      if (std::string(tag) == "ID") {
        if (FIELDGET(kId).number() <= last_id) return 61;
        last_id = FIELDGET(kId).number();
      }
    }
    if (n != count) return 62;
  }
  if (!errors.seen.empty()) return 63;
  DBCLOSEALL();
  // The log holds one item per line. Names contain no spaces, so the parent reads them back with
  // >>.
  std::ofstream out(log_path);
  for (const auto& [rec, id] : log.appended) out << "append " << rec << " " << id << "\n";
  for (const auto& [rec, f] : log.finals) out << "final " << rec << " " << f.first << " " << f.second << "\n";
  out << "foreign " << log.foreign << "\nsaw " << log.saw << "\n";
  return out.good() ? 0 : 64;
}

// Writer(table, log, number) in a process of its own.
DBS_CHILD_MAIN(KeyWriter) { return Writer(args[0], args[1], std::stoi(args[2]), ch); }

TEST(CdxMaintProcesses, FourWritersAtOnceLoseNothing) {
  ResetSettings();
  TempDir dir;
  FatalCatcher fatal;
  ErrorLog errors;
  const std::string table = dir.File("GETEILT.DBF");
  ASSERT_TRUE(DBCREATE(table, kFields, "DBFCDX"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
  for (int r = 1; r <= kInitial; ++r) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(kId, Value::Number(r));
    // This matches the ownership test in Writer (r % kWriters == w - 1).
    FIELDPUT(kOwner, Value::Number(r % kWriters + 1));
    FIELDPUT(kName, Value::Char("START" + std::to_string(r)));
    FIELDPUT(kWert, Value::Number(r * 37 % 1000));
    FIELDPUT(kAktiv, Value::Logical(r % 2 == 0));
  }
  // The tags are created after the 200 rows, so they index them all before any child starts.
  for (const TagSpec& t : kTags) ASSERT_TRUE(CreateTag(t)) << t.name;
  // The table is closed here so that the children open the files themselves.
  DBCLOSEALL();

  std::vector<std::unique_ptr<test::ChildProcess>> writers;
  for (int w = 1; w <= kWriters; ++w) {
    std::string log = dir.File("writer" + std::to_string(w) + ".log");
    writers.push_back(std::make_unique<test::ChildProcess>(KeyWriter, test::ChildArgs{table, log, std::to_string(w)}));
  }
  for (auto& c : writers) ASSERT_EQ(c->Receive(), 'r');
  for (auto& c : writers) c->Send('g');
  for (auto& c : writers) ASSERT_EQ(c->Receive(), 'h');
  for (int round = 1; round <= kRounds; ++round) {
    // Only one writer gets 't' at a time, and the next waits for its 'k'. So each append is
    // finished before the successor seeks it.
    for (auto& c : writers) {
      c->Send('t');
      ASSERT_EQ(c->Receive(), 'k');
    }
  }
  for (auto& c : writers) c->Send('f');
  for (auto& c : writers) {
    // Any writer that exits nonzero fails the test, and Describe shows its exit.
    test::ChildResult r = c->Wait();
    ASSERT_TRUE(r.ok()) << r.Describe();
  }

  // The other program's check of the files.
  auto v = test::RunDbtool({"verify", table});
  EXPECT_EQ(v.code, 0) << v.out << v.err;
  EXPECT_NE(v.out.find("result: OK"), std::string::npos) << v.out;

  // What the writers did is all there.
  std::map<uint32_t, int> appended;
  std::map<uint32_t, std::pair<std::string, int>> finals;
  int foreign = 0;
  for (int w = 1; w <= kWriters; ++w) {
    std::ifstream in(dir.File("writer" + std::to_string(w) + ".log"));
    std::string line;
    // Starting at -1 makes a log without a "saw" line fail the check below.
    int saw = -1;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string kind;
      ls >> kind;
      if (kind == "append") {
        uint32_t rec;
        int id;
        ls >> rec >> id;
        // If two writers report the same record number, the append collided.
        EXPECT_TRUE(appended.emplace(rec, id).second) << "record " << rec << " appended twice";
      } else if (kind == "final") {
        uint32_t rec;
        std::string name;
        int wert;
        ls >> rec >> name >> wert;
        finals[rec] = {name, wert};
      } else if (kind == "foreign") {
        int n;
        ls >> n;
        foreign += n;
      } else if (kind == "saw") {
        ls >> saw;
      }
    }
    // With kRounds = 2 this asks for at least one read during which the version moved.
    EXPECT_GE(saw, kRounds - 1) << "writer " << w << " never saw another writer's change";
  }
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
  // Every append any writer logged, and only those, must be in the table.
  ASSERT_EQ(RECCOUNT(), static_cast<uint32_t>(kInitial) + appended.size());
  int besuch = 0;
  std::set<int> ids;
  for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
    ASSERT_TRUE(DBGOTO(Value::Number(r)));
    int id = static_cast<int>(FIELDGET(kId).number());
    EXPECT_TRUE(ids.insert(id).second) << "ID " << id << " twice";
    // Records above kInitial are appends and must carry the ID logged for them. Earlier records
    // keep ID = record number.
    if (r > static_cast<uint32_t>(kInitial)) {
      EXPECT_EQ(appended[r], id) << "record " << r;
    } else {
      EXPECT_EQ(id, static_cast<int>(r));
    }
    if (finals.count(r)) {
      // NAME comes back padded to its field width of 20.
      EXPECT_EQ(FIELDGET(kName).str(), Pad(finals[r].first, 20)) << "record " << r;
      EXPECT_EQ(FIELDGET(kWert).number(), finals[r].second) << "record " << r;
    }
    besuch += static_cast<int>(FIELDGET(kBesuch).number());
  }
  EXPECT_EQ(besuch, foreign) << "an increment under a record lock was lost";
  auto f = CheckArea(CurrentCdx());
  EXPECT_FALSE(AnyDamage(f)) << Findings(f);
  // Every record has exactly one key in ID and one in NAME, so both counts equal RECCOUNT().
  EXPECT_EQ(TagEntries(CurrentCdx(), "ID").size(), RECCOUNT());
  EXPECT_EQ(TagEntries(CurrentCdx(), "NAME").size(), RECCOUNT());
  DBCLOSEALL();
  EXPECT_TRUE(errors.seen.empty()) << errors.Describe();
  ResetSettings();
}

}  // namespace
}  // namespace dbs
