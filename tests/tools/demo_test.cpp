// Demo data directories: every file the application expects, every table in
// its catalogue structure and readable by the engine and by python3-dbfread,
// the conversion sources in an older layout with DBT memos, Windows-1252
// text, records stored exactly as the engine stores them, and the same
// contents for the same seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/dat_test.h"
#include "app/structure_step.h"
#include "app/structures.h"
#include "app/tags.h"
#include "engine/dbf/field_codec.h"
#include "engine/workarea/api.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "tests/support/engine_fixture.h"
#include "tests/tools/dbtool_run.h"
#include "tools/demo/demo_data.h"
#include "tools/demo/tables.h"

namespace dbs::test {
namespace {

// Every table gets kRecords records, except group "3", which gets kFaktura (see CountOf).
constexpr uint32_t kRecords = 60;
constexpr uint32_t kFaktura = 150;

// Paths are passed through the environment's Resolve before Exists is asked, so Present checks the
// resolved name rather than the literal one.
std::string Real(const std::string& path) { return platform::Env::Default()->Resolve(path); }
bool Present(const std::string& path) { return platform::Env::Default()->Exists(Real(path)); }

uint32_t CountOf(const std::string& group) { return group == "3" ? kFaktura : kRecords; }

// A ScriptedErrorHandler is in place for the whole generation. Any error raised through it fails
// the test, even when demo::Generate returns true. A local report is used when the caller does not
// need one.
bool Generate(const std::string& dir, const demo::Options& o, demo::Report* report = nullptr) {
  ScriptedErrorHandler handler;
  demo::Report r;
  std::string error;
  bool ok = demo::Generate(dir, o, report ? report : &r, &error);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(handler.count(), 0u) << handler.last().description;
  return ok;
}

// A fixed seed makes generation repeatable; SameSeedSameFilesOtherSeedOtherRecords compares
// against this directory byte for byte.
demo::Options DefaultOptions() {
  demo::Options o;
  o.seed = 7;
  o.records = kRecords;
  o.faktura = kFaktura;
  return o;
}

class DemoTest : public EngineTest {
 protected:
  // The directory is generated once for the whole suite. Tests that need other options generate
  // their own TempDir.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    ok_ = Generate(dir_->path(), DefaultOptions(), &report_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    EngineTest::SetUp();
    // A failed generation fails every test here instead of letting each one open files that do not
    // exist.
    ASSERT_TRUE(ok_);
  }
  static std::string Data(const std::string& name) { return dir_->path() + "/" + name; }
  // Linear search by full path; it returns nullptr when the report has no entry.
  // TablesOpenWithTheCatalogueStructure dereferences the result, so every catalogue table must be
  // in the report.
  static const demo::TableInfo* Info(const std::string& path) {
    for (const demo::TableInfo& t : report_.tables)
      if (t.path == path) return &t;
    return nullptr;
  }

  static TempDir* dir_;
  static demo::Report report_;
  static bool ok_;
};

TempDir* DemoTest::dir_ = nullptr;
demo::Report DemoTest::report_;
bool DemoTest::ok_ = false;

TEST_F(DemoTest, HasEveryFileTheApplicationLooksFor) {
  for (const app::ExpectedFile& f : app::ExpectedFiles()) EXPECT_TRUE(Present(Data(f.file))) << f.file;
  for (const app::TableStructure& s : app::TableStructures()) {
    EXPECT_TRUE(Present(Data(s.file))) << s.file;
    // An FPT file exists exactly when the catalogue gives the table a memo.
    EXPECT_EQ(Present(Data(platform::StripExtension(s.file) + ".fpt")), s.has_memo) << s.file;
  }
  for (const std::string& f : app::ConversionSources()) EXPECT_TRUE(Present(Data("KONVERT/" + f))) << f;
  EXPECT_TRUE(Present(Data("BACKUP/K_ZEKTR.DBF")));
  EXPECT_TRUE(Present(Data("BACKUP/S_ZEKTR.DBF")));
  // The tables the completeness check does not ask about go without index.
  for (const char* f : {"TERMIN.cdx", "FILTER.cdx", "STATFILT.cdx", "USER.cdx", "STAFFEL.cdx", "SYSINFO.cdx"})
    EXPECT_FALSE(Present(Data(f))) << f;
}

TEST_F(DemoTest, TablesOpenWithTheCatalogueStructure) {
  for (const app::TableStructure& s : app::TableStructures()) {
    SCOPED_TRACE(s.file);
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Data(s.file), "", false));
    std::vector<FieldSpec> got = DBSTRUCT();
    ASSERT_EQ(got.size(), s.fields.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, s.fields[i].name);
      EXPECT_EQ(got[i].type, s.fields[i].type);
      EXPECT_EQ(got[i].len, s.fields[i].len);
      EXPECT_EQ(got[i].dec, s.fields[i].dec);
    }
    EXPECT_EQ(RECCOUNT(), CountOf(s.group));
    uint32_t deleted = 0, filled = 0;
    // `filled` counts non-blank values over all fields of all records, deleted ones included.
    // Blank means only spaces, zero, an empty date, or false.
    for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
      DBGOTO(Value::Integer(r));
      if (DELETED()) ++deleted;
      for (int f = 1; f <= FCOUNT(); ++f) {
        Value v = FIELDGET(f);
        if ((v.IsChar() && v.str().find_first_not_of(' ') != std::string::npos) ||
            (v.IsNumber() && v.number() != 0) || (v.IsDate() && v.julian() != 0) || (v.IsLogical() && v.logical()))
          ++filled;
      }
    }
    EXPECT_GE(deleted, 1u);  // the second record of every table
    // For a table of 60 records, this means at most 14 are deleted.
    EXPECT_LT(deleted, RECCOUNT() / 4);
    EXPECT_EQ(deleted, Info(Data(s.file))->deleted);
    // On average, each record must hold at least two non-blank fields.
    EXPECT_GE(filled, 2 * RECCOUNT());  // not a table of blanks
    DBCLOSEAREA();
  }
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(DemoTest, KonvertSourcesHaveAnOlderLayoutAndDbtMemos) {
  for (const app::TableStructure& s : app::TableStructures()) {
    SCOPED_TRACE(s.file);
    std::vector<FieldSpec> old = demo::OldLayoutOf(s.group);
    std::map<std::string, FieldSpec> cat;
    for (const FieldSpec& f : s.fields) cat[f.name] = f;
    // `missing` starts at the catalogue's field count and drops by one for each old field the
    // catalogue also has. What remains counts catalogue fields that the old layout lacks.
    int missing = static_cast<int>(s.fields.size()), wider = 0, extra = 0;
    for (const FieldSpec& f : old) {
      auto it = cat.find(f.name);
      if (it == cat.end()) {
        ++extra;
        continue;
      }
      --missing;
      // A wider old field means conversion must narrow it; the check below requires at least one
      // per table.
      if (f.len > it->second.len) ++wider;
      // The same type, except texts that moved between memo and character
      // fields: the copy takes both.
      bool texts = (f.type == "C" || f.type == "M") && (it->second.type == "C" || it->second.type == "M");
      EXPECT_TRUE(f.type == it->second.type || texts) << f.name;
      if (f.type == "N") {
        EXPECT_EQ(f.dec, it->second.dec) << f.name;
      }
    }
    EXPECT_GE(wider, 1);
    EXPECT_GE(extra, 1);
    // Groups 6 and 11 are exempt: their old layout may hold every catalogue field.
    if (s.group != "6" && s.group != "11") {
      EXPECT_GE(missing, 1);
    }

    // The sources are opened with the DBFNTX driver, which must accept the older layout and its
    // DBT memos.
    ASSERT_TRUE(DBUSEAREA(true, "DBFNTX", Data("KONVERT/" + s.file), "", false));
    std::vector<FieldSpec> got = DBSTRUCT();
    ASSERT_EQ(got.size(), old.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, old[i].name);
      EXPECT_EQ(got[i].type, old[i].type);
      EXPECT_EQ(got[i].len, old[i].len);
    }
    EXPECT_EQ(RECCOUNT(), CountOf(s.group));
    DBCLOSEAREA();
  }
  EXPECT_EQ(errors_.count(), 0u);
}

// The KONVERT source and the current table hold the same records: the memos
// read from the DBT file equal the ones read from the FPT file, and they
// come in every size, from none to several kilobytes.
TEST_F(DemoTest, MemosOfBothLayoutsReadBackAlike) {
  // The size buckets are: 0, under 64, 513 to 3999, and 4000 or more. Sizes from 64 to 512 fall in
  // no bucket.
  size_t empty = 0, short_ = 0, multi_block = 0, long_ = 0;
  for (const char* group : {"1", "2", "3", "4", "5"}) {
    const app::TableStructure* s = app::StructureOfGroup(group);
    SCOPED_TRACE(s->file);
    ASSERT_TRUE(DBUSEAREA(true, "DBFNTX", Data("KONVERT/" + s->file), "OLD", false));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Data(s->file), "NEW", false));
    std::vector<std::string> memos;
    for (const FieldSpec& f : s->fields)
      if (f.type == "M") memos.push_back(f.name);
    ASSERT_FALSE(memos.empty());
    for (uint32_t r = 1; r <= CountOf(group); ++r) {
      DBSELECTAREA("OLD");
      DBGOTO(Value::Integer(r));
      DBSELECTAREA("NEW");
      DBGOTO(Value::Integer(r));
      for (const std::string& m : memos) {
        DBSELECTAREA("OLD");
        // A catalogue memo field that is absent from the old layout is skipped for that table.
        if (FIELDPOS(m) == 0) continue;
        Value old = FieldGetAliased("OLD", m);
        Value now = FieldGetAliased("NEW", m);
        ASSERT_TRUE(old.IsChar() && now.IsChar()) << m << " record " << r;
        EXPECT_EQ(old.str(), now.str()) << m << " record " << r;
        size_t n = now.str().size();
        if (n == 0) ++empty;
        else if (n < 64) ++short_;
        else if (n > 512 && n < 4000) ++multi_block;
        else if (n >= 4000) ++long_;
        // The byte 0x1A must not appear in the text read back from either file.
        EXPECT_EQ(now.str().find('\x1A'), std::string::npos);
      }
    }
    DBCLOSEALL();
  }
  EXPECT_GT(empty, 20u);
  EXPECT_GT(short_, 20u);
  EXPECT_GT(multi_block, 5u);
  EXPECT_GT(long_, 0u);
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(DemoTest, TextIsWindows1252) {
  // The FPT names go through Real because the memo files are looked up by resolved name.
  std::string zekkart = ReadFileBytes(Data("ZEKKART.DBF"));
  std::string memos = ReadFileBytes(Real(Data("ZEKKART.fpt"))) + ReadFileBytes(Real(Data("FAKTURA.fpt")));
  // Single bytes for umlauts and sharp s, in fields and in memos.
  for (const char* c : {"\xE4", "\xF6", "\xFC", "\xDF", "\xDC"}) {
    EXPECT_NE(zekkart.find(c), std::string::npos) << std::hex << static_cast<int>(static_cast<unsigned char>(c[0]));
  }
  EXPECT_NE(zekkart.find("M\xFC"), std::string::npos);
  EXPECT_NE(memos.find("\x80"), std::string::npos);  // the euro sign
  EXPECT_NE(memos.find("\r\n"), std::string::npos);
  // No UTF-8 sequences for them.
  for (const char* u : {"\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x9F", "\xE2\x82\xAC"}) {
    EXPECT_EQ(zekkart.find(u), std::string::npos);
    EXPECT_EQ(memos.find(u), std::string::npos);
  }
}

// Every record holds exactly the bytes the engine writes for its values.
TEST_F(DemoTest, RecordsAreStoredAsTheEngineStoresThem) {
  for (const app::TableStructure& s : app::TableStructures()) {
    SCOPED_TRACE(s.file);
    std::string raw = ReadFileBytes(Data(s.file));
    // The DBF header stores its length at bytes 8 and 9 and the record length at bytes 10 and 11,
    // both little-endian. The file ends with a single 0x1A after the last record.
    uint32_t header = ReadLe16(reinterpret_cast<const uint8_t*>(raw.data()) + 8);
    uint32_t reclen = ReadLe16(reinterpret_cast<const uint8_t*>(raw.data()) + 10);
    ASSERT_EQ(raw.size(), header + size_t{reclen} * CountOf(s.group) + 1);
    EXPECT_EQ(raw.back(), '\x1A');
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Data(s.file), "SRC", false));
    std::string copy = Path("COPY_" + s.file);
    // The copy gets the catalogue structure and stays open under the alias DST, next to SRC.
    ASSERT_TRUE(DBCREATE(copy, s.fields, "DBFCDX", true, "DST"));
    // At most 25 records are copied, which keeps the test short for the larger tables.
    uint32_t n = std::min<uint32_t>(25, CountOf(s.group));
    for (uint32_t r = 1; r <= n; ++r) {
      DBSELECTAREA("SRC");
      DBGOTO(Value::Integer(r));
      std::vector<Value> values;
      for (int f = 1; f <= FCOUNT(); ++f) values.push_back(FIELDGET(f));
      bool del = DELETED();
      DBSELECTAREA("DST");
      ASSERT_TRUE(DBAPPEND());
      for (size_t f = 0; f < values.size(); ++f) {
        if (s.fields[f].type == "M") continue;
        // A blank numeric field reads as 0: leave it blank as stored.
        size_t off = 1;
        for (size_t k = 0; k < f; ++k) off += static_cast<size_t>(s.fields[k].len);
        std::string stored = raw.substr(header + size_t{reclen} * (r - 1) + off, static_cast<size_t>(s.fields[f].len));
        bool blank = stored.find_first_not_of(' ') == std::string::npos;
        // Blank numeric and logical fields read back as 0 and false. Writing those values would
        // store digits or a letter where the source holds spaces.
        if (blank && (s.fields[f].type == "N" || s.fields[f].type == "L")) continue;
        FIELDPUT(static_cast<int>(f) + 1, values[f]);
      }
      // The deletion mark is copied too, so byte 0 of each record can be compared.
      if (del) DBDELETE();
    }
    DBCLOSEALL();
    std::string made = ReadFileBytes(copy);
    uint32_t made_header = ReadLe16(reinterpret_cast<const uint8_t*>(made.data()) + 8);
    // Equal header lengths make record offsets line up in both files.
    ASSERT_EQ(made_header, header);
    for (uint32_t r = 1; r <= n; ++r) {
      // Compare field by field, memo references aside.
      size_t pos = 1;
      std::string a = raw.substr(header + size_t{reclen} * (r - 1), reclen);
      std::string b = made.substr(header + size_t{reclen} * (r - 1), reclen);
      EXPECT_EQ(a[0], b[0]) << "deletion mark of record " << r;
      for (const FieldSpec& f : s.fields) {
        if (f.type != "M") {
          EXPECT_EQ(a.substr(pos, static_cast<size_t>(f.len)), b.substr(pos, static_cast<size_t>(f.len)))
              << f.name << " of record " << r;
        }
        pos += static_cast<size_t>(f.len);
      }
    }
  }
  EXPECT_EQ(errors_.count(), 0u);
}

// Python interop stays on Linux.
#ifndef _WIN32
TEST_F(DemoTest, PythonDbfreadReadsTablesWithMemos) {
  for (const auto& [file, encoding_check] :
       std::vector<std::pair<std::string, std::string>>{{"FAKTURA.DBF", "TEXT1"}, {"KONVERT/ZEKKART.DBF", "BEMERKUNG"}}) {
    SCOPED_TRACE(file);
    std::string script = Path("read.py"), out = Path("py.out");
    // char_decode_errors='strict' makes dbfread fail on any byte that is not valid cp1252, so the
    // script exits non-zero. Each string is encoded back to cp1252 and printed as hex; None
    // becomes '' and any other value 0. The last line holds the count of deleted records.
    std::ofstream(script) << "import dbfread, json, sys\n"
                             "t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')\n"
                             "for r in t:\n"
                             "    print(json.dumps({k: (v.encode('cp1252').hex() if isinstance(v, str) else '' if v is None else 0)"
                             " for k, v in r.items()}))\n"
                             "print(json.dumps({'deleted': len(t.deleted)}))\n";
    // stdout and stderr go to files. The error file is shown when the script exits non-zero.
    std::string cmd = "/usr/bin/python3 " + script + " " + Data(file) + " > " + out + " 2> " + Path("py.err");
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFileBytes(Path("py.err"));
    std::istringstream lines(ReadFileBytes(out));
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_FALSE(rows.empty());

    // KONVERT sources are in the older layout and are opened with DBFNTX.
    bool konvert = file.rfind("KONVERT", 0) == 0;
    ASSERT_TRUE(DBUSEAREA(true, konvert ? "DBFNTX" : "DBFCDX", Data(file), "", false));
    // dbfread lists the records not marked deleted, then counts the others.
    size_t i = 0;
    uint32_t deleted = 0;
    for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
      DBGOTO(Value::Integer(r));
      if (DELETED()) {
        ++deleted;
        continue;
      }
      // The last row is the deleted count, so record rows end one short of rows.size().
      ASSERT_LT(i, rows.size() - 1);
      const std::string& row = rows[i++];
      for (const char* field : {"ARCHIV_NR", "SCHULNAME1", "ORTSCHULE", encoding_check.c_str()}) {
        std::string text = FIELDGET(FIELDPOS(field)).str();
        // dbfread strips trailing blanks of character fields.
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::string hex;
        static const char* d = "0123456789abcdef";
        // Lowercase hex digits match what Python's bytes.hex() prints.
        for (unsigned char c : text) hex += std::string{d[c >> 4], d[c & 15]};
        // json.dumps writes a key and value as "key": "value" with one space after the colon,
        // which is the exact text searched for here.
        EXPECT_NE(row.find("\"" + std::string(field) + "\": \"" + hex + "\""), std::string::npos)
            << field << " of record " << r;
      }
    }
    // Every non-deleted record was matched to a row in turn, and no row is left over.
    EXPECT_EQ(i, rows.size() - 1);
    EXPECT_EQ(rows.back(), "{\"deleted\": " + std::to_string(deleted) + "}");
    DBCLOSEAREA();
  }
}
#endif

// Keys give orders worth looking at: several years, duplicate keys (so
// unique tags hold fewer keys than the table has records), empty dates.
TEST_F(DemoTest, KeyedFieldsGiveInterestingOrders) {
  TempDir fresh;
  demo::Options o = DefaultOptions();
  // A fresh index holds every record, so key counts reflect only uniqueness and conditions, not
  // staleness.
  o.cdx = demo::CdxMode::kFresh;
  o.konvert = false;
  o.backup = false;
  ASSERT_TRUE(Generate(fresh.path(), o));
  // The key count of the named tag in the currently selected area.
  auto keys = [](const std::string& tag) { return ORDERINFO(OrderItem::kKeyCount, OrderRef::Name(tag)).number(); };

  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", fresh.path() + "/FAKTURA.DBF", "", false));
  std::set<int> years;
  for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
    DBGOTO(Value::Integer(r));
    years.insert(static_cast<int>(FIELDGET(FIELDPOS("JAHRGANG")).number()));
  }
  EXPECT_GE(years.size(), 6u);
  // FAKT2 holds one key per invoice, while FAKT1 and FAKT3 hold fewer than the 150 records.
  EXPECT_EQ(keys("FAKT2"), kFaktura);
  EXPECT_LT(keys("FAKT1"), kFaktura);
  EXPECT_LT(keys("FAKT3"), kFaktura);
  DBCLOSEAREA();

  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", fresh.path() + "/SOFTWARE.DBF", "", false));
  EXPECT_LT(keys("SOFTWAR7"), kRecords);  // unique over product and version
  DBCLOSEAREA();

  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", fresh.path() + "/ZEKKART.DBF", "", false));
  uint32_t empty_dates = 0;
  std::set<std::string> towns;
  for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
    DBGOTO(Value::Integer(r));
    if (FIELDGET(FIELDPOS("RUECKRUF")).julian() == 0) ++empty_dates;
    towns.insert(FIELDGET(FIELDPOS("ORTSCHULE")).str());
  }
  EXPECT_GT(empty_dates, 5u);
  EXPECT_LT(towns.size(), kRecords);  // towns repeat
  EXPECT_GT(towns.size(), 10u);
  DBCLOSEAREA();
  EXPECT_EQ(errors_.count(), 0u);
}

// A stale index misses the records added after it was built; a fresh one
// holds them all.
TEST_F(DemoTest, StaleIndexesMissRecentRecords) {
  for (const app::TagGroup& g : app::TagCatalogue()) {
    SCOPED_TRACE(g.table);
    // The suite's directory, made with default options, is checked against the states of
    // CdxMode::kMixed.
    demo::CdxState state = demo::CdxStateOf(demo::CdxMode::kMixed, g.group);
    EXPECT_EQ(Present(Data(g.cdx_file)), state != demo::CdxState::kNone);
    if (state == demo::CdxState::kNone) continue;
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Data(g.table), "", false));
    // The first non-unique tag counts every record it was built over.
    for (const app::TagDef& t : g.tags) {
      if (t.unique) continue;
      double n = ORDERINFO(OrderItem::kKeyCount, OrderRef::Name(t.name)).number();
      if (state == demo::CdxState::kFresh) {
        EXPECT_EQ(n, RECCOUNT());
      } else {
        EXPECT_LT(n, RECCOUNT());
        // A stale index was built over at least half of the records. For 60 records, it holds 30
        // to 59 keys.
        EXPECT_GE(n, RECCOUNT() / 2);
      }
      break;
    }
    DBCLOSEAREA();
  }
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(DemoTest, SameSeedSameFilesOtherSeedOtherRecords) {
  // Three further directories: the same options, seed 8, and 40 more invoices.
  TempDir again, other, bigger;
  ASSERT_TRUE(Generate(again.path(), DefaultOptions()));
  demo::Options o = DefaultOptions();
  o.seed = 8;
  ASSERT_TRUE(Generate(other.path(), o));
  o = DefaultOptions();
  o.faktura = kFaktura + 40;
  ASSERT_TRUE(Generate(bigger.path(), o));

  // DBF headers carry the date of the last change; everything else is equal.
  auto body = [](const std::string& path) {
    std::string b = ReadFileBytes(path);
    // Bytes 1 to 3 of a DBF header hold the last update date; they are blanked so directories made
    // on different days still compare equal.
    if (platform::EqualsIgnoreCase(platform::Extension(path), ".DBF") && b.size() > 4) b.replace(1, 3, "   ");
    return b;
  };
  std::vector<std::string> names;
  for (const char* sub : {"", "KONVERT/", "BACKUP/"}) {
    std::vector<std::string> list;
    // Names from a subdirectory are prefixed with that subdirectory. The KONVERT and BACKUP
    // entries in the top level are left out, since they are directories.
    ASSERT_TRUE(platform::Env::Default()->ListDirectory(dir_->path() + "/" + sub, &list).ok());
    for (const std::string& n : list)
      if (n != "KONVERT" && n != "BACKUP") names.push_back(std::string(sub) + n);
  }
  // 16 + 10 + 5 + 21 + 2 = 54 entries in all.
  EXPECT_EQ(names.size(), 16u + 10u + 5u + 21u + 2u);  // tables, CDX, FPT; KONVERT; BACKUP
  for (const std::string& n : names) {
    EXPECT_EQ(body(Data(n)), body(again.path() + "/" + n)) << n;
  }
  EXPECT_NE(body(Data("FAKTURA.DBF")), body(other.path() + "/FAKTURA.DBF"));
  EXPECT_NE(body(Data("ZEKKART.DBF")), body(other.path() + "/ZEKKART.DBF"));
  // Each table has its own random stream: more invoices change no other table.
  EXPECT_EQ(body(Data("ZEKKART.DBF")), body(bigger.path() + "/ZEKKART.DBF"));
  EXPECT_EQ(body(Data("ANGEBOT.fpt")), body(bigger.path() + "/ANGEBOT.fpt"));
  EXPECT_NE(body(Data("FAKTURA.DBF")), body(bigger.path() + "/FAKTURA.DBF"));
}

// Default sources hold numbers that fit the catalogue; with overflow one
// record of each holds a number one digit too wide.
TEST_F(DemoTest, OverflowOnlyWhenAskedFor) {
  TempDir over;
  demo::Options o = DefaultOptions();
  o.with_overflow = true;
  o.cdx = demo::CdxMode::kNone;
  demo::Report report;
  ASSERT_TRUE(Generate(over.path(), o, &report));
  for (const app::TableStructure& s : app::TableStructures()) {
    SCOPED_TRACE(s.file);
    // The suite's directory must have no overflow; the one made with with_overflow must have
    // exactly one per table.
    for (const std::string& dir : {dir_->path(), over.path()}) {
      bool with = dir == over.path();
      ASSERT_TRUE(DBUSEAREA(true, "DBFNTX", dir + "/KONVERT/" + s.file, "", false));
      uint32_t too_wide = 0, where = 0;
      std::string field;
      for (uint32_t r = 1; r <= RECCOUNT(); ++r) {
        DBGOTO(Value::Integer(r));
        for (const FieldSpec& f : s.fields) {
          int pos = FIELDPOS(f.name);
          if (f.type != "N" || pos == 0) continue;
          std::string text;
          // A value that NumberToText cannot fit into the catalogue field's length and decimals
          // counts as too wide. Fields absent from the old layout are skipped.
          if (!NumberToText(FIELDGET(pos).number(), f.len, f.dec, &text)) {
            ++too_wide;
            where = r;
            field = f.name;
          }
        }
      }
      if (with) {
        EXPECT_EQ(too_wide, 1u);
        // The position of the planted record depends only on the table's record count, and the
        // field is the one named by the old layout spec.
        EXPECT_EQ(where, demo::OverflowRecord(CountOf(s.group)));
        EXPECT_EQ(field, demo::OldLayoutSpecOf(s.group).overflow_field);
      } else {
        EXPECT_EQ(too_wide, 0u);
      }
      DBCLOSEAREA();
    }
  }
  size_t reported = 0;
  for (const demo::TableInfo& t : report.tables)
    if (t.overflow_record) ++reported;
  // Each of the 16 tables reports its overflow record.
  EXPECT_EQ(reported, 16u);
  EXPECT_EQ(errors_.count(), 0u);
}

// ------------------------------------------------------------ dbtool demo

TEST(DemoToolTest, WritesTheDirectoryTheLibraryWrites) {
  TempDir scratch, by_tool, by_library;
  // The tool is run with the same seed and counts as the library call below, so the sampled files
  // must match byte for byte.
  DbtoolResult r = RunDbtool({"demo", by_tool.path(), "--records", "30", "--faktura", "45", "--seed", "5"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("\"records_per_second\""), std::string::npos);
  EXPECT_NE(r.out.find("FAKTURA.DBF\",\"records\":45,"), std::string::npos) << r.out;
  demo::Options o;
  o.seed = 5;
  o.records = 30;
  o.faktura = 45;
  ASSERT_TRUE(Generate(by_library.path(), o));
  for (const char* f : {"ZEKKART.fpt", "KONVERT/FAKTURA.dbt", "BACKUP/K_ZEKTR.DBF"}) {
    EXPECT_EQ(ReadFileBytes(by_tool.path() + "/" + f), ReadFileBytes(by_library.path() + "/" + f)) << f;
  }

  // An unknown --cdx value makes the tool fail.
  r = RunDbtool({"demo", scratch.File("x"), "--cdx", "sometimes"});
  EXPECT_NE(r.code, 0);
  // A directory that cannot be created makes the tool fail with its own message.
  r = RunDbtool({"demo", "/proc/no/such/dir"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("cannot create the directory"), std::string::npos) << r.err;
}

// The conversion of the application runs through every group of a default
// directory, and stops at the planted number when overflow was asked for.
TEST(DemoToolTest, ConversionSucceedsUnlessOverflowWasAskedFor) {
  TempDir plain, over;
  ASSERT_EQ(RunDbtool({"demo", plain.path(), "--records", "12", "--cdx", "none"}).code, 0);
  // Groups are numbered 1 to 16, one per catalogue table. Each must convert with --yes and without
  // overflow.
  for (int g = 1; g <= 16; ++g) {
    DbtoolResult r = RunDbtool({"convert", plain.path(), std::to_string(g), "--yes"});
    EXPECT_EQ(r.code, 0) << "group " << g << ": " << r.err;
  }
  ASSERT_EQ(RunDbtool({"demo", over.path(), "--records", "12", "--with-overflow"}).code, 0);
  // Group 3 must stop at the planted record. For a 12-record table, its number comes from
  // OverflowRecord(12), and the tool's copy error message must name it.
  DbtoolResult r = RunDbtool({"convert", over.path(), "3", "--yes"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("Kopier-Fehler im Datensatz : " + std::to_string(demo::OverflowRecord(12))),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace dbs::test
