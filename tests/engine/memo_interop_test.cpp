// Memo files shared with other programs: memos written by python3-dbf (FPT
// and DBT) read by the engine, memos written by the engine read by
// python3-dbfread, and the FPT of another engine's KUNDEN table read record
// for record as its dump lists it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/memo/memo_settings.h"
#include "engine/workarea/api.h"
#include "tests/engine/memo_test_util.h"
#include "tests/support/engine_fixture.h"

namespace dbs::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script; its standard output goes to `out`.
int RunPython(const std::string& dir, const std::string& script, const std::string& out) {
  std::string path = dir + "/script.py";
  WriteFileBytes(path, script);
  std::string cmd = std::string(kPython) + " " + path + " > " + out + " 2> " + dir + "/py.err";
  return std::system(cmd.c_str());
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The memo texts both sides write: umlauts, CR LF, an empty memo, a long one.
std::vector<std::string> SampleTexts() {
  std::vector<std::string> t = {"Stra\xDF"
                                "e und M\xFC"
                                "hle",
                                "",
                                "zwei\r\nZeilen",
                                std::string(3000, 'L') + "!",
                                "x"};
  std::string all;
  // Every byte from 0x20 on that Windows-1252 defines (python3-dbf converts
  // texts through it).
  for (int c = 32; c < 256; ++c) {
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) all += static_cast<char>(c);
  }
  t.push_back(all);
  return t;
}

class MemoInteropTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    memo::ResetMemoSettings();
  }
};

TEST_F(MemoInteropTest, EngineReadsMemosWrittenByPythonDbf) {
  std::vector<std::string> texts = SampleTexts();
  for (const char* kind : {"fp", "db3"}) {
    SCOPED_TRACE(kind);
    std::ostringstream py;
    py << "import dbf\n"
       << "t = dbf.Table(r'" << Path(std::string("PY_") + kind) << "', 'name C(10); note M', dbf_type='" << kind
       << "', codepage='cp1252')\n"
       << "t.open(dbf.READ_WRITE)\n";
    for (size_t i = 0; i < texts.size(); ++i) {
      py << "t.append(('n" << i << "', bytes.fromhex('" << Hex(texts[i]) << "').decode('cp1252')))\n";
    }
    // Replace one memo afterwards as well.
    py << "with t[0] as r:\n    r.note = 'neu ersetzt'\n";
    py << "t.close()\n";
    ASSERT_EQ(RunPython(dir_.path(), py.str(), Path("py.out")), 0) << ReadFileBytes(Path("py.err"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", Path(std::string("PY_") + kind + ".dbf"), "", false));
    ASSERT_EQ(RECCOUNT(), texts.size());
    for (uint32_t r = 1; r <= texts.size(); ++r) {
      DBGOTO(Value::Integer(r));
      std::string want = r == 1 ? "neu ersetzt" : texts[r - 1];
      EXPECT_EQ(FIELDGET(2).str(), want) << "record " << r;
    }
    DBCLOSEALL();
  }
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(MemoInteropTest, PythonDbfreadReadsMemosWrittenByTheEngine) {
  std::vector<std::string> texts = SampleTexts();
  for (const char* driver : {"DBFCDX", "DBFNTX"}) {
    SCOPED_TRACE(driver);
    std::string file = Path(std::string("EN_") + driver + ".DBF");
    ASSERT_TRUE(DBCREATE(file, std::vector<FieldSpec>{{"NAME", "C", 10, 0}, {"NOTE", "M", 10, 0}}, driver, true));
    for (size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Value::Char("n" + std::to_string(i)));
      FIELDPUT(2, Value::Char("placeholder " + std::string(i * 50, '.')));
      FIELDPUT(2, Value::Char(texts[i]));  // replaced: the free list comes into play
    }
    DBCLOSEALL();
    std::ostringstream py;
    py << "import dbfread\n"
       << "for r in dbfread.DBF(r'" << file << "', encoding='latin-1'):\n"
       << "    print((r['NOTE'] or '').encode('latin-1').hex())\n";
    ASSERT_EQ(RunPython(dir_.path(), py.str(), Path("py.out")), 0) << ReadFileBytes(Path("py.err"));
    std::istringstream lines(ReadFileBytes(Path("py.out")));
    std::string line;
    size_t i = 0;
    while (std::getline(lines, line)) {
      ASSERT_LT(i, texts.size());
      EXPECT_EQ(line, Hex(texts[i])) << "record " << i + 1;
      ++i;
    }
    EXPECT_EQ(i, texts.size());
  }
}

// ------------------------------------------------------------ KUNDEN fixture

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

TEST_F(MemoInteropTest, KundenFptIsReadRecordForRecord) {
  const std::string src = std::string(DBS_FIXTURE_DIR) + "/peer/";
  CopyFileTo(src + "KUNDEN.DBF", Path("KUNDEN.DBF"));
  CopyFileTo(src + "KUNDEN.FPT", Path("KUNDEN.FPT"));
  std::ifstream dump(src + "KUNDEN.txt", std::ios::binary);
  ASSERT_TRUE(dump.good());
  std::string line;
  while (std::getline(dump, line) && line != "order: natural") {
  }
  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("KUNDEN.DBF"), "", false, true));
  ASSERT_EQ(RECCOUNT(), 2000u);
  uint32_t checked = 0, long_memos = 0, empty_memos = 0;
  while (std::getline(dump, line) && line.rfind("end:", 0) != 0) {
    size_t bar = line.find('|');
    uint32_t recno = static_cast<uint32_t>(std::stoul(line.substr(0, bar)));
    std::string memo = line.substr(line.rfind('|') + 1);
    ASSERT_EQ(memo[0], '{');
    size_t close = memo.find('}');
    size_t len = std::stoul(memo.substr(1, close - 1));
    std::string text = Unescape(memo.substr(close + 1));
    ASSERT_EQ(text.size(), len) << "dump line of record " << recno;
    DBGOTO(Value::Integer(recno));
    Value v = FIELDGET(8);
    ASSERT_TRUE(v.IsChar()) << recno;
    EXPECT_EQ(v.str(), text) << "record " << recno;
    ++checked;
    if (len > 4000) ++long_memos;
    if (len == 0) ++empty_memos;
  }
  EXPECT_EQ(checked, 2000u);
  EXPECT_GT(long_memos, 0u);
  EXPECT_GT(empty_memos, 0u);
  EXPECT_EQ(errors_.count(), 0u);
}

TEST_F(MemoInteropTest, KundenFptTakesNewMemosWithoutLosingOldOnes) {
  // A FoxPro standard file (no signature): replaced memos reuse their own
  // run when it fits, other freed runs are forgotten.
  const std::string src = std::string(DBS_FIXTURE_DIR) + "/peer/";
  CopyFileTo(src + "KUNDEN.DBF", Path("KUNDEN.DBF"));
  CopyFileTo(src + "KUNDEN.FPT", Path("KUNDEN.FPT"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFFPT", Path("KUNDEN.DBF"), "", false));
  std::vector<std::string> before;
  for (uint32_t r = 1; r <= 2000; ++r) {
    DBGOTO(Value::Integer(r));
    before.push_back(FIELDGET(8).str());
  }
  uint32_t next_free = Be32At(ReadFileBytes(Path("KUNDEN.FPT")), 0);
  uint32_t had_none = 0;
  for (uint32_t r = 1; r <= 2000; r += 97) {
    DBGOTO(Value::Integer(r));
    if (before[r - 1].empty()) ++had_none;
    FIELDPUT(8, Value::Char("kurz"));
    before[r - 1] = "kurz";
  }
  DBCOMMIT();
  // Every short memo fitted its old run; only records without a memo took
  // new blocks at the end.
  EXPECT_EQ(Be32At(ReadFileBytes(Path("KUNDEN.FPT")), 0), next_free + had_none);
  for (uint32_t r = 1; r <= 2000; ++r) {
    DBGOTO(Value::Integer(r));
    ASSERT_EQ(FIELDGET(8).str(), before[r - 1]) << r;
  }
  EXPECT_EQ(errors_.count(), 0u);
}

}  // namespace
}  // namespace dbs::test
