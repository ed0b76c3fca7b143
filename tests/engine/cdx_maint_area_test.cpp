// Key maintenance through the table operations: the record hooks keep every
// tag in step with field changes, appends, deletions and recalls, in
// exclusive and shared use, with the unique-tag and FOR rules, the index
// lock, the version counter and positioning after another program's change.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_maint.h"
#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "tests/engine/cdx_maint_util.h"
#include "tests/support/child_process.h"
#include "tests/support/lock_probe.h"

namespace dbs {
namespace {

using namespace cdx::testing;

constexpr uint64_t kIndexLockByte = 2147483646;

class CdxMaintArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    GetSettings().soft_seek = false;
    GetSettings().hard_commit = false;  // no disk flush at every commit
  }
  void TearDown() override {
    DBCLOSEALL();
    ResetSettings();
    EXPECT_TRUE(errors_.seen.empty()) << errors_.Describe();
  }
  // Creates NAME.DBF, fills it, creates the tags, and leaves it open
  // (exclusively, or shared after reopening).
  void Make(const std::string& name, const std::vector<FieldSpec>& fields,
            const std::vector<std::vector<Value>>& rows, const std::vector<TagSpec>& tags, bool shared = false) {
    path_ = dir_.File(name + ".DBF");
    ASSERT_TRUE(DBCREATE(path_, fields, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
    for (const auto& row : rows) {
      ASSERT_TRUE(DBAPPEND());
      for (size_t i = 0; i < row.size(); ++i) FIELDPUT(static_cast<int>(i + 1), row[i]);
    }
    for (const TagSpec& t : tags) ASSERT_TRUE(CreateTag(t)) << t.name;
    if (shared) Reopen(true);
  }
  void Reopen(bool shared) {
    DBCLOSEALL();
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", shared));
  }
  std::string CdxPath() const { return path_.substr(0, path_.size() - 4) + ".cdx"; }
  // Bytes of the open structural bag, through its own file (an exclusive
  // open keeps other opens out).
  std::vector<uint8_t> CdxBytes() {
    platform::File* f = CurrentCdx().bags()[0].bag->file();
    uint64_t size = 0;
    (void)f->Size(&size);
    std::vector<uint8_t> b(size);
    if (size) (void)f->ReadExact(0, b.data(), size);
    return b;
  }
  // Record numbers of a tag's entries in storage order.
  std::vector<uint32_t> Recnos(const std::string& tag) {
    std::vector<uint32_t> v;
    for (const auto& e : TagEntries(CurrentCdx(), tag)) v.push_back(e.second);
    return v;
  }
  // Changes fields of record n (locking it in shared use).
  void Change(uint32_t n, const std::vector<std::pair<int, Value>>& puts) {
    ASSERT_TRUE(DBGOTO(Value::Number(n)));
    bool shared = CurrentCdx().shared();
    if (shared) {
      ASSERT_TRUE(RLOCK());
    }
    for (const auto& [pos, v] : puts) FIELDPUT(pos, v);
    if (shared) {
      DBUNLOCK();
    } else {
      DBCOMMIT();
    }
  }
  void ExpectSound() {
    auto f = CheckArea(CurrentCdx());
    EXPECT_FALSE(AnyDamage(f)) << Findings(f);
  }

  TempDir dir_;
  FatalCatcher fatal_;
  ErrorLog errors_;
  std::string path_;
};

std::vector<std::vector<Value>> Letters(int n) {
  std::vector<std::vector<Value>> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({Value::Char(std::string(1, static_cast<char>('A' + i))), Value::Number(i + 1),
                    Value::Char("note"), Value::Logical(i % 2 == 0)});
  return rows;
}

const std::vector<FieldSpec> kFields = {{"NAME", "C", 10, 0}, {"NR", "N", 5, 0}, {"NOTIZ", "C", 20, 0},
                                        {"AKTIV", "L", 1, 0}};

TEST_F(CdxMaintArea, KeysFollowChangesInEveryTag) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    Make(shared ? "SHARED" : "EXCL", kFields, Letters(6),
         {{"NAME", "NAME"}, {"NR", "NR", false, true}, {"AKT", "NAME", false, false, "AKTIV"}}, shared);
    EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Recnos("AKT"), (std::vector<uint32_t>{1, 3, 5}));
    // A key change moves the entry; an equal key orders by record number.
    Change(1, {{1, Value::Char("D")}});
    EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{2, 3, 1, 4, 5, 6}));
    Change(6, {{1, Value::Char("D")}});
    EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{2, 3, 1, 4, 6, 5}));
    // The FOR condition: record 2 enters, record 3 leaves, the key stays.
    Change(2, {{4, Value::Logical(true)}});
    Change(3, {{4, Value::Logical(false)}});
    EXPECT_EQ(Recnos("AKT"), (std::vector<uint32_t>{2, 1, 5}));
    // A key change while the FOR is false adds nothing.
    Change(3, {{1, Value::Char("Z")}});
    EXPECT_EQ(Recnos("AKT"), (std::vector<uint32_t>{2, 1, 5}));
    // Key and FOR change together.
    Change(4, {{1, Value::Char("A")}, {4, Value::Logical(true)}, {2, Value::Number(0)}});
    EXPECT_EQ(Recnos("AKT"), (std::vector<uint32_t>{4, 2, 1, 5}));
    EXPECT_EQ(Recnos("NR"), (std::vector<uint32_t>{4, 1, 2, 3, 5, 6}));
    // Deleting and recalling keep the keys.
    ASSERT_TRUE(DBGOTO(Value::Number(5)));
    if (shared) {
      ASSERT_TRUE(RLOCK());
    }
    DBDELETE();
    DBUNLOCK();
    DBCOMMIT();
    EXPECT_EQ(Recnos("NAME").size(), 6u);
    // Appends.
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, Value::Char("B"));
    FIELDPUT(2, Value::Number(99));
    FIELDPUT(4, Value::Logical(true));
    DBUNLOCK();
    DBCOMMIT();
    EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{4, 2, 7, 1, 6, 5, 3}));
    EXPECT_EQ(Recnos("AKT"), (std::vector<uint32_t>{4, 2, 7, 1, 5}));
    ExpectSound();
    // The tags read the same after reopening.
    Reopen(false);
    EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{4, 2, 7, 1, 6, 5, 3}));
    ExpectSound();
    DBCLOSEALL();
  }
}

TEST_F(CdxMaintArea, ChangingAFieldNoKeyUsesWritesNothingToTheIndex) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    Make(shared ? "SHARED" : "EXCL", kFields, Letters(5), {{"NAME", "NAME"}, {"NR", "NR"}}, shared);
    std::vector<uint8_t> before = CdxBytes();
    ASSERT_GT(before.size(), 1024u);
    Change(2, {{3, Value::Char("another note")}});
    Change(3, {{1, Value::Char("C")}});  // the same key again
    ASSERT_TRUE(DBGOTO(Value::Number(4)));
    if (shared) {
      ASSERT_TRUE(RLOCK());
    }
    DBDELETE();
    DBUNLOCK();
    DBCOMMIT();
    EXPECT_EQ(CdxBytes(), before);
    // A key change in shared use adds 1 to the big-endian counter at 8.
    Change(2, {{2, Value::Number(77)}});
    std::vector<uint8_t> after = CdxBytes();
    uint32_t v0 = cdx::Get32Be(before.data() + 8), v1 = cdx::Get32Be(after.data() + 8);
    EXPECT_EQ(v1, shared ? v0 + 1 : v0);
    DBCLOSEALL();
  }
}

TEST_F(CdxMaintArea, UniqueTagKeepsItsFirstEntryAndNeverGivesTheSecondOne) {
  std::vector<std::vector<Value>> rows = Letters(8);
  rows[2][0] = Value::Char("ABC");  // record 3
  rows[6][0] = Value::Char("ABC");  // record 7
  Make("UNI", kFields, rows, {{"EINZ", "NAME", true}});
  auto entries = [&] {
    std::map<std::string, uint32_t> m;
    for (const auto& [k, r] : TagEntries(CurrentCdx(), "EINZ")) m[k.substr(0, k.find(' '))] = r;
    return m;
  };
  EXPECT_EQ(entries()["ABC"], 3u);
  // Record 2 takes the value: it gets no entry.
  Change(2, {{1, Value::Char("ABC")}});
  EXPECT_EQ(entries()["ABC"], 3u);
  EXPECT_EQ(entries().count("B"), 0u);
  // Record 3 moves away: its entry goes, and records 2 and 7 still get none.
  Change(3, {{1, Value::Char("XYZ")}});
  auto m = entries();
  EXPECT_EQ(m.count("ABC"), 0u);
  EXPECT_EQ(m["XYZ"], 3u);
  auto f = CheckArea(CurrentCdx());
  EXPECT_FALSE(AnyDamage(f)) << Findings(f);
  ASSERT_EQ(f.size(), 1u) << Findings(f);
  EXPECT_TRUE(f[0].note);
  EXPECT_NE(f[0].what.find("record 2"), std::string::npos) << f[0].what;
  // A new value is taken by whoever writes it first.
  Change(7, {{1, Value::Char("QQQ")}});
  Change(1, {{1, Value::Char("QQQ")}});
  EXPECT_EQ(entries()["QQQ"], 7u);
}

TEST_F(CdxMaintArea, SharedAppendAddsTheKeysOnceWithTheAssignedValues) {
  Make("APP", kFields, Letters(3), {{"NAME", "NAME"}, {"AKT", "NR", false, false, "AKTIV"}}, true);
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(RECNO(), 4u);
  // The blank record is on disk already, its keys are not yet in the tags.
  EXPECT_EQ(Recnos("NAME").size(), 3u);
  FIELDPUT(1, Value::Char("AA"));
  FIELDPUT(2, Value::Number(10));
  FIELDPUT(4, Value::Logical(true));
  DBUNLOCK();
  auto e = TagEntries(CurrentCdx(), "NAME");
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1], std::make_pair(Pad("AA", 10), 4u));
  EXPECT_EQ(Recnos("AKT"), (std::vector<uint32_t>{1, 3, 4}));
  // An append whose record is left without changes still gets its keys.
  ASSERT_TRUE(DBAPPEND());
  ASSERT_TRUE(DBGOTO(Value::Number(1)));
  EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{5, 1, 4, 2, 3}));
  // Two appends in a row.
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Value::Char("Z1"));
  ASSERT_TRUE(DBAPPEND(false));
  FIELDPUT(1, Value::Char("Z2"));
  DBUNLOCK();
  EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{5, 1, 4, 2, 3, 6, 7}));
  ExpectSound();
}

TEST_F(CdxMaintArea, MarkingARecordChangedTwiceStopsTheProgram) {
  Make("MARK", kFields, Letters(2), {{"NAME", "NAME"}});
  ASSERT_TRUE(DBGOTO(Value::Number(1)));
  WorkArea* wa = CurrentWorkArea();
  ASSERT_TRUE(wa->MarkChanged());
  try {
    wa->MarkChanged();
    ADD_FAILURE() << "no failure";
  } catch (const Terminated& t) {
    EXPECT_EQ(t.number, 9201u);
  }
}

TEST_F(CdxMaintArea, CustomTagsAreNotMaintained) {
  Make("CUSTOM", kFields, Letters(4), {{"NAME", "NAME"}, {"CUST", "NAME"}});
  uint32_t header = FindTagIn(CurrentCdx(), "CUST")->header_offset;
  DBCLOSEALL();
  {
    std::unique_ptr<platform::File> f;
    ASSERT_TRUE(platform::Env::Default()->Open(CdxPath(), {}, &f).ok());
    uint8_t opt = 0;
    ASSERT_TRUE(f->ReadExact(header + 14, &opt, 1).ok());
    opt |= cdx::opt::kCustom;
    ASSERT_TRUE(f->WriteAll(header + 14, &opt, 1).ok());
  }
  Reopen(false);
  ASSERT_TRUE(FindTagIn(CurrentCdx(), "CUST")->custom);
  auto custom_before = TagEntries(CurrentCdx(), "CUST");
  Change(1, {{1, Value::Char("Z")}});
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Value::Char("B"));
  DBCOMMIT();
  EXPECT_EQ(TagEntries(CurrentCdx(), "CUST"), custom_before);
  EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{2, 5, 3, 4, 1}));
}

TEST_F(CdxMaintArea, AnotherProgramsChangeIsSeenAndThePositionFoundAgain) {
  Make("POS", kFields, Letters(10), {{"NAME", "NAME"}}, true);
  // Two work areas on the same files behave as two programs: each has its
  // own open files, locks and page cache.
  DBCLOSEALL();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "ONE", true));
  ORDSETFOCUS(OrderRef::Name("NAME"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "TWO", true));
  ORDSETFOCUS(OrderRef::Name("NAME"));
  DBSELECTAREA("ONE");
  ASSERT_TRUE(DBSEEK(Value::Char("C")));
  ASSERT_EQ(RECNO(), 3u);
  cdx::Bag* one_bag = CurrentCdx().controlling_bag();
  uint32_t seen_version = one_bag->version();
  // The other program moves record 3 behind "H" and adds a record.
  DBSELECTAREA("TWO");
  ASSERT_TRUE(DBGOTO(Value::Number(3)));
  ASSERT_TRUE(RLOCK());
  FIELDPUT(1, Value::Char("HH"));
  DBUNLOCK();
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Value::Char("HA"));
  DBUNLOCK();
  // Skipping from record 3 starts from its new key.
  DBSELECTAREA("ONE");
  ASSERT_TRUE(DBSKIP(1));
  EXPECT_EQ(RECNO(), 9u);
  EXPECT_EQ(one_bag->version(), seen_version + 2);
  ASSERT_TRUE(DBSKIP(-2));
  EXPECT_EQ(RECNO(), 11u);
  // Cached pages were dropped: the new keys are found.
  ASSERT_TRUE(DBSEEK(Value::Char("HA")));
  EXPECT_EQ(RECNO(), 11u);
  EXPECT_FALSE(DBSEEK(Value::Char("C")));
  ExpectSound();
}

// Opens args[0] shared, locks record 2 and, once told, changes its key.
DBS_CHILD_MAIN(ChangeRecord2) {
  if (!DBUSEAREA(true, "DBFCDX", args[0], "", true)) return 2;
  if (!DBGOTO(Value::Number(2)) || !RLOCK()) return 3;
  ch.Send('r');
  if (ch.Receive() != 'g') return 4;
  FIELDPUT(1, Value::Char("ZZ"));
  DBUNLOCK();  // writes the record, then waits for the index lock
  ch.Send('d');
  DBCLOSEALL();
  return 0;
}

// Holds the index lock byte of the bag args[0] exclusively until told.
DBS_CHILD_MAIN(HoldIndexLock) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;
  o.share = platform::Share::kShared;
  if (!platform::Env::Default()->Open(args[0], o, &f).ok()) return 2;
  if (!f->Lock(kIndexLockByte, 1, platform::LockType::kExclusive, platform::LockWait::kWait).ok()) return 3;
  ch.Send('l');
  if (ch.Receive() != 'u') return 4;
  (void)f->Unlock(kIndexLockByte, 1);
  return 0;
}

TEST_F(CdxMaintArea, IndexWritesWaitForTheIndexLockByte) {
  Make("LOCKS", kFields, Letters(5), {{"NAME", "NAME"}});
  DBCLOSEALL();
  const std::string table = path_, cdx_file = CdxPath();
  EXPECT_FALSE(test::ProbeLock(cdx_file, kIndexLockByte).locked);
  // A writer opens the table and locks a record first (opening reads the
  // bag under the shared index lock).
  test::ChildProcess writer(ChangeRecord2, {table});
  ASSERT_EQ(writer.Receive(), 'r');
  // Another program holds the index lock exclusively.
  test::ChildProcess holder(HoldIndexLock, {cdx_file});
  ASSERT_EQ(holder.Receive(), 'l');
  writer.Send('g');
#ifdef _WIN32
  // Windows cannot tell whether a process waits for a lock; the writer must
  // at least not be done.
  EXPECT_FALSE(writer.HasByte());
#else
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool waits = false;
  while (!(waits = test::SomeoneWaitsForLock(cdx_file)) && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  EXPECT_TRUE(waits);
#endif
  holder.Send('u');
  EXPECT_EQ(writer.Receive(), 'd');
  EXPECT_TRUE(holder.Wait().ok());
  EXPECT_TRUE(writer.Wait().ok());
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", false));
  EXPECT_EQ(Recnos("NAME"), (std::vector<uint32_t>{1, 3, 4, 5, 2}));
  ExpectSound();
}

// ---------------------------------------------------------------- random sequence

struct Row {
  std::string name, lang;
  double betrag = 0;
  int32_t datum = 0;
  bool flag = false, aktiv = false, deleted = false;
};

const std::vector<FieldSpec> kAllTypes = {{"NAME", "C", 10, 0}, {"LANG", "C", 240, 0}, {"BETRAG", "N", 10, 2},
                                          {"DATUM", "D", 8, 0}, {"FLAG", "L", 1, 0},    {"AKTIV", "L", 1, 0},
                                          {"NOTIZ", "C", 20, 0}};
const std::vector<TagSpec> kAllTags = {{"KURZ", "NAME"},
                                       {"LANG", "LANG"},
                                       {"ZAHL", "BETRAG"},
                                       {"DATUM", "DATUM"},
                                       {"FLAG", "FLAG"},
                                       {"ABST", "UPPER(NAME)+DTOS(DATUM)", false, true},
                                       {"EINZ", "NAME", true},
                                       {"AKTIV", "STR(BETRAG,10,2)+NAME", false, false, "AKTIV"}};

class CdxMaintSequence : public CdxMaintArea, public ::testing::WithParamInterface<bool> {};

TEST_P(CdxMaintSequence, RandomChangesKeepEveryTagEqualToARebuild) {
  const bool shared = GetParam();
  std::mt19937 rng(shared ? 4242 : 1717);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto random_name = [&] {
    std::string s;
    int len = 1 + pick(10);
    for (int i = 0; i < len; ++i) s.push_back(static_cast<char>((pick(2) ? 'a' : 'A') + pick(5)));
    return s;
  };
  const std::string prefix_a(180, 'x'), prefix_b(120, 'y');
  auto random_lang = [&] {
    std::string s = pick(2) ? prefix_a : prefix_b;
    s.resize(static_cast<size_t>(pick(241)), 'q');
    for (int i = 0; i < 3 && !s.empty(); ++i) s[static_cast<size_t>(pick(static_cast<int>(s.size())))] = 'a' + static_cast<char>(pick(3));
    return s;
  };
  auto random_row = [&] {
    Row r;
    r.name = random_name();
    r.lang = random_lang();
    r.betrag = pick(6) == 0 ? 0 : (pick(2000001) - 1000000) / 100.0;
    r.datum = pick(5) == 0 ? 0 : 2450000 + pick(20000);
    r.flag = pick(2);
    r.aktiv = pick(3) != 0;
    return r;
  };
  auto put_row = [&](const Row& r) {
    FIELDPUT(1, Value::Char(r.name));
    FIELDPUT(2, Value::Char(r.lang));
    FIELDPUT(3, Value::Number(r.betrag));
    FIELDPUT(4, Value::Date(r.datum));
    FIELDPUT(5, Value::Logical(r.flag));
    FIELDPUT(6, Value::Logical(r.aktiv));
  };
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) rows.push_back(random_row());
  path_ = dir_.File("ALLES.DBF");
  ASSERT_TRUE(DBCREATE(path_, kAllTypes, "DBFCDX"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  for (const Row& r : rows) {
    ASSERT_TRUE(DBAPPEND());
    put_row(r);
  }
  for (const TagSpec& t : kAllTags) ASSERT_TRUE(CreateTag(t)) << t.name;
  if (shared) Reopen(true);
  ORDSETFOCUS(OrderRef::Name("KURZ"));

  // The unique tag by its rules: key value -> the record holding it.
  std::map<std::string, uint32_t> unique_model;
  for (uint32_t r = 1; r <= rows.size(); ++r) unique_model.emplace(Pad(rows[r - 1].name, 10), r);
  auto unique_change = [&](uint32_t rec, const std::string& from, const std::string& to) {
    std::string a = Pad(from, 10), b = Pad(to, 10);
    if (a == b) return;
    auto it = unique_model.find(a);
    if (it != unique_model.end() && it->second == rec) unique_model.erase(it);
    unique_model.emplace(b, rec);
  };

  auto lock = [&] {
    if (shared) {
      ASSERT_TRUE(RLOCK());
    }
  };
  auto unlock = [&] {
    if (shared) {
      DBUNLOCK();
    } else if (pick(4) == 0) {
      DBCOMMIT();
    }
  };
  auto check = [&](int step, bool rebuild) {
    SCOPED_TRACE("step " + std::to_string(step));
    DBCOMMIT();
    auto f = CheckArea(CurrentCdx());
    ASSERT_FALSE(AnyDamage(f)) << Findings(f);
    auto einz = TagEntries(CurrentCdx(), "EINZ");
    std::vector<std::pair<std::string, uint32_t>> want(unique_model.begin(), unique_model.end());
    ASSERT_EQ(einz, want);
    if (!rebuild) return;
    auto rebuilt = RebuiltEntries(path_, kAllTags, dir_.path());
    for (size_t i = 0; i < kAllTags.size(); ++i) {
      if (kAllTags[i].unique) continue;
      SCOPED_TRACE(kAllTags[i].name);
      ASSERT_EQ(TagEntries(CurrentCdx(), kAllTags[i].name), rebuilt[i]);
    }
  };

  const int steps = 8000;
  for (int step = 1; step <= steps; ++step) {
    int what = pick(100);
    if (what < 15) {
      Row r = random_row();
      ASSERT_TRUE(DBAPPEND());
      put_row(r);
      rows.push_back(r);
      unique_model.emplace(Pad(r.name, 10), static_cast<uint32_t>(rows.size()));
      unlock();
    } else if (what < 70) {
      uint32_t rec = 1 + static_cast<uint32_t>(pick(static_cast<int>(rows.size())));
      Row& r = rows[rec - 1];
      ASSERT_TRUE(DBGOTO(Value::Number(rec)));
      lock();
      Row n = random_row();
      int fields = 1 + pick(3);
      for (int k = 0; k < fields; ++k) {
        switch (pick(7)) {
          case 0: {
            // Often a name another record has: equal keys, unique conflicts.
            std::string to = pick(2) ? rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))].name : n.name;
            unique_change(rec, r.name, to);
            r.name = to;
            FIELDPUT(1, Value::Char(to));
            break;
          }
          case 1: r.lang = n.lang; FIELDPUT(2, Value::Char(n.lang)); break;
          case 2: r.betrag = n.betrag; FIELDPUT(3, Value::Number(n.betrag)); break;
          case 3: r.datum = n.datum; FIELDPUT(4, Value::Date(n.datum)); break;
          case 4: r.flag = n.flag; FIELDPUT(5, Value::Logical(n.flag)); break;
          case 5: r.aktiv = n.aktiv; FIELDPUT(6, Value::Logical(n.aktiv)); break;
          default: FIELDPUT(7, Value::Char(random_name())); break;
        }
      }
      unlock();
    } else if (what < 80) {
      uint32_t rec = 1 + static_cast<uint32_t>(pick(static_cast<int>(rows.size())));
      ASSERT_TRUE(DBGOTO(Value::Number(rec)));
      lock();
      DBDELETE();
      rows[rec - 1].deleted = true;
      unlock();
    } else if (what < 90) {
      uint32_t rec = 1 + static_cast<uint32_t>(pick(static_cast<int>(rows.size())));
      ASSERT_TRUE(DBGOTO(Value::Number(rec)));
      lock();
      DBRECALL();
      rows[rec - 1].deleted = false;
      unlock();
    } else {
      // Movement in tag order after the changes: a seek of a name, then a
      // skip, must agree with the records.
      std::string name = rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))].name;
      ASSERT_TRUE(DBSEEK(Value::Char(name)));
      ASSERT_TRUE(FOUND()) << name;
      EXPECT_EQ(FIELDGET(1).str(), Pad(name, 10));
      DBSKIP(1);
      if (!DBEOF()) {
        EXPECT_GE(FIELDGET(1).str(), Pad(name, 10));
      }
    }
    if (step % 400 == 0) check(step, step % 2000 == 0);
    if (HasFatalFailure()) return;
  }
  check(steps, true);
  EXPECT_EQ(TagEntries(CurrentCdx(), "KURZ").size(), rows.size());
}

INSTANTIATE_TEST_SUITE_P(Use, CdxMaintSequence, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "shared" : "exclusive"; });

// ---------------------------------------------------------------- page cache

// How many pages stay in memory between operations changes nothing that is
// written: the same changes with a cache that keeps no page at all and with
// one that keeps every page leave the table and the index byte for byte the
// same, in exclusive and in shared use.
class CdxCacheBudget : public CdxMaintArea, public ::testing::WithParamInterface<bool> {};

TEST_P(CdxCacheBudget, WrittenFilesDoNotDependOnTheCacheSize) {
  const bool shared = GetParam();
  path_ = dir_.File("CACHE.DBF");
  ASSERT_TRUE(DBCREATE(path_, kAllTypes, "DBFCDX"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path_, "", false));
  std::mt19937 fill_rng(5);
  auto name = [](std::mt19937& r) {
    std::string s;
    for (int i = 0, n = 1 + static_cast<int>(r() % 10); i < n; ++i) s.push_back(static_cast<char>('A' + r() % 6));
    return s;
  };
  for (int i = 0; i < 1500; ++i) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, Value::Char(name(fill_rng)));
    FIELDPUT(2, Value::Char(std::string(100 + fill_rng() % 100, 'k') + name(fill_rng)));
    FIELDPUT(3, Value::Number(static_cast<double>(fill_rng() % 200000) / 100.0 - 1000));
    FIELDPUT(4, Value::Date(fill_rng() % 4 == 0 ? 0 : 2450000 + static_cast<int32_t>(fill_rng() % 9000)));
    FIELDPUT(6, Value::Logical(fill_rng() % 3 != 0));
  }
  for (const TagSpec& t : kAllTags) ASSERT_TRUE(CreateTag(t)) << t.name;
  DBCLOSEALL();

  auto files_after_changes = [&](size_t cache_bytes) {
    GetSettings().index_cache_bytes = cache_bytes;
    std::string copy = dir_.File(cache_bytes == 0 ? "NONE.DBF" : "ALL.DBF");
    const auto over = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(path_, copy, over);
    std::filesystem::copy_file(CdxPath(), copy.substr(0, copy.size() - 4) + ".cdx", over);
    EXPECT_TRUE(DBUSEAREA(true, "DBFCDX", copy, "", shared));
    std::mt19937 rng(77);
    for (int step = 0; step < 1200; ++step) {
      uint32_t count = RECCOUNT();
      int what = static_cast<int>(rng() % 10);
      if (what == 0) {
        EXPECT_TRUE(DBAPPEND());
        FIELDPUT(1, Value::Char(name(rng)));
        FIELDPUT(3, Value::Number(static_cast<double>(rng() % 1000)));
      } else {
        EXPECT_TRUE(DBGOTO(Value::Number(1 + rng() % count)));
        if (shared) {
          EXPECT_TRUE(RLOCK());
        }
        if (what == 1) {
          DBDELETE();
        } else {
          FIELDPUT(1, Value::Char(name(rng)));
          if (what < 5) FIELDPUT(4, Value::Date(2450000 + static_cast<int32_t>(rng() % 9000)));
          if (what < 4) FIELDPUT(2, Value::Char(std::string(rng() % 240, 'k')));
          if (what == 9) FIELDPUT(6, Value::Logical(rng() % 2 == 0));
        }
      }
      if (shared) DBUNLOCK();
    }
    ExpectSound();
    DBCLOSEALL();
    return std::make_pair(ReadFileBytes(copy), ReadFileBytes(copy.substr(0, copy.size() - 4) + ".cdx"));
  };
  auto none = files_after_changes(0);
  auto all = files_after_changes(size_t{1} << 30);
  EXPECT_TRUE(none.first == all.first) << "table files differ";
  EXPECT_TRUE(none.second == all.second) << "index files differ";
}

INSTANTIATE_TEST_SUITE_P(Use, CdxCacheBudget, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "shared" : "exclusive"; });

}  // namespace
}  // namespace dbs
