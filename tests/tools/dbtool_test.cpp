// dbtool end to end: the real binary on real files, with bad input of every
// kind answered by a message and a non-zero exit, and never a damaged file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tests/support/leaf_reader_model.h"
#include "tests/support/child_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dbtool_run.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using ToolRun = dbs::test::DbtoolResult;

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
    dir_ = dbs::test::MakeTempDirectory("dbtool_test_");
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

// Opens args[0] exclusively and keeps it until told.
DBS_CHILD_MAIN(HoldExclusively) {
  bool ok = dbs::DBUSEAREA(true, "DBFCDX", args[0], "", false, false);
  ch.Send(ok ? '1' : '0');
  ch.Receive();
  return ok ? 0 : 2;
}

// Another process holding the table exclusively is reported as such.
TEST_F(DbtoolTest, TableHeldExclusivelyByAnotherProcess) {
  dbs::test::ChildProcess holder(HoldExclusively, {table_});
  ASSERT_EQ(holder.Receive(), '1');
  for (auto args : std::vector<std::vector<std::string>>{{"dump", table_}, {"append", table_}, {"pack", table_}}) {
    ToolRun r = Dbtool(args, "{\"ANZ\":1}\n");
    EXPECT_EQ(r.code, 1) << args[0];
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
  }
  holder.Send('x');
  EXPECT_TRUE(holder.Wait().ok());
  // Free again: the same commands work.
  EXPECT_EQ(Dbtool({"append", table_}, "{\"ANZ\":1}\n").code, 0);
}

// Shared appends and updates hold the record lock and keep records of
// concurrent writers.
TEST_F(DbtoolTest, SharedAppendsFromManyProcessesLoseNothing) {
  constexpr int kProcs = 4, kEach = 25;
  std::vector<std::unique_ptr<dbs::test::RunningProgram>> writers;
  for (int p = 0; p < kProcs; ++p) {
    std::string input;
    for (int i = 0; i < kEach; ++i) input += "{\"NAME\":\"P" + std::to_string(p) + "\",\"ANZ\":" + std::to_string(i) + "}\n";
    writers.push_back(std::make_unique<dbs::test::RunningProgram>(DBS_DBTOOL,
                                                                  std::vector<std::string>{"append", table_, "--shared"}, input));
  }
  for (auto& w : writers) {
    dbs::test::ProgramResult r = w->Wait();
    EXPECT_TRUE(r.ok()) << r.Describe();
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

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The keys of a tag whose keys fit one leaf, read from the file bytes by a
// reader that keeps no fill bytes: the directory's leaf gives the tag's
// header, the header its root leaf.
std::vector<dbs::test::ModelEntry> RootLeafKeys(const std::string& cdx, const std::string& tag, int key_length,
                                                uint8_t fill, std::string* leaf) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(cdx.data());
  std::vector<dbs::test::ModelEntry> dir, keys;
  std::string why;
  EXPECT_TRUE(dbs::test::ReadLeafFromPredecessors(bytes + Le32(cdx, 0), 10, ' ', &dir, &why)) << why;
  for (const auto& e : dir) {
    if (e.key.substr(0, e.key.find(' ')) != tag) continue;
    const uint32_t root = Le32(cdx, e.recno);
    *leaf = cdx.substr(root, 512);
    EXPECT_EQ(static_cast<uint8_t>((*leaf)[0]), 3) << tag << ": a root leaf";
    EXPECT_TRUE(dbs::test::ReadLeafFromPredecessors(bytes + root, key_length, fill, &keys, &why)) << tag << ": " << why;
  }
  return keys;
}

std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    if (!h.empty()) h += ' ';
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// Tags written by dbtool keep to the leaf form every reader of the format
// understands: no key takes over a byte its predecessor leaves out as fill,
// in the build and after a key changes.
TEST_F(DbtoolTest, IndexLeavesTakeOverNoFillOfTheKeyBefore) {
  const std::string table = (dir_ / "NAMEN.DBF").string();
  ASSERT_EQ(Dbtool({"create", table, "--field", "NAME,C,20", "--field", "NR,N,10,0"}).code, 0);
  ASSERT_EQ(Dbtool({"append", table}, "{\"NAME\":\"Meier\",\"NR\":786432}\n{\"NAME\":\"Meier Hans\",\"NR\":786519}\n"
                                      "{\"NAME\":\"Meierr\",\"NR\":900000}\n{\"NAME\":\"Mueller\",\"NR\":1000000}\n")
                .code,
            0);
  ASSERT_EQ(Dbtool({"index", table, "NAMEN", "UPPER(NAME)"}).code, 0);
  ASSERT_EQ(Dbtool({"index", table, "NR", "NR"}).code, 0);
  const std::string cdx_path = (dir_ / "NAMEN.cdx").string();

  std::string leaf;
  auto names = RootLeafKeys(ReadFile(cdx_path), "NAMEN", 20, ' ', &leaf);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[1].key, "MEIER HANS          ");
  // "MEIER HANS" takes over five bytes of "MEIER" and stores " HANS".
  EXPECT_EQ(Hex(leaf.substr(24, 12)), "01 00 78 02 40 51 03 40 71 04 40 68");
  EXPECT_EQ(leaf.substr(512 - 17), "UELLERR HANSMEIER");
  auto numbers = RootLeafKeys(ReadFile(cdx_path), "NR", 8, 0, &leaf);
  ASSERT_EQ(numbers.size(), 4u);
  // 786519 takes over two of the three bytes it shares with 786432: the
  // third is one of the six zero bytes 786432 leaves out.
  EXPECT_EQ(Hex(leaf.substr(24, 6)), "01 00 60 02 00 42");
  EXPECT_EQ(Hex(numbers[1].key), "C1 28 00 AE 00 00 00 00");

  // The first record changes: its key leaves, the next key is written anew
  // behind a new predecessor.
  ASSERT_EQ(Dbtool({"update", table, "1"}, "{\"NAME\":\"Mei\",\"NR\":786520}").code, 0);
  names = RootLeafKeys(ReadFile(cdx_path), "NAMEN", 20, ' ', &leaf);
  std::vector<std::string> got;
  for (const auto& e : names) got.push_back(e.key.substr(0, e.key.find_last_not_of(' ') + 1) + "/" + std::to_string(e.recno));
  EXPECT_EQ(got, (std::vector<std::string>{"MEI/1", "MEIER HANS/2", "MEIERR/3", "MUELLER/4"}));
  numbers = RootLeafKeys(ReadFile(cdx_path), "NR", 8, 0, &leaf);
  ASSERT_EQ(numbers.size(), 4u);
  EXPECT_EQ(numbers[0].recno, 2u);
  EXPECT_EQ(numbers[1].recno, 1u);
  ToolRun v = Dbtool({"verify", table});
  EXPECT_EQ(v.code, 0) << v.out << v.err;
}

}  // namespace
