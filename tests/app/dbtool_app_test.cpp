// The headless commands of dbtool (reindex, adjust, convert, check, fields)
// run as the real binary on generated data directories.
#include <gtest/gtest.h>

#include "tests/app/app_fixture.h"
#include "tests/tools/dbtool_run.h"

namespace dbs::test {
namespace {

using ToolRun = DbtoolResult;

class DbtoolAppTest : public AppTest {
 protected:
  // Runs dbtool with `args` and no input.
  ToolRun Tool(const std::vector<std::string>& args) { return RunDbtool(args); }
};

TEST_F(DbtoolAppTest, ConvertOneGroup) {
  for (const app::TableStructure& s : app::TableStructures()) MakeOldTable(s.group, s.group == "1" ? 25 : 0);
  ToolRun r = Tool({"convert", Dir(), "PRODUKT", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Die Struktur der Datei < PRODUKT.DBF > \nwurde angepaßt !"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Anpassung PRODUKT.DBF => 25"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Die Struktur und der Gruppen-Index wurden aufgebaut !"), std::string::npos) << r.err;
  // The tag report on standard output: PROD1 and PROD2.
  std::vector<std::string> report = OutputLines(r.out);
  ASSERT_EQ(report.size(), 2u) << r.out;
  EXPECT_NE(report[0].find("PROD1\tLOWER(leistart) + str(leistnr) + str(produkt_nr)"), std::string::npos);
  EXPECT_TRUE(Exists("PRODUKT.FPT"));
  EXPECT_TRUE(Exists("PRODUKT.CDX"));
  EXPECT_FALSE(Exists("K_PROD.DBF"));
  // The same data read back through the engine.
  DBSELECTAREA(1);
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", At("PRODUKT.DBF"), "", true, true));
  EXPECT_EQ(RECCOUNT(), 25u);
  DBGOTO(Value::Integer(7));
  EXPECT_EQ(FIELDGET(FIELDPOS("TEXT1")).str(), GeneratedValue({"TEXT1", "M", 10, 0}, 7).str());
  DBCLOSEALL();
}

TEST_F(DbtoolAppTest, ReindexAllAndCheck) {
  MakeAllTables(4);
  ToolRun check = Tool({"check", Dir()});
  EXPECT_EQ(check.code, 1);
  // Ten index files missing (the memo files are there), the summary, the failure line.
  EXPECT_EQ(OutputLines(check.err).size(), 10u + 1u + 1u) << check.err;

  ToolRun r = Tool({"reindex", Dir(), "--all", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  size_t tags = 0;
  for (const app::TagGroup& g : app::TagCatalogue()) tags += g.tags.size();
  EXPECT_EQ(OutputLines(r.out).size(), tags) << r.out;
  EXPECT_NE(r.err.find("Die Index-Dateien wurden komplett neu aufgebaut !"), std::string::npos);
  EXPECT_NE(r.err.find("Index-Aufbau STATIST: 100 %"), std::string::npos) << r.err;

  check = Tool({"check", Dir()});
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

TEST_F(DbtoolAppTest, UnconfirmedWorkChangesNothing) {
  MakeGroupTable("3", 3);
  std::string dbf = Bytes(At("FAKTURA.DBF"));
  ToolRun r = Tool({"reindex", Dir(), "3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("INDEX-Aufbau abgebrochen !"), std::string::npos);
  EXPECT_NE(r.err.find("--yes"), std::string::npos);
  EXPECT_FALSE(Exists("FAKTURA.CDX"));
  r = Tool({"adjust", Dir(), "3"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(Bytes(At("FAKTURA.DBF")), dbf);
}

TEST_F(DbtoolAppTest, FailedAdjustmentExitsNonZero) {
  const app::TableStructure* s = app::StructureOfGroup("9");
  std::vector<FieldSpec> fields = s->fields;
  for (FieldSpec& f : fields)
    if (f.name == "NUMMER") f = {"NUMMER", "N", 4, 0};
  MakeTable(At("FILTER.DBF"), fields, 2);
  std::string dbf = Bytes(At("FILTER.DBF"));
  ToolRun r = Tool({"adjust", Dir(), "9", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Kopier-Fehler im Datensatz : 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("konnte nicht angepaßt werden !"), std::string::npos);
  EXPECT_EQ(r.err.find("aufgebaut"), std::string::npos);
  EXPECT_EQ(Bytes(At("FILTER.DBF")), dbf);
}

TEST_F(DbtoolAppTest, FieldsAndBadArguments) {
  MakeGroupTable("14", 0);
  ToolRun r = Tool({"fields", Dir(), "14"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = OutputLines(r.out);
  ASSERT_EQ(lines.size(), 61u);
  EXPECT_EQ(lines[0], app::StructureOfGroup("14")->fields[0].name + "\t" + app::StructureOfGroup("14")->fields[0].type +
                          "\t" + std::to_string(app::StructureOfGroup("14")->fields[0].len) + "\t0");

  r = Tool({"fields", Dir(), "15"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("ist nicht vorhanden !"), std::string::npos);
  r = Tool({"reindex", Dir(), "15", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("has no index tags"), std::string::npos);
  r = Tool({"reindex", Dir(), "KUNDEN", "--yes"});
  EXPECT_EQ(r.code, 1);
  r = Tool({"reindex", Dir(), "3", "--all"});
  EXPECT_EQ(r.code, 1);
  r = Tool({"check", Dir() + "/nicht-da"});
  EXPECT_EQ(r.code, 1);
}

TEST_F(DbtoolAppTest, CommandsPutAnInterruptedReplacementInOrderFirst) {
  MakeGroupTable("13", 1);
  std::string dbf = Bytes(At("STATIST.DBF"));
  ASSERT_TRUE(platform::Env::Default()->Rename(At("STATIST.DBF"), At("A_STATIST.DBF")).ok());
  WriteFileBytes(At("K_STAT.DBF"), "work");
  WriteFileBytes(At("K_STAT.ERS"), "x");
  ToolRun r = Tool({"fields", Dir(), "13"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("rückgängig gemacht"), std::string::npos) << r.err;
  EXPECT_EQ(Bytes(At("STATIST.DBF")), dbf);
  EXPECT_EQ(OutputLines(r.out).size(), app::StructureOfGroup("13")->fields.size());
}

}  // namespace
}  // namespace dbs::test

namespace dbs::test {
namespace {

// The whole round on a directory written by `dbtool demo`.
TEST_F(DbtoolAppTest, DemoDirectoryEndToEnd) {
  std::string dir = Dir() + "/demo";
  ToolRun r = Tool({"demo", dir, "--records", "40"});
  ASSERT_EQ(r.code, 0) << r.err;

  r = Tool({"reindex", dir, "--all", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Tool({"check", dir});
  EXPECT_EQ(r.code, 0) << r.err;

  // Every group converted from KONVERT, one after the other.
  for (int g = 1; g <= 16; ++g) {
    r = Tool({"convert", dir, std::to_string(g), "--yes"});
    EXPECT_EQ(r.code, 0) << "group " << g << ": " << r.err;
  }
  // An adjustment of the converted tables changes no value.
  r = Tool({"dump", dir + "/FAKTURA.DBF"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string before = r.out;
  r = Tool({"adjust", dir, "FAKTURA", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Tool({"dump", dir + "/FAKTURA.DBF"});
  EXPECT_EQ(r.out, before);
  r = Tool({"check", dir});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Tool({"fields", dir, "STATIST"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("LIZ-GRUPPE\tN\t2\t0"), std::string::npos) << r.out;
}

// Counts the records of a dump marked deleted.
size_t DeletedIn(const std::string& dump) {
  size_t n = 0;
  const std::string mark = "\"_deleted\":true";
  for (size_t p = dump.find(mark); p != std::string::npos; p = dump.find(mark, p + 1)) ++n;
  return n;
}

// A routine structure adjustment and a conversion keep every deletion mark
// (the invoices a user deleted stay deleted), and the restore puts back what
// the adjustment replaced, byte for byte.
TEST_F(DbtoolAppTest, AdjustConvertAndRestoreKeepWhatTheUserDeleted) {
  std::string dir = Dir() + "/demo";
  ToolRun r = Tool({"demo", dir, "--records", "20", "--faktura", "200"});
  ASSERT_EQ(r.code, 0) << r.err;
  r = Tool({"restore", dir, "3", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Für die Datei < FAKTURA.DBF > gibt es im Unterordner SICHERUNG keine Sicherung !"),
            std::string::npos)
      << r.err;

  r = Tool({"dump", dir + "/FAKTURA.DBF"});
  const std::string before = r.out;
  const size_t deleted = DeletedIn(before);
  ASSERT_GT(deleted, 0u);
  r = Tool({"adjust", dir, "3", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Tool({"dump", dir + "/FAKTURA.DBF"}).out, before);

  r = Tool({"dump", dir + "/KONVERT/FAKTURA.DBF", "--driver", "DBFNTX"});
  ASSERT_EQ(r.code, 0) << r.err;
  const size_t konvert_deleted = DeletedIn(r.out);
  ASSERT_GT(konvert_deleted, 0u);
  r = Tool({"convert", dir, "3", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(DeletedIn(Tool({"dump", dir + "/FAKTURA.DBF"}).out), konvert_deleted);

  // The conversion kept the adjusted table; the adjustment's own generation
  // is gone (one per table).
  r = Tool({"restore", dir, "FAKTURA", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("wurde zurückgeholt aus der Sicherung < FAKTURA_"), std::string::npos) << r.err;
  r = Tool({"dump", dir + "/FAKTURA.DBF"});
  EXPECT_EQ(r.out, before);
  EXPECT_EQ(DeletedIn(r.out), deleted);
  r = Tool({"verify", dir + "/FAKTURA.DBF"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// A number too wide for the catalogue in a KONVERT source: the copy error,
// a non-zero exit, and the table as it was.
TEST_F(DbtoolAppTest, DemoOverflowStopsTheConversion) {
  std::string dir = Dir() + "/demo";
  ToolRun r = Tool({"demo", dir, "--records", "9", "--with-overflow"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string dbf = Bytes(dir + "/ZEKKART.DBF");
  r = Tool({"convert", dir, "2", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Kopier-Fehler im Datensatz : 5"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("wurde angepaßt"), std::string::npos) << r.err;
  EXPECT_EQ(Bytes(dir + "/ZEKKART.DBF"), dbf);
}

}  // namespace
}  // namespace dbs::test
