// dbtool verify on the application's own data directory: the catalogue's
// TERMIN1, whose keys are built by another evaluator than its stored text,
// the check of a whole directory, one line per table, and the demo
// directories dbtool writes checked as they come.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/structures.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dbtool_run.h"
#include "tools/demo/demo_data.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace dbs::test {
namespace {

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Overwrites field `field` of record `recno` in the table file, as another
// program (or a damaged disk) would, without touching the index.
void PokeField(const std::string& table, uint32_t recno, const std::string& field, const std::string& bytes) {
  auto info = RunDbtool({"info", table});
  ASSERT_EQ(info.code, 0) << info.err;
  json j = json::parse(info.out);
  uint64_t offset = 1;
  bool found = false;
  for (const json& f : j["fields"]) {
    if (f["name"] == field) {
      found = true;
      break;
    }
    offset += f["len"].get<uint64_t>();
  }
  ASSERT_TRUE(found) << field;
  offset += j["header_length"].get<uint64_t>() + (recno - 1) * j["record_length"].get<uint64_t>();
  std::fstream f(table, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A demo data directory whose tags the program's index build has just made,
// written once; each test works on a copy.
class VerifyDataDir : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    master_ = new TempDir();
    std::string d = master_->File("daten");
    auto demo = RunDbtool({"demo", d, "--records", "30", "--cdx", "none", "--no-konvert", "--no-backup"});
    auto build = RunDbtool({"reindex", d, "--all", "--yes"});
    ready_ = demo.code == 0 && build.code == 0;
  }
  static void TearDownTestSuite() {
    delete master_;
    master_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ready_);
    dir_ = copy_.File("daten");
    fs::copy(master_->File("daten"), dir_, fs::copy_options::recursive);
  }
  std::string At(const std::string& name) const { return dir_ + "/" + name; }

  static TempDir* master_;
  static bool ready_;
  TempDir copy_;
  std::string dir_;
};

TempDir* VerifyDataDir::master_ = nullptr;
bool VerifyDataDir::ready_ = false;

TEST_F(VerifyDataDir, Termin1IsCheckedAgainstTheCataloguesEvaluator) {
  auto r = RunDbtool({"verify", At("TERMIN.DBF")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out,
                       "note: tag TERMIN1: keys checked with the catalogue's key evaluator "
                       "LOWER(TERMIN_VON) + DTOS(RUECKRUF) + STR(DRINGEND); the stored key text is "
                       "LOWER(TERMIN_VON) + dtoc(RUECKRUF) + str(DRINGEND)"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "tag TERMIN1: 30 keys")) << r.out;
  EXPECT_TRUE(Contains(r.out, "result: OK (1 notes)")) << r.out;

  // The table is recognised by its file name in any letter case.
  for (const char* ext : {".DBF", ".cdx", ".fpt"})
    fs::rename(At(std::string("TERMIN") + ext), At(std::string("termin") + ext));
  r = RunDbtool({"verify", At("termin.dbf")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "result: OK (1 notes)")) << r.out;
}

TEST_F(VerifyDataDir, Termin1AcceptsKeysOfTheStoredTextAndReportsKeysMatchingNeither) {
  std::string t = At("TERMIN.DBF");
  // A record appended through the open index gets its key from the stored
  // text, as from every program maintaining the tag.
  auto a = RunDbtool({"append", t, "--shared"}, R"({"TERMIN_VON":"xy","RUECKRUF":"20200229","DRINGEND":1})" "\n");
  ASSERT_EQ(a.code, 0) << a.err;
  auto r = RunDbtool({"verify", t});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "tag TERMIN1: 31 keys")) << r.out;
  // A date changed behind the index's back fits neither evaluator.
  PokeField(t, 5, "RUECKRUF", "19991231");
  r = RunDbtool({"verify", t});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "tag TERMIN1: key of record 5 differs from the record's key")) << r.out;
  EXPECT_TRUE(Contains(r.out, "result: 1 problem, 1 notes")) << r.out;
}

TEST_F(VerifyDataDir, OnlyTheCataloguesTableAndTagGetTheOtherEvaluator) {
  // The same table under another name is checked against its stored text,
  // which its DTOS keys do not match.
  for (const char* ext : {".DBF", ".cdx", ".fpt"})
    fs::copy(At(std::string("TERMIN") + ext), At(std::string("TERMIN2") + ext));
  auto r = RunDbtool({"verify", At("TERMIN2.DBF")});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_FALSE(Contains(r.out, "catalogue")) << r.out;
  // A TERMIN1 of the catalogue's table with another key text is its own.
  ASSERT_EQ(RunDbtool({"index", At("TERMIN.DBF"), "TERMIN1", "LOWER(TERMIN_VON) + DTOC(RUECKRUF)"}).code, 0);
  r = RunDbtool({"verify", At("TERMIN.DBF")});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "catalogue")) << r.out;
  EXPECT_TRUE(Contains(r.out, "result: OK\n")) << r.out;
}

const char* const kCatalogue[] = {"PRODUKT.DBF",  "ZEKKART.DBF", "FAKTURA.DBF", "ANGEBOT.DBF",
                                  "TERMIN.DBF",   "SYSHILFE.DBF", "SOFTWARE.DBF", "ANWENDER.DBF",
                                  "FILTER.DBF",   "ZEKTRAG.DBF",  "STATFILT.DBF", "ETIKETT.DBF",
                                  "STATIST.DBF",  "USER.DBF",     "STAFFEL.DBF",  "SYSINFO.DBF"};

TEST_F(VerifyDataDir, DirectoryOfSoundTablesOneLineEach) {
  ASSERT_EQ(RunDbtool({"create", At("EXTRA.DBF"), "--field", "NAME,C,10"}).code, 0);
  auto r = RunDbtool({"verify", dir_});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  std::vector<std::string> lines = OutputLines(r.out);
  ASSERT_EQ(lines.size(), 17u) << r.out;
  for (size_t i = 0; i < 16; ++i)
    EXPECT_EQ(lines[i].rfind(std::string(kCatalogue[i]) + ": OK, 30 records", 0), 0u) << lines[i];
  EXPECT_EQ(lines[4], "TERMIN.DBF: OK, 30 records, 1 tag, 1 note");
  EXPECT_EQ(lines[6], "SOFTWARE.DBF: OK, 30 records, 9 tags");
  EXPECT_EQ(lines[13], "USER.DBF: OK, 30 records, no index");
  EXPECT_EQ(lines[16], "EXTRA.DBF: OK, 0 records, no index");
  // Nothing on standard error for small tables: no progress.
  EXPECT_EQ(r.err, "");

  auto j = RunDbtool({"verify", dir_, "--json"});
  EXPECT_EQ(j.code, 0) << j.err;
  lines = OutputLines(j.out);
  ASSERT_EQ(lines.size(), 17u);
  json termin = json::parse(lines[4]);
  EXPECT_EQ(termin["table"], "TERMIN.DBF");
  EXPECT_EQ(termin["result"], "ok");
  EXPECT_EQ(termin["records"], 30);
  EXPECT_EQ(termin["index"], "TERMIN.cdx");
  EXPECT_EQ(termin["tags"][0]["name"], "TERMIN1");
  EXPECT_EQ(termin["tags"][0]["keys"], 30);
  EXPECT_EQ(termin["notes"], 1);
  EXPECT_EQ(termin["findings"].size(), 1u);
  json user = json::parse(lines[13]);
  EXPECT_EQ(user["result"], "ok");
  EXPECT_TRUE(user["index"].is_null());
}

TEST_F(VerifyDataDir, DirectoryWithDamageReportsEveryTableAndFails) {
  PokeField(At("SOFTWARE.DBF"), 7, "ARCHIV_NR", "ZZZZZ");
  fs::remove(At("USER.DBF"));
  { std::ofstream(At("KAPUTT.DBF")) << "no table at all"; }
  fs::resize_file(At("FILTER.cdx"), 700);
  auto r = RunDbtool({"verify", dir_});
  EXPECT_EQ(r.code, 1) << r.out;
  std::vector<std::string> lines = OutputLines(r.out);
  ASSERT_EQ(lines.size(), 17u) << r.out;
  EXPECT_EQ(lines[0], "PRODUKT.DBF: OK, 30 records, 2 tags");
  EXPECT_TRUE(Contains(lines[6], "SOFTWARE.DBF: damaged, 30 records, 9 tags, ")) << lines[6];
  EXPECT_TRUE(Contains(lines[6], "; first: tag SOFTWAR1: key of record 7 differs")) << lines[6];
  EXPECT_TRUE(Contains(lines[8], "FILTER.DBF: damaged, 30 records, index file FILTER.cdx cannot be loaded"))
      << lines[8];
  EXPECT_EQ(lines[12], "STATIST.DBF: OK, 30 records, 1 tag");
  EXPECT_TRUE(Contains(lines[15], "KAPUTT.DBF: cannot be checked")) << lines[15];
  EXPECT_EQ(lines[16], "USER.DBF: missing");
  EXPECT_TRUE(Contains(r.err, "4 tables of 17")) << r.err;

  auto j = RunDbtool({"verify", dir_, "--json"});
  EXPECT_EQ(j.code, 1);
  lines = OutputLines(j.out);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(json::parse(lines[6])["result"], "damaged");
  EXPECT_GE(json::parse(lines[6])["problems"].get<int>(), 1);
  EXPECT_EQ(json::parse(lines[8])["result"], "damaged");
  EXPECT_EQ(json::parse(lines[15])["result"], "unreadable");
  EXPECT_EQ(json::parse(lines[16]), json::parse(R"({"table":"USER.DBF","result":"missing"})"));
}

TEST_F(VerifyDataDir, ProgressOnStandardErrorFromTheThreshold) {
  auto r = RunDbtool({"verify", At("SOFTWARE.DBF"), "--progress-from", "30"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Whole tens, rising, from 0 to 100.
  std::vector<int> shares;
  for (const std::string& line : OutputLines(r.err)) {
    int share = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "verify SOFTWARE.DBF: %d %%", &share), 1) << line;
    shares.push_back(share);
  }
  ASSERT_GE(shares.size(), 2u);
  EXPECT_EQ(shares.front(), 0);
  EXPECT_EQ(shares.back(), 100);
  for (size_t i = 1; i < shares.size(); ++i) {
    EXPECT_GT(shares[i], shares[i - 1]);
    EXPECT_EQ(shares[i] % 10, 0);
  }
  // Below the threshold: nothing.
  r = RunDbtool({"verify", At("SOFTWARE.DBF"), "--progress-from", "31"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  // In a directory, each large table reports on its own.
  r = RunDbtool({"verify", dir_, "--progress-from", "1"});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Contains(r.err, "verify PRODUKT.DBF: 100 %\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "verify STATIST.DBF: 100 %\n")) << r.err;
}

TEST(VerifyOtherDirectory, NoCatalogueTablesExpectedAndNoTablesIsAnError) {
  TempDir dir;
  std::string d = dir.File("fremd");
  fs::create_directories(d);
  auto empty = RunDbtool({"verify", d});
  EXPECT_EQ(empty.code, 1);
  EXPECT_TRUE(Contains(empty.err, "no tables in")) << empty.err;
  ASSERT_EQ(RunDbtool({"create", d + "/1X.DBF", "--field", "NAME,C,10"}).code, 0);
  ASSERT_EQ(RunDbtool({"append", d + "/1X.DBF"}, "{\"NAME\":\"x\"}\n").code, 0);
  ASSERT_EQ(RunDbtool({"index", d + "/1X.DBF", "NAME", "NAME"}).code, 0);
  auto r = RunDbtool({"verify", d});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1X.DBF: OK, 1 record, 1 tag\n");
}

// A demo directory's indexes are what its index mode says: fresh ones are
// sound, and only the stale ones (built before the last records came) are
// reported. Keys written by the demo that differ from its records on one
// system show here.
TEST(DemoThenVerify, OnlyTheStaleIndexesAreReported) {
  for (demo::CdxMode mode : {demo::CdxMode::kFresh, demo::CdxMode::kMixed}) {
    const std::string name(demo::CdxModeName(mode));
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string d = dir.File("daten");
    auto made = RunDbtool({"demo", d, "--records", "40", "--cdx", name, "--no-konvert", "--no-backup"});
    ASSERT_EQ(made.code, 0) << made.err;
    auto r = RunDbtool({"verify", d});
    bool any_stale = false;
    for (const app::TableStructure& t : app::TableStructures()) {
      const bool stale = demo::CdxStateOf(mode, t.group) == demo::CdxState::kStale;
      any_stale = any_stale || stale;
      EXPECT_TRUE(Contains(r.out, t.file + (stale ? ": damaged, 40 records" : ": OK, 40 records"))) << t.file << "\n"
                                                                                                  << r.out;
    }
    EXPECT_EQ(r.code, any_stale ? 1 : 0) << r.out << r.err;
  }
}

}  // namespace
}  // namespace dbs::test
