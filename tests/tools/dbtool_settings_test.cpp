// dbtool works with the desktop program's settings in every command (dates
// as day.month.four-digit year in keys), takes another application's date
// format on request, and opens tables whatever their file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/dbtool_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace dbs::test {
namespace {

std::vector<uint32_t> Order(const std::vector<std::string>& dump_args) {
  auto r = RunDbtool(dump_args);
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<uint32_t> recnos;
  for (const std::string& line : OutputLines(r.out)) recnos.push_back(json::parse(line)["_recno"].get<uint32_t>());
  return recnos;
}

// The issue's own steps: a demo directory, the program's index build, then
// verify on the tables whose keys hold DTOC: the check computes the keys
// with the same date format as the build.
TEST(DbtoolSettings, VerifyAcceptsTheProgramsOwnIndexBuild) {
  TempDir dir;
  std::string d = dir.File("daten");
  ASSERT_EQ(RunDbtool({"demo", d, "--records", "40", "--cdx", "none", "--no-konvert", "--no-backup"}).code, 0);
  // The application's own files keep the program's date format.
  auto refused = RunDbtool({"--date-format", "MM/DD/YY", "reindex", d, "--all", "--yes"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("--date-format is for tables of other applications"), std::string::npos) << refused.err;
  EXPECT_FALSE(FileExists(d + "/SOFTWARE.cdx"));
  auto build = RunDbtool({"reindex", d, "--all", "--yes"});
  ASSERT_EQ(build.code, 0) << build.err;
  for (const char* table : {"SOFTWARE.DBF", "STATIST.DBF"}) {
    SCOPED_TRACE(table);
    auto r = RunDbtool({"verify", d + "/" + table});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("result: OK"), std::string::npos) << r.out;
  }
}

class DbtoolDates : public ::testing::Test {
 protected:
  // Dates whose order differs by day-first and month-first keys.
  void Make(const std::string& table) {
    ASSERT_EQ(RunDbtool({"create", table, "--field", "D,D,8"}).code, 0);
    auto r = RunDbtool({"append", table}, "{\"D\":\"20231224\"}\n{\"D\":\"20240130\"}\n{\"D\":\"20230210\"}\n");
    ASSERT_EQ(r.code, 0) << r.err;
  }
  static json TagInfo(const std::string& table, const std::string& tag) {
    auto r = RunDbtool({"info", table});
    EXPECT_EQ(r.code, 0) << r.err;
    json info = json::parse(r.out);
    for (const json& t : info["tags"])
      if (t["name"] == tag) return t;
    ADD_FAILURE() << "no tag " << tag << " in " << r.out;
    return {};
  }
  TempDir dir_;
};

TEST_F(DbtoolDates, IndexBuildsDtocKeysInTheProgramsDateFormat) {
  std::string t = dir_.File("TERMINE.DBF");
  Make(t);
  auto r = RunDbtool({"index", t, "TAG", "DTOC(D)"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(TagInfo(t, "TAG")["key_length"], 10);
  // Day first: 10.02.2023, 24.12.2023, 30.01.2024.
  EXPECT_EQ(Order({"dump", t, "--order", "TAG"}), (std::vector<uint32_t>{3, 1, 2}));
  auto seek = RunDbtool({"seek", t, "TAG", "24.12.2023", "--no-soft"});
  ASSERT_EQ(seek.code, 0) << seek.err;
  EXPECT_EQ(json::parse(seek.out)["recno"], 1);
  EXPECT_EQ(RunDbtool({"verify", t}).code, 0);
  // The same keys are wrong for an application that writes month first.
  auto other = RunDbtool({"verify", t, "--date-format", "MM/DD/YY"});
  EXPECT_EQ(other.code, 1) << other.out;
  EXPECT_NE(other.out.find("tag TAG: key of record"), std::string::npos) << other.out;
}

TEST_F(DbtoolDates, DateFormatOptionServesTablesOfOtherApplications) {
  std::string t = dir_.File("FREMD.DBF");
  Make(t);
  // Before the command or after its arguments: a global option either way.
  auto r = RunDbtool({"--date-format", "mm/dd/yy", "index", t, "TAG", "DTOC(D)"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(TagInfo(t, "TAG")["key_length"], 8);
  EXPECT_EQ(Order({"dump", t, "--order", "TAG"}), (std::vector<uint32_t>{2, 3, 1}));
  auto seek = RunDbtool({"seek", t, "TAG", "12/24/23", "--no-soft", "--date-format", "MM/DD/YY"});
  ASSERT_EQ(seek.code, 0) << seek.err;
  EXPECT_TRUE(json::parse(seek.out)["found"].get<bool>()) << seek.out;
  EXPECT_EQ(RunDbtool({"verify", t, "--date-format", "MM/DD/YY"}).code, 0);
  EXPECT_EQ(RunDbtool({"verify", t}).code, 1);
  // A four-digit year pattern with another order and separator.
  auto iso = RunDbtool({"--date-format", "YYYY-MM-DD", "index", t, "ISO", "DTOC(D)"});
  ASSERT_EQ(iso.code, 0) << iso.err;
  EXPECT_EQ(TagInfo(t, "ISO")["key_length"], 10);
  EXPECT_EQ(Order({"dump", t, "--order", "ISO"}), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(DbtoolDates, BadDateFormatIsAnErrorAndChangesNothing) {
  std::string t = dir_.File("FREMD.DBF");
  Make(t);
  std::string before = ReadFileBytes(t);
  for (const char* bad : {"XX", "DD.MM", "DD.MM.YYY", "DD..MM.YY", "DD.MM.YY.DD", "DD MM YY", "german"}) {
    SCOPED_TRACE(bad);
    auto r = RunDbtool({"--date-format", bad, "index", t, "TAG", "DTOC(D)"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("bad --date-format"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadFileBytes(t), before);
  EXPECT_FALSE(FileExists(dir_.File("FREMD.cdx")));
}

// File names that are no valid alias: single letters that name work areas,
// a leading digit, a blank, a hyphen. Every table command opens them.
TEST(DbtoolFileNames, TablesWhoseNameIsNoAliasOpenInEveryCommand) {
  TempDir dir;
  for (const char* name : {"A", "k", "M", "1X", "MY FILE", "MY-FILE", "2024-01"}) {
    SCOPED_TRACE(name);
    std::string t = dir.File(std::string(name) + ".DBF");
    auto ok = [](const DbtoolResult& r) {
      EXPECT_EQ(r.code, 0) << r.err;
      return r;
    };
    ok(RunDbtool({"create", t, "--field", "NAME,C,10", "--field", "NR,N,4"}));
    ok(RunDbtool({"append", t}, "{\"NAME\":\"Berta\",\"NR\":2}\n{\"NAME\":\"Anna\",\"NR\":1}\n"));
    ok(RunDbtool({"append", t, "--shared"}, "{\"NAME\":\"Carl\",\"NR\":3}\n"));
    ok(RunDbtool({"index", t, "NAME", "UPPER(NAME)"}));
    ok(RunDbtool({"update", t, "3", "--shared"}, "{\"NAME\":\"Cora\"}"));
    ok(RunDbtool({"delete", t, "1"}));
    ok(RunDbtool({"pack", t}));
    EXPECT_EQ(Order({"dump", t, "--order", "NAME"}), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(json::parse(ok(RunDbtool({"seek", t, "NAME", "CORA"})).out)["recno"], 2);
    EXPECT_EQ(json::parse(ok(RunDbtool({"info", t})).out)["records"], 2);
    ok(RunDbtool({"verify", t}));
  }
}

}  // namespace
}  // namespace dbs::test
