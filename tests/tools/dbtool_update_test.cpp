// `dbtool update TABLE` without a record number: JSON lines, each naming its
// record, all checked before the first change and applied in one open of the
// table, in shared use each under its record lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dbtool_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using dbs::test::DbtoolResult;
using dbs::test::RunDbtool;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class DbtoolUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = dbs::test::MakeTempDirectory("dbtool_update_");
    table_ = (dir_ / "KUNDEN.DBF").string();
    cdx_ = dir_ / "KUNDEN.cdx";
    ASSERT_EQ(RunDbtool({"create", table_, "--field", "NAME,C,10", "--field", "ANZ,N,5,0", "--field", "DATUM,D",
                         "--field", "OK,L", "--field", "NOTIZ,M"})
                  .code,
              0);
    std::string rows;
    for (int i = 1; i <= 6; ++i)
      rows += "{\"NAME\":\"N" + std::to_string(i) + "\",\"ANZ\":" + std::to_string(i * 10) + "}\n";
    ASSERT_EQ(RunDbtool({"append", table_}, rows).code, 0);
    ASSERT_EQ(RunDbtool({"index", table_, "NAMEN", "UPPER(NAME)"}).code, 0);
    ASSERT_EQ(RunDbtool({"index", table_, "ANZ", "ANZ"}).code, 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<json> Dump(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"dump", table_};
    args.insert(args.end(), extra.begin(), extra.end());
    DbtoolResult r = RunDbtool(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<json> v;
    for (const std::string& line : dbs::test::OutputLines(r.out)) v.push_back(json::parse(line));
    return v;
  }
  std::vector<int> Order(const std::string& tag) {
    std::vector<int> v;
    for (const json& rec : Dump({"--order", tag})) v.push_back(rec["_recno"]);
    return v;
  }
  void ExpectSound() {
    DbtoolResult v = RunDbtool({"verify", table_});
    EXPECT_EQ(v.code, 0) << v.out << v.err;
  }

  fs::path dir_;
  std::string table_;
  fs::path cdx_;
};

// Lines go in order, in one run: a record named twice ends with its last
// change, keys follow every change, memo texts and deletion marks too.
TEST_F(DbtoolUpdateTest, AppliesEveryLineInOrder) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    std::vector<std::string> args = {"update", table_};
    if (shared) args.push_back("--shared");
    std::string tag = shared ? "s" : "x";
    DbtoolResult r = RunDbtool(args, "{\"_recno\":3,\"NAME\":\"A" + tag + "\",\"ANZ\":1}\n"
                                     "\n"
                                     "{\"ANZ\":99,\"_recno\":6,\"DATUM\":\"20240229\",\"OK\":true}\r\n"
                                     "{\"_recno\":5,\"_deleted\":true,\"NOTIZ\":\"Rückruf " + tag + "\"}\n"
                                     "{\"_recno\":3,\"NAME\":\"Z" + tag + "\"}");  // no newline at the end
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::vector<json> recs = Dump();
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[2]["NAME"], "Z" + tag + "        ");
    EXPECT_EQ(recs[2]["ANZ"], 1);
    EXPECT_EQ(recs[5]["ANZ"], 99);
    EXPECT_EQ(recs[5]["DATUM"], "20240229");
    EXPECT_EQ(recs[5]["OK"], true);
    EXPECT_EQ(recs[4]["_deleted"], true);
    EXPECT_EQ(recs[4]["NOTIZ"], "Rückruf " + tag);
    EXPECT_EQ(recs[0]["NAME"], "N1        ");  // records not named stay as they were
    EXPECT_EQ(Order("NAMEN"), (std::vector<int>{1, 2, 4, 5, 6, 3}));
    EXPECT_EQ(Order("ANZ"), (std::vector<int>{3, 1, 2, 4, 5, 6}));
    ExpectSound();
    // The deletion mark goes again, the rest stays.
    ASSERT_EQ(RunDbtool(args, "{\"_recno\":5,\"_deleted\":false}\n").code, 0);
    EXPECT_EQ(Dump()[4]["_deleted"], false);
  }
}

// A bad line anywhere stops the batch before the first change: the message
// names the line, and the table and its index keep every byte.
TEST_F(DbtoolUpdateTest, BadLineChangesNothing) {
  const std::string good = "{\"_recno\":1,\"NAME\":\"Neu\",\"ANZ\":7}\n{\"_recno\":2,\"ANZ\":8}\n";
  struct Case {
    std::string bad;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{\"_recno\":3,\"NAME\":", "line 3: not JSON"},
      {"[1,2]", "line 3: expected a JSON object"},
      {"{\"NAME\":\"X\"}", "line 3: no \"_recno\""},
      {"{\"_recno\":0,\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6, not 0"},
      {"{\"_recno\":7,\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6, not 7"},
      {"{\"_recno\":-1,\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6, not -1"},
      // 2^32 + 1 is no record 1.
      {"{\"_recno\":4294967297,\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6"},
      {"{\"_recno\":18446744073709551615,\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6"},
      {"{\"_recno\":2.5,\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6"},
      {"{\"_recno\":\"2\",\"ANZ\":1}", "line 3: _recno must be a record number from 1 to 6"},
      {"{\"_recno\":2,\"NOPE\":1}", "line 3: unknown field NOPE"},
      {"{\"_recno\":2,\"_what\":1}", "line 3: unknown key _what"},
      {"{\"_recno\":2,\"ANZ\":\"five\"}", "line 3: field ANZ: expects a number"},
      {"{\"_recno\":2,\"ANZ\":123456}", "line 3: field ANZ: value too wide"},
      {"{\"_recno\":2,\"NAME\":\"elevenchars\"}", "line 3: field NAME: value too wide"},
      {"{\"_recno\":2,\"DATUM\":\"20230229\"}", "line 3: field DATUM"},
      {"{\"_recno\":2,\"OK\":1}", "line 3: field OK: expects true or false"},
      {"{\"_recno\":2,\"_deleted\":\"yes\"}", "line 3: _deleted expects true or false"},
      {"{\"_recno\":2,\"NOTIZ\":\"\xe4\xb8\xad\"}", "line 3: field NOTIZ: text has characters outside Windows-1252"},
  };
  const std::string dbf_before = ReadFile(table_), cdx_before = ReadFile(cdx_),
                    fpt_before = ReadFile(dir_ / "KUNDEN.fpt");
  for (bool shared : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.bad + (shared ? " (shared)" : ""));
      std::vector<std::string> args = {"update", table_};
      if (shared) args.push_back("--shared");
      // Good lines after the bad one are not applied either.
      DbtoolResult r = RunDbtool(args, good + c.bad + "\n{\"_recno\":4,\"ANZ\":9}\n");
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
      ASSERT_EQ(ReadFile(table_), dbf_before);
      ASSERT_EQ(ReadFile(cdx_), cdx_before);
      ASSERT_EQ(ReadFile(dir_ / "KUNDEN.fpt"), fpt_before);
    }
  }
}

// Opens args[0] shared, locks record args[1] and holds it until told.
DBS_CHILD_MAIN(HoldRecordLock) {
  bool ok = dbs::DBUSEAREA(true, "DBFCDX", args[0], "", true, false) &&
            dbs::DBGOTO(dbs::Value::Number(std::stod(args[1]))) && dbs::RLOCK();
  ch.Send(ok ? '1' : '0');
  ch.Receive();
  dbs::DBCLOSEALL();
  return ok ? 0 : 2;
}

// In shared use another program may hold a record lock: lines before the
// locked record are applied (each under its own lock), the line that meets
// it is named, and nothing after it is applied.
TEST_F(DbtoolUpdateTest, SharedBatchStopsAtARecordLockedByAnotherProcess) {
  dbs::test::ChildProcess holder(HoldRecordLock, {table_, "4"});
  ASSERT_EQ(holder.Receive(), '1');
  // Exclusive use is refused while the other program has the table open.
  DbtoolResult r = RunDbtool({"update", table_}, "{\"_recno\":1,\"ANZ\":1}\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;

  const std::string lines = "{\"_recno\":1,\"ANZ\":11}\n{\"_recno\":2,\"ANZ\":12}\n"
                            "{\"_recno\":4,\"ANZ\":14}\n{\"_recno\":5,\"ANZ\":15}\n";
  r = RunDbtool({"update", table_, "--shared"}, lines);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 3: record 4 is locked by another user; the 2 lines before it were applied"),
            std::string::npos)
      << r.err;
  std::vector<json> recs = Dump();
  EXPECT_EQ(recs[0]["ANZ"], 11);
  EXPECT_EQ(recs[1]["ANZ"], 12);
  EXPECT_EQ(recs[3]["ANZ"], 40);
  EXPECT_EQ(recs[4]["ANZ"], 50);
  // Records the other program does not hold are free to it and to others:
  // no lock of the batch outlived its line.
  r = RunDbtool({"update", table_, "--shared"}, "{\"_recno\":2,\"ANZ\":22}\n{\"_recno\":5,\"ANZ\":25}\n");
  EXPECT_EQ(r.code, 0) << r.err;

  holder.Send('x');
  ASSERT_TRUE(holder.Wait().ok());
  r = RunDbtool({"update", table_, "--shared"}, lines);
  EXPECT_EQ(r.code, 0) << r.err;
  recs = Dump();
  EXPECT_EQ(recs[1]["ANZ"], 12);
  EXPECT_EQ(recs[3]["ANZ"], 14);
  EXPECT_EQ(recs[4]["ANZ"], 15);
  EXPECT_EQ(Order("ANZ"), (std::vector<int>{1, 2, 4, 5, 3, 6}));
  ExpectSound();
}

// Without a record number nor lines, nothing happens; a record number keeps
// the one-object form, where "_recno" is not needed.
TEST_F(DbtoolUpdateTest, EmptyInputAndTheOneRecordForm) {
  const std::string before = ReadFile(table_);
  DbtoolResult r = RunDbtool({"update", table_}, "");
  EXPECT_EQ(r.code, 0) << r.err;
  r = RunDbtool({"update", table_}, "\n  \n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(table_), before);
  r = RunDbtool({"update", table_, "2"}, "{\"ANZ\":3}");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Dump()[1]["ANZ"], 3);
}

}  // namespace
