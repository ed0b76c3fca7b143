// dbtool repair and dbtool export on the command line: output, exit codes,
// and (on Linux) the exported data compared with the tables as
// python3-dbfread reads them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/workarea/api.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dbtool_run.h"

namespace dbs::test {
namespace {

const std::string kCheck = std::string(DBS_SOURCE_DIR) + "/tests/interop/export_check.py";

// The independent readers are Debian's Python packages, which a Windows
// test run (under wine) does not have: there the exports are made and
// their own checks run, the comparison with the readers is left out.
#ifdef _WIN32
constexpr bool kReadersAvailable = false;
#else
constexpr bool kReadersAvailable = true;
#endif
// A dbtool built without SQLite refuses the SQLite export with a message.
#ifdef DBS_DBTOOL_HAS_SQLITE
constexpr bool kSqlite = true;
#else
constexpr bool kSqlite = false;
#endif
const char* const kNoSqlite = "this build of dbtool has no SQLite support; use --format csv";

class DbtoolRepairExport : public EngineTest {
 protected:
  // A table with every field type the data directory uses, text with
  // umlauts, quotes, commas and line breaks, a deleted record, an empty
  // date and an empty memo.
  std::string MakeTable(const std::string& name) {
    const std::string t = Path(name);
    EXPECT_EQ(RunDbtool({"create", t, "--field", "NAME,C,12", "--field", "MENGE,N,6,0", "--field", "PREIS,N,9,2",
                         "--field", "DATUM,D,8", "--field", "AKTIV,L,1", "--field", "NOTIZ,M,10"})
                  .code,
              0);
    const std::string rows =
        "{\"NAME\":\"M\u00fcller\",\"MENGE\":12,\"PREIS\":1234.5,\"DATUM\":\"20240131\",\"AKTIV\":true,"
        "\"NOTIZ\":\"Gr\u00fc\u00dfe, \\\"zitiert\\\"\\r\\nzweite Zeile \u20ac\"}\n"
        "{\"NAME\":\"a,b \\\"c\\\"\",\"MENGE\":-7,\"PREIS\":0.05,\"DATUM\":\"\",\"AKTIV\":false,\"NOTIZ\":\"\"}\n"
        "{\"NAME\":\"gel\u00f6scht\",\"MENGE\":0,\"PREIS\":-99.99,\"DATUM\":\"19991231\",\"AKTIV\":true,"
        "\"NOTIZ\":\"weg\",\"_deleted\":true}\n"
        "{\"NAME\":\"\",\"MENGE\":999999,\"PREIS\":9.1,\"DATUM\":\"20000229\",\"AKTIV\":false,\"NOTIZ\":\"x\"}\n";
    EXPECT_EQ(RunDbtool({"append", t}, rows).code, 0);
    return t;
  }
  DbtoolResult Check(const std::vector<std::string>& args) {
    std::string cmd = "/usr/bin/python3 " + kCheck;
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " > " + Path("check.out") + " 2>&1";
    DbtoolResult r;
    r.code = std::system(cmd.c_str());
    r.out = ReadFileBytes(Path("check.out"));
    return r;
  }
};

TEST_F(DbtoolRepairExport, RepairReportsMendsAndExitsByWhatIsLeft) {
  const std::string t = MakeTable("T.DBF");
  DbtoolResult r = RunDbtool({"repair", t});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "summary: 1 table, 0 findings, 0 mended, 0 left damaged\n");

  std::string bytes = ReadFileBytes(t);
  bytes[4] = 1;  // the header counts one record of four
  WriteFileBytes(t, bytes);
  r = RunDbtool({"repair", t, "--dry-run"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "T.DBF: the header counts 1 records, the file holds 4 - planned: record count set to 4\n"
            "summary: 1 table, 1 finding, 0 mended, 1 left damaged (dry run: nothing was changed)\n");
  EXPECT_NE(r.err.find("damage found"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(t), bytes);

  r = RunDbtool({"repair", t, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<nlohmann::json> got;
  while (std::getline(lines, line)) got.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(got.size(), 2u) << r.out;
  EXPECT_EQ(got[0]["file"], "T.DBF");
  EXPECT_EQ(got[0]["kind"], "record-count");
  EXPECT_EQ(got[0]["action"], "record count set to 4");
  EXPECT_EQ(got[0]["done"], true);
  EXPECT_EQ(got[1]["summary"]["mended"], 1);
  EXPECT_EQ(got[1]["summary"]["left"], 0);
  EXPECT_EQ(RunDbtool({"repair", t}).out, "summary: 1 table, 0 findings, 0 mended, 0 left damaged\n");
}

TEST_F(DbtoolRepairExport, RepairOfADirectoryHandlesEveryTableAndSumsUp) {
  MakeTable("KUNDEN.DBF");
  const std::string b = MakeTable("LIEFER.DBF");
  std::string bytes = ReadFileBytes(b);
  bytes[32 + 11] = '?';  // the type of the first field
  WriteFileBytes(b, bytes);
  DbtoolResult r = RunDbtool({"repair", dir_.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("LIEFER.DBF: field descriptor 1 (at byte 32) is damaged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" - not mended\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("summary: 2 tables, 1 finding, 0 mended, 1 left damaged\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(b), bytes);
}

// A fresh demo directory holds stale indexes and lacks some: the repair
// rebuilds and builds them, and finds nothing more the second time.
TEST_F(DbtoolRepairExport, RepairOfADemoDirectory) {
  const std::string d = Path("data");
  ASSERT_EQ(RunDbtool({"demo", d, "--records", "20", "--faktura", "30"}).code, 0);
  DbtoolResult r = RunDbtool({"repair", d});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("FAKTURA.cdx: the index fails the structural check"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("TERMIN.CDX: the index file is missing - mended: built from the catalogue"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(RunDbtool({"repair", d}).out, "summary: 16 tables, 0 findings, 0 mended, 0 left damaged\n");
  for (const char* t : {"FAKTURA.DBF", "STATIST.DBF", "FILTER.DBF"}) {
    DbtoolResult v = RunDbtool({"verify", d + "/" + t});
    EXPECT_EQ(v.code, 0) << t << ": " << v.out;
  }
}

TEST_F(DbtoolRepairExport, CsvAndSqliteHoldWhatIndependentReadersRead) {
  const std::string t = MakeTable("T.DBF");
  const std::string dbf = ReadFileBytes(t), fpt = ReadFileBytes(Path("T.fpt"));
  DbtoolResult r = RunDbtool({"export", t, "--format", "csv", "--out", Path("t.csv")});
  ASSERT_EQ(r.code, 0) << r.err;
  if (kReadersAvailable) {
    DbtoolResult c = Check({"csv", Path("t.csv"), t});
    EXPECT_EQ(c.code, 0) << c.out;
  }
  // The CSV's first lines, byte for byte.
  std::string csv = ReadFileBytes(Path("t.csv"));
  EXPECT_EQ(csv.substr(0, csv.find("\r\n3,")),
            "_recno,_deleted,NAME,MENGE,PREIS,DATUM,AKTIV,NOTIZ\r\n"
            "1,0,M\xC3\xBCller,12,1234.50,2024-01-31,1,\"Gr\xC3\xBC\xC3\x9F" "e, \"\"zitiert\"\"\r\nzweite Zeile "
            "\xE2\x82\xAC\"\r\n"
            "2,0,\"a,b \"\"c\"\"\",-7,0.05,,0,");
  // Standard output without --out.
  EXPECT_EQ(RunDbtool({"export", t, "--format", "csv"}).out, csv);

  r = RunDbtool({"export", t, "--format", "sqlite", "--out", Path("t.db")});
  if (kSqlite) {
    ASSERT_EQ(r.code, 0) << r.err;
    if (kReadersAvailable) {
      DbtoolResult c = Check({"sqlite", Path("t.db"), t});
      EXPECT_EQ(c.code, 0) << c.out;
    }
    EXPECT_TRUE(FileExists(Path("t.db")));
    EXPECT_FALSE(FileExists(Path("t.db.partial")));
    // A second export replaces the database.
    ASSERT_EQ(RunDbtool({"export", t, "--format", "sqlite", "--out", Path("t.db")}).code, 0);
    if (kReadersAvailable) {
      EXPECT_EQ(Check({"sqlite", Path("t.db"), t}).code, 0);
    }
  } else {
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(kNoSqlite), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(Path("t.db")));
  }
  // The source files are never changed.
  EXPECT_EQ(ReadFileBytes(t), dbf);
  EXPECT_EQ(ReadFileBytes(Path("T.fpt")), fpt);
}

// A whole demo directory (every table of the catalogue, FPT memos, CDX
// files) into one database, and an old-layout table with DBT memos.
TEST_F(DbtoolRepairExport, DirectoryIntoOneDatabase) {
  const std::string d = Path("data");
  ASSERT_EQ(RunDbtool({"demo", d, "--records", "25", "--faktura", "40"}).code, 0);
  DbtoolResult r = RunDbtool({"export", d, "--format", "sqlite", "--out", Path("all.db")});
  EXPECT_EQ(r.code, kSqlite ? 0 : 1) << r.err;
  EXPECT_EQ(FileExists(Path("all.db")), kSqlite);
  if (kSqlite && kReadersAvailable) {
    std::vector<std::string> args = {"sqlite", Path("all.db")};
    for (const char* n : {"ANGEBOT", "ANWENDER", "ETIKETT", "FAKTURA", "FILTER", "PRODUKT", "SOFTWARE", "STAFFEL",
                          "STATFILT", "STATIST", "SYSHILFE", "SYSINFO", "TERMIN", "USER", "ZEKKART", "ZEKTRAG"})
      args.push_back(d + "/" + n + ".DBF");
    DbtoolResult c = Check(args);
    EXPECT_EQ(c.code, 0) << c.out;
    EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 16) << c.out;
  }

  const std::string old_table = d + "/KONVERT/FAKTURA.DBF";
  ASSERT_EQ(RunDbtool({"export", old_table, "--format", "csv", "--out", Path("k.csv")}).code, 0);
  if (kReadersAvailable) {
    DbtoolResult c = Check({"csv", Path("k.csv"), old_table});
    EXPECT_EQ(c.code, 0) << c.out;
  }
}

// Export reads shared: beside another program that has the table open it
// works; a table held exclusively is refused with a message.
TEST_F(DbtoolRepairExport, ExportReadsSharedAndRefusesBadRequests) {
  const std::string t = MakeTable("T.DBF");
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", t, "", true, false));
  EXPECT_EQ(RunDbtool({"export", t, "--format", "csv", "--out", Path("a.csv")}).code, 0);
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", t, "", false, false));
  DbtoolResult r = RunDbtool({"export", t, "--format", "csv", "--out", Path("b.csv")});
  DBCLOSEAREA();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;

  r = RunDbtool({"export", t, "--format", "xml"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("--format must be csv or sqlite"), std::string::npos) << r.err;
  r = RunDbtool({"export", dir_.path(), "--format", "csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("exports one table"), std::string::npos) << r.err;
  r = RunDbtool({"export", t, "--format", "sqlite"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(kSqlite ? "needs --out" : kNoSqlite), std::string::npos) << r.err;
  r = RunDbtool({"export", Path("NONE.DBF"), "--format", "csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("no such table"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace dbs::test
