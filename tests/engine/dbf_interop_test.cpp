// Tables written by the engine as other programs read them (Debian's
// python3-dbf and python3-dbfread), tables those programs write as the
// engine reads them, and tables of another DBF engine compared with its own
// dump of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"

namespace dbs::test {
namespace {

// Both paths come from directories fixed at build time.
const std::string kScript = std::string(DBS_SOURCE_DIR) + "/tests/interop/dbf_interop.py";
const std::string kPeer = std::string(DBS_FIXTURE_DIR) + "/peer";

// Runs a command and returns its standard output; fails the test on a non-zero exit.
std::string Run(const std::string& cmd) {
  std::string out;
  // Runs through the shell with stderr folded into stdout, so a failing command's messages end up
  // in the test output.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns the command's exit status; a non-zero status fails the test, but the output is
  // still returned for comparison.
  int rc = ::pclose(p);
  EXPECT_EQ(rc, 0) << cmd << "\n" << out;
  return out;
}

std::string Python(const std::string& what, const std::string& table) {
  return Run("/usr/bin/python3 " + kScript + " " + what + " " + table);
}

// A trailing newline gives no empty last element, and a '\r' before it is dropped, so CRLF output
// compares equal to the expected lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The escaping of the dump formats: bytes outside 0x20..0x7E, '|' and '\' as \xHH.
std::string Escape(const std::string& raw) {
  std::string out;
  char buf[8];
  for (unsigned char c : raw) {
    if (c >= 0x20 && c <= 0x7E && c != '|' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // buf of 8 holds the four characters of "\xHH" plus the terminating NUL.
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

const std::vector<FieldSpec> kSample = {
    {"NAME", "C", 10, 0}, {"CNT", "N", 5, 0}, {"PRICE", "N", 8, 2}, {"DAT", "D", 8, 0}, {"OK", "L", 1, 0}};

// The sample rows: as the python script writes them and as the engine must.
struct SampleRow {
  std::string name;
  int64_t cnt;
  double price;
  int32_t date;
  // A blank logical (-1) is never written, so the field keeps its empty stored form.
  int logical;  // 1 true, 0 false, -1 blank
  bool deleted;
};

// Row 3 is deleted, row 2 has a blank date (julian 0), and row 4 fills CNT (5 digits) and PRICE (8
// characters for N 8,2) exactly.
std::vector<SampleRow> SampleRows() {
  return {
      {"M\xFCller", 12, 3.5, JulianFromYmd(2024, 2, 29), 1, false},
      {"Stra\xDF" "e \xC4\xD6", -3, -0.25, 0, 0, false},
      {"gone", 1, 1.0, JulianFromYmd(2000, 1, 1), 1, true},
      {"\x80uro", 99999, 99999.99, JulianFromYmd(1999, 12, 31), -1, false},
  };
}

// First line of both scripts' output: the structure as name, type, length and decimals.
const char* kSampleFields = "fields: NAME C 10 0 CNT N 5 0 PRICE N 8 2 DAT D 8 0 OK L 1 0";

// What python-dbf prints for the sample (every record in file order).
std::vector<std::string> SampleAsDbfSeesIt() {
  // Record number, deletion flag, then each field; blank dates and logicals print as "~" and
  // numbers with four decimals.
  return {kSampleFields,
          "1| |M\\xFCller|12|3.5000|20240229|T",
          "2| |Stra\\xDFe \\xC4\\xD6|-3|-0.2500|~|F",
          "3|*|gone|1|1.0000|20000101|T",
          "4| |\\x80uro|99999|99999.9900|19991231|~"};
}

// What dbfread prints: the live records, then the deleted ones.
std::vector<std::string> SampleAsDbfreadSeesIt() {
  // dbfread numbers only the live records (1 to 3) and lists the deleted one last, marked "-".
  return {kSampleFields,
          "1| |M\\xFCller|12|3.5000|20240229|T",
          "2| |Stra\\xDFe \\xC4\\xD6|-3|-0.2500|~|F",
          "3| |\\x80uro|99999|99999.9900|19991231|~",
          "-|*|gone|1|1.0000|20000101|T"};
}

class DbfInteropTest : public EngineTest {
 protected:
  // Creates the sample table, appends the rows in order, and closes it so everything is written
  // before another program reads the file.
  void WriteSample(const std::string& path, bool shared) {
    CreateTable(path, kSample);
    ASSERT_TRUE(Use(path, shared, "SAMPLE"));
    for (const SampleRow& r : SampleRows()) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Str(r.name));
      FIELDPUT(2, Int(r.cnt));
      FIELDPUT(3, Num(r.price));
      FIELDPUT(4, Value::Date(r.date));
      if (r.logical >= 0) FIELDPUT(5, Value::Logical(r.logical == 1));
      if (r.deleted) DBDELETE();
    }
    DBCLOSEAREA();
  }
  // Opens shared under the given driver, then checks the structure against kSample and every row's
  // values and deletion mark.
  void ExpectSampleInEngine(const std::string& path, const std::string& driver = "DBF") {
    ASSERT_TRUE(Use(path, true, "SAMPLE", false, driver));
    std::vector<FieldSpec> st = DBSTRUCT();
    ASSERT_EQ(st.size(), kSample.size());
    for (size_t i = 0; i < st.size(); ++i) {
      EXPECT_EQ(st[i].name, kSample[i].name);
      EXPECT_EQ(st[i].type, kSample[i].type);
      EXPECT_EQ(st[i].len, kSample[i].len);
      EXPECT_EQ(st[i].dec, kSample[i].dec);
    }
    std::vector<SampleRow> rows = SampleRows();
    ASSERT_EQ(RECCOUNT(), rows.size());
    for (uint32_t i = 1; i <= rows.size(); ++i) {
      SCOPED_TRACE(i);
      const SampleRow& r = rows[i - 1];
      DBGOTO(Num(i));
      // Fields are looked up by lowercase names, so FIELDPOS ignores case. Text comes back
      // space-padded to 10, e.g. "gone" plus six spaces.
      EXPECT_EQ(FIELDGET(FIELDPOS("name")).str(), r.name + std::string(10 - r.name.size(), ' '));
      EXPECT_EQ(FIELDGET(FIELDPOS("cnt")).number(), static_cast<double>(r.cnt));
      EXPECT_DOUBLE_EQ(FIELDGET(FIELDPOS("price")).number(), r.price);
      EXPECT_EQ(FIELDGET(FIELDPOS("dat")).julian(), r.date);
      // A blank logical reads as false.
      EXPECT_EQ(FIELDGET(FIELDPOS("ok")).logical(), r.logical == 1);
      EXPECT_EQ(DELETED(), r.deleted);
    }
    DBCLOSEAREA();
  }
};

TEST_F(DbfInteropTest, EngineTablesAreReadByOtherPrograms) {
  // Exclusive and shared writing must give files both readers see alike.
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "written shared" : "written exclusively");
    std::string path = Path(shared ? "SHARED.DBF" : "EXCL.DBF");
    WriteSample(path, shared);
    EXPECT_EQ(Lines(Python("read-dbf", path)), SampleAsDbfSeesIt());
    EXPECT_EQ(Lines(Python("read-dbfread", path)), SampleAsDbfreadSeesIt());
  }
}

TEST_F(DbfInteropTest, TablesOfOtherProgramsAreReadAndWrittenByTheEngine) {
  std::string path = Path("py.dbf");
  // The script writes the sample itself; the engine must read it under both drivers.
  Python("write-dbf", path);
  ExpectSampleInEngine(path);
  ExpectSampleInEngine(path, "DBFCDX");

  // The engine changes and extends the foreign table; the other program
  // still reads it, and the foreign header layout is kept.
  const std::string before = ReadFileBytes(path);
  // Changes CNT of record 2, recalls records 2 and 3 (3 was deleted), and appends a record with
  // only NAME and OK set.
  ASSERT_TRUE(Use(path, true, "PY"));
  DBGOTO(Num(2));
  ASSERT_TRUE(RLOCK());
  FIELDPUT(2, Int(-4));
  DBRECALL();
  DBGOTO(Num(3));
  ASSERT_TRUE(RLOCK());
  DBRECALL();
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Str("neu \xE9"));
  FIELDPUT(5, Value::Logical(false));
  DBCLOSEAREA();
  const std::string after = ReadFileBytes(path);
  // Bytes 0 to 11 are skipped because the appended record changes the record count stored there;
  // the field descriptors after them must be unchanged.
  EXPECT_EQ(HeaderLength(after), HeaderLength(before));
  EXPECT_EQ(after.substr(12, HeaderLength(before) - 12), before.substr(12, HeaderLength(before) - 12));
  // Record 3 is now live, and the new record 5 shows "~" for its unset CNT, PRICE and DAT.
  EXPECT_EQ(Lines(Python("read-dbf", path)),
            (std::vector<std::string>{kSampleFields, "1| |M\\xFCller|12|3.5000|20240229|T",
                                      "2| |Stra\\xDFe \\xC4\\xD6|-4|-0.2500|~|F", "3| |gone|1|1.0000|20000101|T",
                                      "4| |\\x80uro|99999|99999.9900|19991231|~", "5| |neu \\xE9|~|~|~|F"}));
}

// ---------------------------------------------------------------- the other engine's tables

// The section "### ... dump SET.DBF" of SET.txt (the natural order), without the header line.
std::vector<std::string> DumpSection(const std::string& set) {
  // A "### " line ending in "dump SET.DBF" opens the section and the next "### " line closes it;
  // if no such line exists the result is empty.
  std::vector<std::string> all = Lines(ReadFileBytes(kPeer + "/" + set + ".txt"));
  std::vector<std::string> out;
  bool in = false;
  const std::string marker = "dump " + set + ".DBF";
  for (const std::string& l : all) {
    if (l.rfind("### ", 0) == 0) {
      if (in) break;
      in = l.size() >= marker.size() && l.compare(l.size() - marker.size(), marker.size(), marker) == 0;
      continue;
    }
    if (in) out.push_back(l);
  }
  return out;
}

// Keeps empty pieces: "a||b" gives {"a", "", "b"}, and "" gives {""}.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t b = 0;
  for (;;) {
    size_t e = s.find(sep, b);
    out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
    if (e == std::string::npos) return out;
    b = e + 1;
  }
}

// Checks a field value read by the engine against its raw bytes.
void ExpectDecoded(const FieldDef& f, const std::string& raw, const Value& v) {
  // A number is checked against its raw text with leading blanks removed, an all-blank field
  // counting as 0; its decimals must equal the descriptor's. A logical is true only for T, t, Y or
  // y.
  switch (f.type) {
    case 'C': EXPECT_EQ(v.str(), raw); break;
    case 'N': {
      std::string t = raw.substr(raw.find_first_not_of(' ') == std::string::npos ? raw.size()
                                                                                  : raw.find_first_not_of(' '));
      EXPECT_DOUBLE_EQ(v.number(), t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr)) << raw;
      EXPECT_EQ(v.decimals(), f.dec);
      break;
    }
    case 'D': EXPECT_EQ(v.julian(), JulianFromDtos(raw)) << raw; break;
    case 'L': EXPECT_EQ(v.logical(), raw == "T" || raw == "t" || raw == "Y" || raw == "y") << raw; break;
    default: ADD_FAILURE() << "unexpected field type " << f.type;
  }
}

// Dumps the table open in the current area the way the other engine does,
// memo fields left out, and checks every decoded value on the way.
std::vector<std::string> EngineDump(const std::string& set, std::vector<size_t>* memo_columns) {
  // Produces the dump line by line: counts, one line per field, the order, then per record its
  // number, flag and escaped raw bytes, each also checked decoded.
  DbfArea* a = CurrentDbf();
  std::vector<std::string> out;
  out.push_back("records: " + std::to_string(RECCOUNT()));
  out.push_back("fields: " + std::to_string(FCOUNT()));
  for (const FieldDef& f : a->Fields())
    out.push_back("field " + f.name + " " + f.type + " " + std::to_string(f.len) + " " + std::to_string(f.dec));
  out.push_back("order: natural");
  uint32_t listed = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) {
    const uint8_t* rec = a->RecordBuffer();
    std::string line = std::to_string(RECNO()) + "|" + (DELETED() ? "*" : " ");
    for (int i = 1; i <= FCOUNT(); ++i) {
      const FieldDef& f = a->Field(i);
      if (f.type == 'M') {
        // Memo positions are recorded on the first record only. Column 0 is the record number and
        // 1 the flag, so field i sits in column i + 1.
        if (listed == 0) memo_columns->push_back(static_cast<size_t>(i) + 1);
        continue;
      }
      // The raw field is cut straight from the record buffer at the field's offset.
      std::string raw(reinterpret_cast<const char*>(rec) + f.offset, f.len);
      line += "|" + Escape(raw);
      ExpectDecoded(f, raw, FIELDGET(i));
    }
    out.push_back(line);
    ++listed;
  }
  out.push_back("end: " + std::to_string(listed) + " records listed");
  (void)set;
  return out;
}

struct PeerCase {
  const char* set;
  const char* driver;
  bool has_memo;
};

class PeerTablesTest : public DbfInteropTest, public testing::WithParamInterface<PeerCase> {};

// The fixture is copied into the test directory, then read shared and exclusively; each pass must
// match the other engine's dump and leave the file's bytes unchanged.
TEST_P(PeerTablesTest, NaturalOrderMatchesTheOtherEnginesDump) {
  const PeerCase& c = GetParam();
  std::string dbf = Path(std::string(c.set) + ".DBF");
  CopyFileTo(kPeer + "/" + c.set + ".DBF", dbf);
  if (c.has_memo) CopyFileTo(kPeer + "/" + c.set + ".FPT", Path(std::string(c.set) + ".FPT"));
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    const std::string before = ReadFileBytes(dbf);
    ASSERT_TRUE(Use(dbf, shared, "", false, c.driver));
    std::vector<size_t> memo_columns;
    std::vector<std::string> got = EngineDump(c.set, &memo_columns);
    DBCLOSEAREA();
    std::vector<std::string> want = DumpSection(c.set);
    // An empty result means the section marker was not found.
    ASSERT_FALSE(want.empty());
    // Drop the memo columns of the other engine's record lines.
    for (std::string& l : want) {
      // Only record lines start with a digit; header lines are kept as they are.
      if (l.empty() || !std::isdigit(static_cast<unsigned char>(l[0]))) continue;
      std::vector<std::string> cols = Split(l, '|');
      std::string kept;
      for (size_t i = 0; i < cols.size(); ++i) {
        // memo_columns holds column indexes as computed in EngineDump.
        if (std::find(memo_columns.begin(), memo_columns.end(), i) != memo_columns.end()) continue;
        kept += (i ? "|" : "") + cols[i];
      }
      l = kept;
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i;
    EXPECT_EQ(ReadFileBytes(dbf), before) << "reading changed the file";
  }
  EXPECT_TRUE(errors_.records().empty());
}

// KUNDEN carries memo fields and is read with DBFFPT, so its .FPT file is copied as well.
INSTANTIATE_TEST_SUITE_P(Peer, PeerTablesTest,
                         testing::Values(PeerCase{"KUNDEN", "DBFFPT", true}, PeerCase{"BIGKEY", "DBF", false},
                                         PeerCase{"EMPTY", "DBF", false}),
                         [](const testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.set); });

}  // namespace
}  // namespace dbs::test
