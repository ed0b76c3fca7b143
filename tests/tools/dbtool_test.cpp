// dbtool end to end: the real binary on real files, with bad input of every
// kind answered by a message and a non-zero exit, and never a damaged file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tests/tools/dbtool_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using ToolRun = dbs::test::DbtoolResult;

// Runs dbtool with `args`, feeding `input` on standard input.
ToolRun Dbtool(const std::vector<std::string>& args, const std::string& input = "") {
  return dbs::test::RunDbtool(args, input);
}

std::vector<json> Lines(const std::string& s) {
  std::vector<json> v;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) v.push_back(json::parse(line));
  return v;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class DbtoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dbtool_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    table_ = (dir_ / "KUNDEN.DBF").string();
    ToolRun r = Dbtool({"create", table_, "--field", "NAME,C,10", "--field", "ANZ,N,5,0", "--field", "PREIS,N,8,2",
                    "--field", "DATUM,D", "--field", "OK,L"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string table_;
};

TEST_F(DbtoolTest, AppendDumpUpdateDeletePackRoundTrip) {
  ToolRun a = Dbtool({"append", table_},
                 "{\"NAME\":\"Müller\",\"ANZ\":5,\"PREIS\":12.5,\"DATUM\":\"20071223\",\"OK\":true}\n"
                 "{\"NAME\":\"Öz\",\"_deleted\":true}\n"
                 "{\"NAME\":\"Weiß\",\"DATUM\":\"\"}\n");
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out, "1\n2\n3\n");

  auto recs = Lines(Dbtool({"dump", table_}).out);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0]["NAME"], "Müller    ");
  EXPECT_EQ(recs[0]["ANZ"], 5);
  EXPECT_EQ(recs[0]["PREIS"], 12.5);
  EXPECT_EQ(recs[0]["DATUM"], "20071223");
  EXPECT_EQ(recs[0]["OK"], true);
  EXPECT_EQ(recs[1]["_deleted"], true);
  EXPECT_EQ(recs[2]["DATUM"], "");
  // Field order is table order, after the two bookkeeping keys.
  std::string first = Dbtool({"dump", table_}).out.substr(0, 40);
  EXPECT_EQ(first.rfind("{\"_recno\":1,\"_deleted\":false,\"NAME\"", 0), 0u) << first;

  ASSERT_EQ(Dbtool({"update", table_, "3"}, "{\"ANZ\":99999,\"OK\":true}").code, 0);
  ASSERT_EQ(Dbtool({"delete", table_, "1"}).code, 0);
  ASSERT_EQ(Dbtool({"recall", table_, "2"}).code, 0);
  recs = Lines(Dbtool({"dump", table_}).out);
  EXPECT_EQ(recs[0]["_deleted"], true);
  EXPECT_EQ(recs[1]["_deleted"], false);
  EXPECT_EQ(recs[2]["ANZ"], 99999);

  ASSERT_EQ(Dbtool({"pack", table_}).code, 0);
  recs = Lines(Dbtool({"dump", table_}).out);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0]["NAME"], "Öz        ");
  EXPECT_EQ(recs[1]["_recno"], 2);

  json info = json::parse(Dbtool({"info", table_}).out);
  EXPECT_EQ(info["version"], "0x03");
  EXPECT_EQ(info["records"], 2);
  EXPECT_EQ(info["header_length"], 32 * 5 + 34);
  EXPECT_EQ(info["record_length"], 1 + 10 + 5 + 8 + 8 + 1);
  EXPECT_EQ(info["fields"][2]["dec"], 2);

  ASSERT_EQ(Dbtool({"zap", table_}).code, 0);
  EXPECT_EQ(json::parse(Dbtool({"info", table_}).out)["records"], 0);
  EXPECT_EQ(fs::file_size(table_), 32u * 5 + 35);
}

// Every kind of bad input is refused with a message and leaves the file as it was.
TEST_F(DbtoolTest, BadInputIsRefusedWithoutDamage) {
  ASSERT_EQ(Dbtool({"append", table_}, "{\"NAME\":\"A\",\"ANZ\":1}\n").code, 0);
  std::string before = ReadFile(table_);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"append", table_}, "{\"NOPE\":1}\n", "unknown field NOPE"},
      {{"append", table_}, "{\"ANZ\":\"five\"}\n", "field ANZ: expects a number"},
      {{"append", table_}, "{\"NAME\":\"elevenchars\"}\n", "field NAME: value too wide"},
      {{"append", table_}, "{\"ANZ\":123456}\n", "field ANZ: value too wide"},
      {{"append", table_}, "{\"ANZ\":18446744073709551615}\n", "field ANZ: value too wide"},
      {{"append", table_}, "{\"PREIS\":123456.78}\n", "field PREIS: value too wide"},
      {{"append", table_}, "{\"DATUM\":\"20071332\"}\n", "not a date"},
      {{"append", table_}, "{\"OK\":1}\n", "field OK: expects true or false"},
      {{"append", table_}, "{\"NAME\":\"€ok\"}\n{\"NAME\":\"\xe4\xb8\xad\"}\n", "outside Windows-1252"},
      {{"append", table_}, "not json\n", "not JSON"},
      {{"update", table_, "7"}, "{\"ANZ\":1}", "record 7 does not exist"},
      {{"update", table_, "1"}, "{\"ANZ\":-12345}", "value too wide"},
      {{"delete", table_, "0"}, "", "does not exist"},
      {{"dump", (dir_ / "MISSING.DBF").string()}, "", "no such table"},
      {{"create", table_, "--field", "X,C,5"}, "", "exists"},
      {{"create", (dir_ / "B.DBF").string(), "--field", "X,Q,5"}, "", "field type must be"},
      {{"create", (dir_ / "B.DBF").string(), "--field", "X,N,5,4"}, "", "numeric field"},
  };
  for (const Case& c : cases) {
    ToolRun r = Dbtool(c.args, c.input);
    EXPECT_NE(r.code, 0) << c.args[0] << " " << c.input;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err << " expected: " << c.message;
  }
  // The valid first line of the Windows-1252 case went in; nothing else did.
  auto recs = Lines(Dbtool({"dump", table_}).out);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1]["NAME"], "€ok       ");
  EXPECT_EQ(recs[0]["ANZ"], 1);
  EXPECT_FALSE(fs::exists(dir_ / "B.DBF"));
}

TEST_F(DbtoolTest, NotATableIsReported) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"EMPTY.DBF", ""},
      {"SHORT.DBF", std::string("\x03\x7e\x01", 3)},
      {"TEXT.DBF", "this is a text file, not a table at all ........................"},
      {"DB4.DBF", std::string("\x04", 1) + std::string(64, '\0')},
  };
  for (const Case& c : cases) {
    std::ofstream(dir_ / c.name, std::ios::binary) << c.bytes;
    for (const char* cmd : {"info", "dump"}) {
      ToolRun r = Dbtool({cmd, (dir_ / c.name).string()});
      EXPECT_EQ(r.code, 1) << c.name;
      EXPECT_NE(r.err.find("Corruption detected"), std::string::npos) << c.name << ": " << r.err;
      EXPECT_EQ(ReadFile(dir_ / c.name), c.bytes);
    }
  }
}

// Another process holding the table exclusively is reported as such.
TEST_F(DbtoolTest, TableHeldExclusivelyByAnotherProcess) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = dbs::DBUSEAREA(true, "DBFCDX", table_, "", false, false);
    char c = ok ? '1' : '0';
    if (write(ready[1], &c, 1) != 1) _exit(3);
    if (read(release[0], &c, 1) != 1) _exit(4);
    _exit(ok ? 0 : 2);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  for (auto args : std::vector<std::vector<std::string>>{{"dump", table_}, {"append", table_}, {"pack", table_}}) {
    ToolRun r = Dbtool(args, "{\"ANZ\":1}\n");
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
  }
  ASSERT_EQ(write(release[1], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Free again: the same commands work.
  EXPECT_EQ(Dbtool({"append", table_}, "{\"ANZ\":1}\n").code, 0);
}

// Shared appends and updates hold the record lock and keep records of
// concurrent writers.
TEST_F(DbtoolTest, SharedAppendsFromManyProcessesLoseNothing) {
  constexpr int kProcs = 4, kEach = 25;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    std::string input;
    for (int i = 0; i < kEach; ++i) input += "{\"NAME\":\"P" + std::to_string(p) + "\",\"ANZ\":" + std::to_string(i) + "}\n";
    pid_t pid = fork();
    if (pid == 0) {
      ToolRun r = Dbtool({"append", table_, "--shared"}, input);
      _exit(r.code);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto recs = Lines(Dbtool({"dump", table_}).out);
  ASSERT_EQ(recs.size(), static_cast<size_t>(kProcs * kEach));
  std::map<std::string, std::vector<int>> seen;
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(recs[i]["_recno"], i + 1);
    seen[recs[i]["NAME"]].push_back(recs[i]["ANZ"]);
  }
  for (auto& [name, values] : seen) {
    ASSERT_EQ(values.size(), static_cast<size_t>(kEach)) << name;
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i) << name;  // each writer's order kept
  }
  json info = json::parse(Dbtool({"info", table_}).out);
  EXPECT_EQ(info["records"], kProcs * kEach);
  // The file ends right after the last record: shared appends write no end mark.
  EXPECT_EQ(fs::file_size(table_), static_cast<uintmax_t>(32 * 5 + 34 + kProcs * kEach * 33));
}

// Index commands: a tag in the structural bag, seeks with every rule, the
// tag order in dump and the tag list in info.
TEST_F(DbtoolTest, IndexSeekAndOrderedDump) {
  ASSERT_EQ(Dbtool({"append", table_}, "{\"NAME\":\"Zeppelin\",\"ANZ\":3}\n{\"NAME\":\"adler\",\"ANZ\":1}\n"
                                       "{\"NAME\":\"Meier\",\"ANZ\":2}\n{\"NAME\":\"meier\",\"ANZ\":4}\n")
                .code,
            0);
  ToolRun r = Dbtool({"index", table_, "NAMEN", "UPPER(NAME)"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Dbtool({"index", table_, "ANZD", "ANZ", "--descending"}).code, 0);
  ASSERT_EQ(Dbtool({"index", table_, "NAMU", "UPPER(NAME)", "--unique"}).code, 0);

  std::vector<int> order;
  for (auto& rec : Lines(Dbtool({"dump", table_, "--order", "NAMEN"}).out)) order.push_back(rec["_recno"]);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 1}));
  order.clear();
  for (auto& rec : Lines(Dbtool({"dump", table_, "--order", "ANZD"}).out)) order.push_back(rec["_recno"]);
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2}));
  order.clear();
  for (auto& rec : Lines(Dbtool({"dump", table_, "--order", "NAMU"}).out)) order.push_back(rec["_recno"]);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));  // one entry per value, the lowest record

  struct Case {
    std::vector<std::string> extra;
    bool found;
    int recno;
    bool eof;
  } cases[] = {
      {{"NAMEN", "MEIER"}, true, 3, false},
      {{"NAMEN", "MEIER", "--last"}, true, 4, false},
      {{"NAMEN", "ME"}, true, 3, false},                 // a shorter key matches its prefix
      {{"NAMEN", "N", "--soft"}, false, 1, false},       // soft: the next greater key
      {{"NAMEN", "N", "--no-soft"}, false, 5, true},     // not soft: end of file
      {{"NAMEN", "ZZ", "--soft"}, false, 5, true},
      {{"ANZD", "2"}, true, 3, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"seek", table_};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ToolRun s = Dbtool(args);
    ASSERT_EQ(s.code, 0) << s.err;
    json j = json::parse(s.out);
    EXPECT_EQ(j["found"], c.found) << c.extra[1];
    EXPECT_EQ(j["recno"], c.recno) << c.extra[1];
    EXPECT_EQ(j["eof"], c.eof) << c.extra[1];
  }

  json info = json::parse(Dbtool({"info", table_}).out);
  EXPECT_EQ(info["structural_index_flag"], true);
  ASSERT_EQ(info["tags"].size(), 3u);
  EXPECT_EQ(info["tags"][0]["name"], "NAMEN");
  EXPECT_EQ(info["tags"][0]["key"], "UPPER(NAME)");
  EXPECT_EQ(info["tags"][0]["key_length"], 10);
  EXPECT_EQ(info["tags"][1]["descending"], true);
  EXPECT_EQ(info["tags"][1]["key_type"], "N");
  EXPECT_EQ(info["tags"][2]["unique"], true);

  ToolRun bad = Dbtool({"index", table_, "BAD", "UPPER(NAME"});
  EXPECT_NE(bad.code, 0);
  EXPECT_EQ(Dbtool({"seek", table_, "NOPE", "x"}).code, 1);
}

}  // namespace
