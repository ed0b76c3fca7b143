// Byte layout of tables the engine creates and writes: header, descriptors,
// terminator, records and the end-of-file mark, version bytes per driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"

namespace dbs::test {
namespace {

class DbfLayoutTest : public EngineTest {};

// The 32 header bytes a new standard table must have.
std::string ExpectedHeader(uint8_t version, uint32_t count, uint16_t hdrlen, uint16_t reclen) {
  // Builds the 32-byte header expected of a new standard table: version at byte 0, today's date as
  // year minus 1900, month and day in bytes 1 to 3, and zeros in bytes 12 to 31.
  int y, m, d;
  YmdFromJulian(Today(), &y, &m, &d);
  std::string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[1] = static_cast<char>(y - 1900);
  h[2] = static_cast<char>(m);
  h[3] = static_cast<char>(d);
  // The record count takes four bytes at offset 4, while the header length at offset 8 and the
  // record length at offset 10 take two bytes each, all written through Le.
  h.replace(4, 4, Le(count, 4));
  h.replace(8, 2, Le(hdrlen, 2));
  h.replace(10, 2, Le(reclen, 2));
  return h;
}

// Builds a 32-byte field descriptor with the name zero-padded from offset 0, the type letter at
// 11, the length at 16, the decimals at 17, and zeros elsewhere.
std::string Descriptor(const std::string& name, char type, uint8_t len, uint8_t dec) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(len);
  d[17] = static_cast<char>(dec);
  return d;
}

TEST_F(DbfLayoutTest, NewTableIsHeaderDescriptorsTerminatorAndEndMark) {
  const std::vector<FieldSpec> fields = {
      {"NAME", "C", 10, 0}, {"CNT", "N", 5, 0}, {"PRICE", "N", 8, 2}, {"DAT", "D", 8, 0}, {"OK", "L", 1, 0}};
  CreateTable(Path("NEW.DBF"), fields);
  // The header length 194 is 32 header bytes plus 5 descriptors of 32 plus the 0x0D terminator and
  // one zero byte. The record length 33 is the 32 field bytes plus one leading deletion-flag byte.
  std::string want = ExpectedHeader(0x03, 0, 32 * 5 + 34, 1 + 10 + 5 + 8 + 8 + 1) +
                     Descriptor("NAME", 'C', 10, 0) + Descriptor("CNT", 'N', 5, 0) +
                     Descriptor("PRICE", 'N', 8, 2) + Descriptor("DAT", 'D', 8, 0) + Descriptor("OK", 'L', 1, 0) +
                     std::string("\x0D\x00\x1A", 3);
  std::string got = ReadFileBytes(Path("NEW.DBF"));
  // 195 bytes: the 194-byte header and the single 0x1A end mark, since an empty table has no
  // records.
  EXPECT_EQ(got.size(), 32u * 5 + 35);
  EXPECT_EQ(got, want);
}

TEST_F(DbfLayoutTest, SizesForSeveralFieldCounts) {
  // For 128 fields the header length is 32*128+34 = 4130 and the record length is 1+3*128 = 385.
  for (int n : {1, 2, 17, 128}) {
    SCOPED_TRACE(n);
    std::vector<FieldSpec> fields;
    for (int i = 0; i < n; ++i) fields.push_back({"F" + std::to_string(i), "C", 3, 0});
    std::string path = Path("N" + std::to_string(n) + ".DBF");
    CreateTable(path, fields);
    std::string got = ReadFileBytes(path);
    // ASSERT ends the iteration before substr is called on a file shorter than expected.
    ASSERT_EQ(got.size(), 32u * static_cast<unsigned>(n) + 35);
    EXPECT_EQ(HeaderLength(got), 32 * n + 34);
    EXPECT_EQ(HeaderRecordLength(got), 1 + 3 * n);
    EXPECT_EQ(got.substr(got.size() - 3), std::string("\x0D\x00\x1A", 3));
  }
}

TEST_F(DbfLayoutTest, LongCharacterFieldSplitsItsLengthOverTwoBytes) {
  CreateTable(Path("LONG.DBF"), {{"TEXT", "C", 300, 0}, {"N", "N", 3, 0}});
  std::string got = ReadFileBytes(Path("LONG.DBF"));
  // 300 is 1*256+44, so byte 16 holds the low byte 44 and the decimals byte 17 holds the high byte
  // 1.
  EXPECT_EQ(static_cast<uint8_t>(got[32 + 16]), 300 & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(got[32 + 17]), 1);
  EXPECT_EQ(HeaderRecordLength(got), 1 + 300 + 3);
  ASSERT_TRUE(Use(Path("LONG.DBF"), false));
  EXPECT_EQ(DBSTRUCT()[0].len, 300);
  ASSERT_TRUE(DBAPPEND());
  // 301 characters are written; the stored value is cut to the field's 300.
  FIELDPUT(1, Str(std::string(299, 'x') + "yz"));
  EXPECT_EQ(FIELDGET(1).str(), std::string(299, 'x') + "y");
}

TEST_F(DbfLayoutTest, RecordsAndHeaderAfterExclusiveAppends) {
  CreateTable(Path("T.DBF"), {{"NAME", "C", 6, 0}, {"CNT", "N", 4, 0}, {"OK", "L", 1, 0}});
  const std::string base = ReadFileBytes(Path("T.DBF"));
  // 32 + 3 descriptors*32 + 2 = 130. Each record is 1+6+4+1 = 12 bytes.
  const size_t hdrlen = 32 * 3 + 34;
  ASSERT_TRUE(Use(Path("T.DBF"), false));

  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Str("M\xFCller"));  // Windows-1252 bytes go through unchanged
  FIELDPUT(2, Int(42));
  FIELDPUT(3, Value::Logical(true));
  // The appended record is still in the buffer: the file is unchanged.
  EXPECT_EQ(ReadFileBytes(Path("T.DBF")), base);

  // The second append is what writes record 1 out to the file.
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(1, Str("ab"));
  // Record 1 was written over the old end-of-file mark; no mark follows it
  // and the header still counts 0 until close or flush.
  std::string mid = ReadFileBytes(Path("T.DBF"));
  EXPECT_EQ(mid.size(), hdrlen + 12);
  // Flag space, the six name bytes, 42 right-aligned in four columns, then T for the logical
  // field.
  EXPECT_EQ(mid.substr(hdrlen), " M\xFCller  42T");
  EXPECT_EQ(HeaderRecordCount(mid), 0u);

  // The commit writes the pending record 2, the header count and a new end mark.
  DBCOMMIT();
  std::string flushed = ReadFileBytes(Path("T.DBF"));
  // 130 + two 12-byte records + the 0x1A mark = 155.
  EXPECT_EQ(flushed.size(), hdrlen + 24 + 1);
  EXPECT_EQ(HeaderRecordCount(flushed), 2u);
  // Record 2 has only its name set, so the numeric and logical columns stay blank.
  EXPECT_EQ(flushed.substr(hdrlen), std::string(" M\xFCller  42T ab         \x1A"));

  DBCLOSEAREA();
  std::string closed = ReadFileBytes(Path("T.DBF"));
  EXPECT_EQ(closed, flushed);
  // Closing rewrites nothing further: the header equals a freshly built one with count 2 and
  // record length 12.
  EXPECT_EQ(closed.substr(0, 32), ExpectedHeader(0x03, 2, hdrlen, 12));
}

TEST_F(DbfLayoutTest, SharedAppendsWriteAtOnceAndEndTheFileWithTheLastRecord) {
  CreateTable(Path("S.DBF"), {{"NAME", "C", 4, 0}});
  // One descriptor gives a 66-byte header, and records are 1+4 = 5 bytes.
  const size_t hdrlen = 32 + 34;
  ASSERT_TRUE(Use(Path("S.DBF"), true));
  ASSERT_TRUE(DBAPPEND());
  std::string one = ReadFileBytes(Path("S.DBF"));
  // A shared append writes the blank record and header count 1 at once, over the old mark: 66+5 =
  // 71 bytes.
  EXPECT_EQ(one.size(), hdrlen + 5);
  EXPECT_EQ(HeaderRecordCount(one), 1u);
  EXPECT_EQ(one.substr(hdrlen), "     ");
  FIELDPUT(1, Str("abcd"));
  ASSERT_TRUE(DBAPPEND());  // writes record 1, appends record 2
  FIELDPUT(1, Str("efgh"));
  // The unlock writes the pending record 2, and the header now counts 2 with no mark after it.
  DBUNLOCK();
  std::string two = ReadFileBytes(Path("S.DBF"));
  EXPECT_EQ(HeaderRecordCount(two), 2u);
  EXPECT_EQ(two.substr(hdrlen), " abcd efgh");
  DBCLOSEAREA();
  EXPECT_EQ(ReadFileBytes(Path("S.DBF")), two) << "closing a shared table adds no end mark";

  // An exclusive open that changes the record count puts the mark back.
  ASSERT_TRUE(Use(Path("S.DBF"), false));
  ASSERT_TRUE(DBAPPEND());
  DBCLOSEAREA();
  std::string three = ReadFileBytes(Path("S.DBF"));
  // The exclusive append adds a blank third record, and closing writes 0x1A after it.
  EXPECT_EQ(three.substr(hdrlen), std::string(" abcd efgh     \x1A"));
  EXPECT_EQ(HeaderRecordCount(three), 3u);
}

TEST_F(DbfLayoutTest, VersionBytePerDriverAndMemoFields) {
  struct Case {
    const char* driver;
    bool memo;
    uint8_t version;
  };
  // Without memo fields every driver writes 0x03. With a memo, DBFCDX and DBFFPT write 0xF5 and
  // DBFNTX writes 0x83.
  const Case cases[] = {
      {"DBF", false, 0x03},    {"DBFFPT", false, 0x03}, {"DBFCDX", false, 0x03}, {"DBFNTX", false, 0x03},
      {"DBFCDX", true, 0xF5},  {"DBFFPT", true, 0xF5},  {"DBFNTX", true, 0x83},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.driver << (c.memo ? " with memo" : ""));
    std::string path = Path("V" + std::to_string(i++) + ".DBF");
    std::vector<FieldSpec> fields = {{"NAME", "C", 5, 0}};
    if (c.memo) fields.push_back({"NOTE", "M", 10, 0});
    ASSERT_TRUE(DBCREATE(path, fields, c.driver));
    std::string got = ReadFileBytes(path);
    EXPECT_EQ(static_cast<uint8_t>(got[0]), c.version);
    size_t n = fields.size();
    EXPECT_EQ(got.size(), 32 * n + 35);
    if (c.memo) {
      // NOTE's descriptor follows the header and NAME's descriptor, at offset 64.
      EXPECT_EQ(got.substr(32 + 32, 32), Descriptor("NOTE", 'M', 10, 0));
      // Reopened, the table keeps its byte.
      ASSERT_TRUE(Use(path, false, "", false, c.driver));
      ASSERT_TRUE(DBAPPEND());
      DBCLOSEAREA();
      EXPECT_EQ(static_cast<uint8_t>(ReadFileBytes(path)[0]), c.version);
    }
  }
}

TEST_F(DbfLayoutTest, TheTableLayerAloneCannotCreateAMemoFile) {
  // With the plain DBF driver a memo field fails creation with 1020, and the error is raised as a
  // termination.
  EXPECT_THROW(DBCREATE(Path("M.DBF"), std::vector<FieldSpec>{{"NOTE", "M", 10, 0}}, "DBF"), ProgramTerminated);
  ExpectLastError(errors_, gen::kCreate, 1020);
  EXPECT_EQ(errors_.last().subsystem, "DBF");
}

TEST_F(DbfLayoutTest, TooManyFieldsIsACreateError) {
  std::vector<FieldSpec> fields;
  // 2046 one-byte fields give a header length of 32*2046+34 = 65506. Adding one more gives 65538,
  // which no longer fits the two header-length bytes and fails with 1021.
  for (int i = 0; i < 2046; ++i) fields.push_back({"F" + std::to_string(i), "C", 1, 0});
  EXPECT_TRUE(DBCREATE(Path("MAX.DBF"), fields, "DBF"));
  EXPECT_EQ(FileSize(Path("MAX.DBF")), 32u * 2046 + 35);
  fields.push_back({"F2046", "C", 1, 0});
  EXPECT_THROW(DBCREATE(Path("OVER.DBF"), fields, "DBF"), ProgramTerminated);
  ExpectLastError(errors_, gen::kCreate, 1021);
}

TEST_F(DbfLayoutTest, CreateReplacesAnExistingFileButNotOneInUse) {
  WriteFileBytes(Path("OLD.DBF"), std::string(1000, 'x'));
  CreateTable(Path("OLD.DBF"), {{"A", "C", 1, 0}});
  // The 1000 bytes of junk are replaced by a 67-byte table with one descriptor.
  EXPECT_EQ(FileSize(Path("OLD.DBF")), 32u + 35);

  ASSERT_TRUE(Use(Path("OLD.DBF"), true));
  const std::string before = ReadFileBytes(Path("OLD.DBF"));
  // While the file is open shared, DBCREATE returns false with 1004 and a sharing violation, and
  // leaves the file and the open area as they were.
  EXPECT_FALSE(DBCREATE(Path("OLD.DBF"), std::vector<FieldSpec>{{"B", "C", 2, 0}}, "DBF"));
  ExpectLastError(errors_, gen::kCreate, 1004);
  EXPECT_EQ(errors_.last().os_code, platform::oserr::kSharingViolation);
  EXPECT_TRUE(errors_.last().can_retry);
  EXPECT_TRUE(errors_.last().can_default);
  EXPECT_EQ(ReadFileBytes(Path("OLD.DBF")), before);
  EXPECT_EQ(SELECT(), 1);
  EXPECT_EQ(ALIAS(), "OLD");
}

}  // namespace
}  // namespace dbs::test
