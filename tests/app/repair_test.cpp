// Repair of damaged tables: each kind of damage done to the bytes of a small
// table, the repair's findings, and afterwards every readable record and
// memo as it was, the index sound, and a second repair finding nothing.
#include "app/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine/memo/memo_bytes.h"
#include "engine/workarea/api.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/repair_fixture.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {
namespace {

using Rows = std::vector<FixtureRow>;

struct Damage {
  const char* name;
  std::set<std::string> kinds;  // the findings expected
  std::function<void(std::string* dbf, std::string* fpt)> damage;
  std::function<void(Rows*)> expect;  // the rows after the repair, from the fixture's
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

void PutLe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}
void PutLe16(std::string* s, size_t at, uint16_t v) {
  (*s)[at] = static_cast<char>(v);
  (*s)[at + 1] = static_cast<char>(v >> 8);
}
void SetNextFree(std::string* fpt, uint32_t v) { memo::PutBe32(reinterpret_cast<uint8_t*>(fpt->data()), v); }
size_t Rec(int recno) { return kFixHeader + (recno - 1) * kFixRecord; }

void Unchanged(Rows*) {}

const Damage kDamages[] = {
    {"CountBelowRecords", {"record-count"}, [](std::string* d, std::string*) { PutLe32(d, 4, 3); }, Unchanged},
    {"CountBeyondFile", {"record-count"}, [](std::string* d, std::string*) { PutLe32(d, 4, 40); }, Unchanged},
    {"EofMarkMissing", {"eof-mark"}, [](std::string* d, std::string*) { d->pop_back(); }, Unchanged},
    {"PaddingAfterEofMark", {"eof-mark"}, [](std::string* d, std::string*) { d->append(300, '\x1A'); },
     Unchanged},
    {"EofMarkInsteadOfFlag", {"deletion-flag"}, [](std::string* d, std::string*) { (*d)[Rec(3)] = '\x1A'; },
     Unchanged},
    {"ZeroDeletionFlag", {"deletion-flag"}, [](std::string* d, std::string*) { (*d)[Rec(2)] = '\0'; }, Unchanged},
    {"TornLastRecord", {"torn-record"},
     // The file ends in the date of record 6: the rest becomes blank.
     [](std::string* d, std::string*) { d->resize(Rec(6) + kFixDay + 4); },
     [](Rows* r) {
       (*r)[5].day = "";
       (*r)[5].ok = false;
     }},
    {"HeaderLengthWrong", {"header-length"}, [](std::string* d, std::string*) { PutLe16(d, 8, 200); }, Unchanged},
    {"RecordLengthWrong", {"record-length"}, [](std::string* d, std::string*) { PutLe16(d, 10, 60); }, Unchanged},
    {"MemoPastEndOfFile", {"memo-ref"},
     [](std::string* d, std::string*) { SetMemoBlock(d, 2, 999999); }, [](Rows* r) { (*r)[1].note = ""; }},
    {"MemoInsideHeader", {"memo-ref"}, [](std::string* d, std::string*) { SetMemoBlock(d, 3, 5); },
     [](Rows* r) { (*r)[2].note = ""; }},
    {"MemoBlockHeaderNoMemo", {"memo-ref"},
     // The second block of record 2's long memo holds text, no block header.
     [](std::string* d, std::string*) { SetMemoBlock(d, 1, MemoBlockOf(*d, 2) + 1); },
     [](Rows* r) { (*r)[0].note = ""; }},
    {"MemoReferenceNoNumber", {"memo-ref"}, [](std::string* d, std::string*) { d->replace(Rec(6) + kFixNote, 10, "  12 34   "); },
     [](Rows* r) { (*r)[5].note = ""; }},
    {"NextFreeBehindUsedSpace", {"memo-next-free"},
     [](std::string* d, std::string* f) { SetNextFree(f, MemoBlockOf(*d, 3)); }, Unchanged},
    {"NextFreePastEndOfFile", {"memo-next-free"}, [](std::string*, std::string* f) { SetNextFree(f, 1u << 30); },
     Unchanged},
    {"MemoSharedByTwoRecords", {"memo-shared"},
     [](std::string* d, std::string*) { SetMemoBlock(d, 6, MemoBlockOf(*d, 1)); },
     [](Rows* r) { (*r)[5].note = (*r)[0].note; }},
    {"SeveralAtOnce", {"record-count", "torn-record", "memo-ref", "memo-next-free"},
     [](std::string* d, std::string* f) {
       PutLe32(d, 4, 1);
       SetMemoBlock(d, 4, 4242);
       SetNextFree(f, MemoBlockOf(*d, 2));
       d->resize(d->size() - 3);
     },
     [](Rows* r) {
       (*r)[3].note = "";
       (*r)[5].ok = false;
       (*r)[5].day = "";  // cut to six digits: no date
     }},
};

class RepairDamage : public EngineTest, public ::testing::WithParamInterface<Damage> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BuildRepairFixture(dir_.path());
    dbf_ = Path("T.DBF");
    fpt_ = Path("T.fpt");
  }

  std::vector<app::RepairFinding> Repair(bool dry_run, bool* sound) {
    std::vector<app::RepairFinding> found;
    app::RepairOptions o;
    o.dry_run = dry_run;
    o.report = [&](const app::RepairFinding& f) { found.push_back(f); };
    app::RepairTotals t;
    *sound = app::RepairTable(dbf_, o, &t);
    EXPECT_EQ(t.findings, static_cast<int>(found.size()));
    return found;
  }

  std::string dbf_, fpt_;
};

TEST_P(RepairDamage, IsFoundMendedAndEveryReadableRecordAndMemoSurvives) {
  const Damage& d = GetParam();
  std::string dbf = ReadFileBytes(dbf_), fpt = ReadFileBytes(fpt_);
  std::string cdx = ReadFileBytes(Path("T.cdx"));
  d.damage(&dbf, &fpt);
  WriteFileBytes(dbf_, dbf);
  WriteFileBytes(fpt_, fpt);

  // A dry run finds and plans, changes nothing and reports the damage.
  bool sound = true;
  std::vector<app::RepairFinding> planned = Repair(true, &sound);
  EXPECT_FALSE(sound);
  EXPECT_EQ(ReadFileBytes(dbf_), dbf);
  EXPECT_EQ(ReadFileBytes(fpt_), fpt);
  EXPECT_EQ(ReadFileBytes(Path("T.cdx")), cdx);
  for (const auto& f : planned) EXPECT_FALSE(f.done) << f.what;

  std::vector<app::RepairFinding> found = Repair(false, &sound);
  EXPECT_TRUE(sound);
  std::set<std::string> kinds;
  for (const auto& f : found) {
    kinds.insert(f.kind);
    EXPECT_TRUE(f.done) << f.file << ": " << f.what;
    EXPECT_FALSE(f.action.empty()) << f.what;
  }
  for (const std::string& k : d.kinds) EXPECT_TRUE(kinds.count(k)) << "no finding " << k;

  Rows want = FixtureRows();
  d.expect(&want);
  EXPECT_EQ(ReadFixtureRows(dbf_), want);
  EXPECT_EQ(CheckFixtureIndex(dbf_), "");
  // Whole records, the end-of-file mark behind the last.
  EXPECT_EQ(FileSize(dbf_), kFixHeader + want.size() * kFixRecord + 1);

  // Mended means mended: a second repair finds nothing.
  EXPECT_TRUE(Repair(false, &sound).empty());
  EXPECT_TRUE(sound);

  // The memo file stays usable: a new memo for every record leaves the
  // others' memos as they were.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", dbf_, "", false, false));
  for (uint32_t n = 1; n <= RECCOUNT(); ++n) {
    DBGOTO(Value::Number(n));
    FIELDPUT(3, Value::Char(want[n - 1].note + " neu"));
  }
  DBCLOSEAREA();
  for (FixtureRow& r : want) r.note += " neu";
  EXPECT_EQ(ReadFixtureRows(dbf_), want);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepairDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& p) { return std::string(p.param.name); });

class Repair : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BuildRepairFixture(dir_.path());
  }
  std::vector<app::RepairFinding> Run(const std::string& what, bool dir, bool* sound, bool dry_run = false) {
    std::vector<app::RepairFinding> found;
    app::RepairOptions o;
    o.dry_run = dry_run;
    o.report = [&](const app::RepairFinding& f) { found.push_back(f); };
    app::RepairTotals t;
    *sound = dir ? app::RepairDirectory(what, o, &t) : app::RepairTable(what, o, &t);
    return found;
  }
};

// The field descriptors are never guessed at: a damaged one is reported and
// the table left exactly as it is. When the file's size fits the header's
// record length and not the descriptors', the descriptors are what is
// damaged.
TEST_F(Repair, DamagedDescriptorsAreReportedAndNothingChanges) {
  const struct {
    size_t at;
    char byte;
    const char* what;
  } cases[] = {
      {32 + 32 + 11, 'X', "field descriptor 2 (at byte 64) is damaged"},         // the type of NAME
      {32 + 32 + 16, 12, "the descriptor area is damaged"},                       // NAME 12 bytes, not 10
      {32 + 5 * 32, ' ', "field descriptor 6 (at byte 192) is damaged"},         // the end mark 0x0D
  };
  const std::string good = ReadFileBytes(Path("T.DBF")), fpt = ReadFileBytes(Path("T.fpt"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dbf = good;
    dbf[c.at] = c.byte;
    WriteFileBytes(Path("T.DBF"), dbf);
    bool sound = true;
    std::vector<app::RepairFinding> found = Run(Path("T.DBF"), false, &sound);
    EXPECT_FALSE(sound);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, "descriptors");
    EXPECT_NE(found[0].what.find(c.what), std::string::npos) << found[0].what;
    EXPECT_TRUE(found[0].action.empty());
    EXPECT_EQ(ReadFileBytes(Path("T.DBF")), dbf);
    EXPECT_EQ(ReadFileBytes(Path("T.fpt")), fpt);
  }
}

TEST_F(Repair, DamagedIndexIsRebuiltFromItsOwnTagDefinitions) {
  std::string cdx = ReadFileBytes(Path("T.cdx"));
  // A key of record 2 changed in the tags' leaves: the keys disagree with
  // the records.
  size_t at = cdx.find("BERND");
  ASSERT_NE(at, std::string::npos);
  cdx.replace(at, 5, "XAVER");
  WriteFileBytes(Path("T.cdx"), cdx);
  bool sound = false;
  std::vector<app::RepairFinding> found = Run(Path("T.DBF"), false, &sound);
  EXPECT_TRUE(sound);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "index");
  EXPECT_EQ(found[0].action, "rebuilt from its own tag definitions");
  EXPECT_TRUE(found[0].done);
  EXPECT_EQ(CheckFixtureIndex(Path("T.DBF")), "");
  // The tags keep their names, keys, conditions and flags.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("T.DBF"), "", true, true));
  EXPECT_EQ(ORDNAME(1), "NAME");
  EXPECT_EQ(ORDNAME(2), "IDS");
  EXPECT_EQ(ORDKEY(OrderRef::Number(2)), "ID");
  EXPECT_EQ(ORDFOR(OrderRef::Number(2)), "OK");
  EXPECT_TRUE(ORDDESCEND(OrderRef::Number(2)));
  EXPECT_TRUE(ORDISUNIQUE(OrderRef::Number(3)));
  EXPECT_EQ(ORDKEY(OrderRef::Number(3)), "DTOS(DAY)");
  DBCLOSEAREA();
  // Neither the new index's temporary name nor the old one's is left.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

// A bag that does not load at all (here: its file header and directory
// overwritten) ends the engine's check; the repair survives it. Without
// tag definitions in the catalogue it cannot be rebuilt and stays as it is.
TEST_F(Repair, UnloadableIndexOfAnUnknownTableIsReportedNotGuessed) {
  std::string cdx = ReadFileBytes(Path("T.cdx"));
  for (size_t i = 0; i < 1536; ++i) cdx[i] = static_cast<char>(0xA5 ^ i);
  WriteFileBytes(Path("T.cdx"), cdx);
  bool sound = true;
  std::vector<app::RepairFinding> found = Run(Path("T.DBF"), false, &sound);
  EXPECT_FALSE(sound);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "index");
  EXPECT_FALSE(found[0].done);
  EXPECT_EQ(ReadFileBytes(Path("T.cdx")), cdx);
}

// A catalogue table whose index is beyond reading gets the catalogue's tags.
TEST_F(Repair, UnloadableIndexOfACatalogueTableIsRebuiltFromTheCatalogue) {
  ASSERT_TRUE(DBCREATE(Path("FILTER.DBF"), {{"NUMMER", "C", 5, 0}, {"BEZEICHNG", "C", 30, 0}}, "DBFCDX", true));
  for (int i = 0; i < 5; ++i) {
    DBAPPEND();
    FIELDPUT(1, Value::Char(std::to_string(9 - i)));
    FIELDPUT(2, Value::Char("Filter " + std::to_string(i)));
  }
  DBCLOSEAREA();
  WriteFileBytes(Path("FILTER.CDX"), std::string(4096, '\x5A'));
  bool sound = false;
  std::vector<app::RepairFinding> found = Run(Path("FILTER.DBF"), false, &sound);
  EXPECT_TRUE(sound);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].action, "rebuilt from the catalogue's tag definitions");
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("FILTER.DBF"), "", true, true));
  EXPECT_EQ(ORDNAME(1), "FILTER1");
  EXPECT_EQ(ORDNAME(2), "FILTER2");
  EXPECT_EQ(ORDKEY(OrderRef::Number(1)), "LOWER(nummer)");
  DBCLOSEAREA();
}

// A memo whose reference lies in space the free list gives as free, but
// whose block is still a memo, is kept: its blocks leave the free list, so
// that the next memo written does not land on it.
TEST_F(Repair, MemoInFreeSpaceIsKeptAndItsBlocksLeaveTheFreeList) {
  std::string dbf = ReadFileBytes(Path("T.DBF"));
  const uint32_t b2 = MemoBlockOf(dbf, 2), b3 = MemoBlockOf(dbf, 3);
  // Records 2 and 3 get no memo: their runs merge into one free run whose
  // header lies at record 2's block; record 3's block header stays intact.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("T.DBF"), "", false, false));
  for (int n : {2, 3}) {
    DBGOTO(Value::Number(n));
    FIELDPUT(3, Value::Char(""));
  }
  DBCLOSEAREA();
  dbf = ReadFileBytes(Path("T.DBF"));
  SetMemoBlock(&dbf, 5, b3);  // record 5 points at the old memo of record 3
  WriteFileBytes(Path("T.DBF"), dbf);
  ASSERT_GT(b3, b2);
  bool sound = false;
  std::vector<app::RepairFinding> found = Run(Path("T.DBF"), false, &sound);
  EXPECT_TRUE(sound);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].kind, "memo-free-space");
  Rows want = FixtureRows();
  want[1].note = want[2].note = "";
  want[4].note = "Zeile 1\r\nZeile 2";
  EXPECT_EQ(ReadFixtureRows(Path("T.DBF")), want);
  // New memos go elsewhere.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("T.DBF"), "", false, false));
  for (int n : {2, 3}) {
    DBGOTO(Value::Number(n));
    FIELDPUT(3, Value::Char(std::string(100, 'n')));
  }
  DBCLOSEAREA();
  want[1].note = want[2].note = std::string(100, 'n');
  EXPECT_EQ(ReadFixtureRows(Path("T.DBF")), want);
}

// The old layout's DBT memo file: no block headers, the text ended by 0x1A,
// the next free block little-endian.
TEST_F(Repair, DbtMemoReferencesAndNextFreeBlock) {
  ASSERT_TRUE(DBCREATE(Path("ALT.DBF"), {{"ID", "N", 3, 0}, {"TEXT", "M", 10, 0}}, "DBFNTX", true));
  const std::vector<std::string> texts = {"eins", std::string(700, 'z'), "drei"};
  for (size_t i = 0; i < texts.size(); ++i) {
    DBAPPEND();
    FIELDPUT(1, Value::Number(static_cast<double>(i + 1)));
    FIELDPUT(2, Value::Char(texts[i]));
  }
  DBCLOSEAREA();
  std::string dbf = ReadFileBytes(Path("ALT.DBF")), dbt = ReadFileBytes(Path("ALT.dbt"));
  const size_t rec3 = 32 + 2 * 32 + 2 + 2 * 14;  // record 3 of 14 bytes
  dbf.replace(rec3 + 4, 10, "      9999");        // past the end of the memo file
  dbt[0] = 2;                                     // next free block 2: behind the second memo
  dbt[1] = dbt[2] = dbt[3] = 0;
  WriteFileBytes(Path("ALT.DBF"), dbf);
  WriteFileBytes(Path("ALT.dbt"), dbt);
  bool sound = false;
  std::vector<app::RepairFinding> found = Run(Path("ALT.DBF"), false, &sound);
  EXPECT_TRUE(sound);
  std::set<std::string> kinds;
  for (const auto& f : found) kinds.insert(f.kind);
  EXPECT_EQ(kinds, (std::set<std::string>{"memo-ref", "memo-next-free"}));
  ASSERT_TRUE(DBUSEAREA(true, "DBFNTX", Path("ALT.DBF"), "", false, false));
  DBGOTO(Value::Number(3));
  EXPECT_EQ(FIELDGET(2).str(), "");
  FIELDPUT(2, Value::Char("neu"));  // goes behind the used space
  DBGOTO(Value::Number(2));
  EXPECT_EQ(FIELDGET(2).str(), texts[1]);
  DBGOTO(Value::Number(1));
  EXPECT_EQ(FIELDGET(2).str(), texts[0]);
  DBGOTO(Value::Number(3));
  EXPECT_EQ(FIELDGET(2).str(), "neu");
  DBCLOSEAREA();
}

// A directory: every table, a summary; the work an interrupted index build
// left is put in order and said.
TEST_F(Repair, DirectoryHandlesEveryTableAndInterruptedIndexBuilds) {
  ASSERT_TRUE(DBCREATE(Path("FILTER.DBF"), {{"NUMMER", "C", 5, 0}, {"BEZEICHNG", "C", 30, 0}}, "DBFCDX", true));
  DBAPPEND();
  FIELDPUT(1, Value::Char("1"));
  DBCLOSEAREA();
  WriteFileBytes(Path("FILTER.IAB"), "Index-Aufbau von FILTER.DBF\r\n");
  WriteFileBytes(Path("FILTER.CDX"), std::string(700, '\0'));
  std::string dbf = ReadFileBytes(Path("T.DBF"));
  dbf.pop_back();
  WriteFileBytes(Path("T.DBF"), dbf);

  bool sound = true;
  std::vector<app::RepairFinding> planned = Run(dir_.path(), true, &sound, true);
  EXPECT_FALSE(sound);
  EXPECT_TRUE(FileExists(Path("FILTER.IAB")));

  std::vector<app::RepairFinding> found = Run(dir_.path(), true, &sound);
  EXPECT_TRUE(sound);
  std::vector<std::string> seen;
  for (const auto& f : found) seen.push_back(f.file + " " + f.kind);
  EXPECT_EQ(seen, (std::vector<std::string>{"FILTER.CDX interrupted-work", "FILTER.CDX index", "T.DBF eof-mark"}));
  EXPECT_FALSE(FileExists(Path("FILTER.IAB")));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("FILTER.DBF"), "", true, true));
  EXPECT_EQ(ORDNAME(2), "FILTER2");
  DBCLOSEAREA();
}

TEST_F(Repair, TableInUseIsLeftAlone) {
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path("T.DBF"), "", true, false));
  bool sound = true;
  std::vector<app::RepairFinding> found = Run(Path("T.DBF"), false, &sound);
  DBCLOSEAREA();
  EXPECT_FALSE(sound);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].what, "the table is in use by another program");
}

}  // namespace
}  // namespace dbs::test
