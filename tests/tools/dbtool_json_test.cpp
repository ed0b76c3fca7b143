// dump and append of the real binary on real tables: the text is the
// reference's, byte for byte, in natural and in tag order; what dump wrote,
// append reads back into the same records; long lines, a last line without
// its line end, and output that cannot be written.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/tools/dbtool_run.h"
#include "tests/tools/reference_json.h"

namespace dbs::test {
namespace {

namespace fs = std::filesystem;

class DbtoolJsonTest : public EngineTest {
 protected:
  // The reference's text of every record of the open table, in the order
  // of `tag` (natural order when empty).
  static std::string ReferenceDump(const std::string& tag = "") {
    WorkArea* wa = CurrentWorkArea();
    std::string prev;
    EXPECT_TRUE(wa->OrderListFocus(tag.empty() ? OrderRef::Number(0) : OrderRef::Name(tag), &prev));
    std::string text;
    EXPECT_TRUE(wa->GoTop());
    while (!wa->Eof()) {
      text += reference::RecordJson(wa).dump() + "\n";
      EXPECT_TRUE(wa->Skip(1));
    }
    return text;
  }

  static std::string Ok(const std::vector<std::string>& args, const std::string& input = "") {
    DbtoolResult r = RunDbtool(args, input);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
    return r.out;
  }
};

TEST_F(DbtoolJsonTest, FakturaDumpsAsTheReferenceAndAppendsBack) {
  std::string dir = Path("demo");
  Ok({"demo", dir, "--records", "3", "--faktura", "400", "--cdx", "fresh", "--no-konvert", "--no-backup"});
  std::string table = dir + "/FAKTURA.DBF";
  std::string natural = Ok({"dump", table});
  std::string ordered = Ok({"dump", table, "--order", "FAKT3"});
  std::string ordered5 = Ok({"dump", table, "--order", "FAKT5"});

  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", true, true));
  EXPECT_EQ(natural, ReferenceDump());
  EXPECT_EQ(ordered, ReferenceDump("FAKT3"));
  EXPECT_EQ(ordered5, ReferenceDump("FAKT5"));
  DBCLOSEALL();
  ASSERT_NE(natural.find("\"_deleted\":true"), std::string::npos);  // deleted records are among them
  ASSERT_NE(natural, ordered);

  // The dump appended to an empty copy gives the same records again.
  std::string memo;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string() == "FAKTURA.fpt" || e.path().filename().string() == "FAKTURA.FPT") memo = e.path();
  ASSERT_FALSE(memo.empty());
  fs::copy_file(table, Path("COPY.DBF"));
  fs::copy_file(memo, Path("COPY.fpt"));
  Ok({"zap", Path("COPY.DBF")});
  std::string numbers;
  for (int i = 1; i <= 400; ++i) numbers += std::to_string(i) + "\n";
  EXPECT_EQ(Ok({"append", Path("COPY.DBF")}, natural), numbers);
  EXPECT_EQ(Ok({"dump", Path("COPY.DBF")}), natural);
}

TEST_F(DbtoolJsonTest, LongLinesAndALastLineWithoutItsEnd) {
  std::string table = Path("NOTES.DBF");
  Ok({"create", table, "--field", "NAME,C,8", "--field", "NOTIZ,M"});
  // Memos longer than the reader's block, a blank line, CRLF, no final line end.
  std::string big(3 << 20, 'x');
  big[12345] = '"';
  std::string input = "{\"NAME\":\"lang\",\"NOTIZ\":\"" + std::string(1 << 20, 'a') + "\"}\n\n" +
                      "{\"NAME\":\"crlf\"}\r\n" + "{\"NOTIZ\":\"" + big.substr(0, 12345) + "\\\"" +
                      big.substr(12346) + "\",\"NAME\":\"end\"}";
  EXPECT_EQ(Ok({"append", table}, input), "1\n2\n3\n");
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "", true, true));
  std::string expected = ReferenceDump();
  DBCLOSEALL();
  EXPECT_EQ(Ok({"dump", table}), expected);
  EXPECT_NE(expected.find(std::string(1 << 20, 'a')), std::string::npos);
  EXPECT_NE(expected.find("\"NAME\":\"end     \""), std::string::npos);
}

// A bad line ends the append before its record exists: the records of the
// lines before it are there, and the table and memo file are byte for byte
// what appending only those lines gives -- also when the bad value comes
// after a memo text, a repeated key or a good value of every kind.
TEST_F(DbtoolJsonTest, ABadLineLeavesNothingHalfWritten) {
  auto make = [this](const std::string& name) {
    std::string table = Path(name + ".DBF");
    Ok({"create", table, "--field", "NAME,C,8", "--field", "NOTIZ,M", "--field", "ANZ,N,5,0", "--field",
        "PREIS,N,8,2", "--field", "DATUM,D", "--field", "OK,L"});
    return table;
  };
  auto files = [this](const std::string& name) {
    std::string bytes;
    for (const char* ext : {".DBF", ".fpt", ".FPT"})
      if (fs::exists(Path(name + ext))) bytes += ReadFileBytes(Path(name + ext)) + "|";
    return bytes;
  };
  const std::string good =
      "{\"NAME\":\"M\u00fcller\",\"NOTIZ\":\"" + std::string(3000, 'n') + "\",\"ANZ\":5,\"PREIS\":1.5,"
      "\"DATUM\":\"20071223\",\"OK\":true}\n"
      "{\"NAME\":\"Wei\u00df\",\"_deleted\":true,\"NOTIZ\":\"kurz\"}\n";
  const std::string memo = "\"NOTIZ\":\"" + std::string(5000, 'm') + "\"";
  const std::string expected = files((Ok({"append", make("GOOD")}, good), "GOOD"));
  ASSERT_NE(expected.find(std::string(3000, 'n')), std::string::npos);

  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"{" + memo + ",\"ANZ\":123456}", "line 3: field ANZ: value too wide"},
      {"{" + memo + ",\"NAME\":\"x\",\"DATUM\":\"20070230\"}", "not a date"},
      {"{\"NAME\":\"a\",\"OK\":false," + memo + ",\"NAME\":\"\u4e2d\"}", "outside Windows-1252"},
      {"{" + memo + ",\"PREIS\":1.5,\"NOPE\":1}", "line 3: unknown field NOPE"},
      {"{" + memo + ",\"NAME\":\"zu lang fuer acht\"}", "line 3: field NAME: value too wide"},
      {"{" + memo + ",\"ANZ\":5", "line 3: not JSON"},
      {"{" + memo + ",\"NOTIZ\":7}", "line 3: field NOTIZ: expects a string"},
      {"[" + memo + "]", "line 3: "},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "BAD" + std::to_string(n++);
    std::string table = make(name);
    DbtoolResult r = RunDbtool({"append", table}, good + c.line + "\n{\"NAME\":\"danach\"}\n");
    EXPECT_EQ(r.code, 1) << c.line.substr(0, 80);
    EXPECT_EQ(r.out, "1\n2\n") << c.line.substr(0, 80);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(files(name), expected) << c.line.substr(0, 80);
  }
}

#ifndef _WIN32
// Output that cannot be written is a failure, not a short success.
TEST_F(DbtoolJsonTest, OutputThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::string table = Path("T.DBF");
  Ok({"create", table, "--field", "NAME,C,8"});
  Ok({"append", table}, "{\"NAME\":\"a\"}\n");
  const std::string tool = DBS_DBTOOL;
  const std::string err = Path("err.txt");
  struct Case {
    std::string command;
    int code;
    const char* message;
  } cases[] = {
      {tool + " dump " + table + " > /dev/full", 1, "cannot write the output"},
      {"echo '{\"NAME\":\"b\"}' | " + tool + " append " + table + " > /dev/full", 1, "cannot write the output"},
      {tool + " append " + table + " < /dev/null > /dev/full", 0, ""},  // nothing to write
  };
  for (const Case& c : cases) {
    int status = std::system((c.command + " 2> " + err).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << c.command;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.command;
    std::ifstream f(err);
    std::string message((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}
#endif

}  // namespace
}  // namespace dbs::test
