// Opening hand-made files: the record count from the file size, foreign
// header layouts, version bytes and damaged descriptors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "platform/env.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"

namespace dbs::test {
namespace {

// Each test writes hand-built bytes to a file and opens it.
class DbfOpenTest : public EngineTest {
 protected:
  // Fields NAME C4 and NUM N3, so each record is 1+4+3 = 8 bytes and the header is 32+64+2 = 98.
  static RawDbf TwoFields() {
    RawDbf t;
    t.fields = {{"NAME", 'C', 4, 0}, {"NUM", 'N', 3, 0}};
    return t;
  }
  // Writes the bytes under the test directory and returns the full path.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string p = Path(name);
    WriteFileBytes(p, bytes);
    return p;
  }
};

// Rec(7) gives name "R007" and number "  7". For numbers of more than three digits only the first
// three digits are kept.
std::string Rec(int i) {
  std::string n = std::to_string(i);
  return Record(' ', {"R" + std::string(3 - std::min<size_t>(3, n.size()), '0') + n.substr(0, 3),
                      std::string(3 - std::min<size_t>(3, n.size()), ' ') + n.substr(0, 3)});
}

TEST_F(DbfOpenTest, RecordCountComesFromTheFileSize) {
  struct Case {
    const char* what;
    int records;
    uint32_t header_count;
    bool eof_mark;
    std::string trailing;
    uint32_t expect;
  };
  // The expected count is the whole records after the 98-byte header, whatever the header claims.
  // With an end mark and half a record, 4*8+1+3 = 36 bytes gives 4.
  const Case cases[] = {
      {"header agrees", 3, 3, true, "", 3},
      {"header says 100, 102 present", 102, 100, true, "", 102},
      {"header says more than present", 2, 50, true, "", 2},
      {"half a record at the end", 4, 4, false, " R0", 4},
      {"end mark and half a record", 4, 5, true, "R00", 4},
      {"no end mark", 3, 3, false, "", 3},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawDbf t = TwoFields();
    for (int r = 1; r <= c.records; ++r) t.records.push_back(Rec(r));
    t.header_count = c.header_count;
    t.eof_mark = c.eof_mark;
    t.trailing = c.trailing;
    std::string p = Write("C" + std::to_string(i++) + ".DBF", BuildDbf(t));
    // Each file is checked both exclusively and shared.
    for (bool shared : {false, true}) {
      ASSERT_TRUE(Use(p, shared, "T"));
      EXPECT_EQ(RECCOUNT(), c.expect);
      DBGOBOTTOM();
      EXPECT_EQ(RECNO(), c.expect);
      // Rec(r) stores r in NUM, so the last record's number equals the count.
      EXPECT_EQ(FIELDGET(2).integer(), static_cast<int64_t>(c.expect));
      DBSKIP();
      EXPECT_TRUE(DBEOF());
      DBCLOSEAREA();
    }
  }
  // No mismatch between the header and the file size raises an error.
  EXPECT_TRUE(errors_.records().empty());
}

TEST_F(DbfOpenTest, AFileShorterThanItsHeaderHasNoRecords) {
  RawDbf t = TwoFields();
  std::string bytes = BuildDbf(t);
  // 95 bytes is less than the 98-byte header, yet the open succeeds with an empty table.
  std::string p = Write("SHORT.DBF", bytes.substr(0, bytes.size() - 3));  // without 0x0D 0x00 0x1A
  ASSERT_TRUE(Use(p, true));
  EXPECT_EQ(RECCOUNT(), 0u);
  EXPECT_TRUE(DBEOF());
}

TEST_F(DbfOpenTest, ForeignLayoutWithoutTheZeroAfterTheTerminator) {
  RawDbf t = TwoFields();
  t.zero_after_terminator = false;
  t.records = {Rec(1), Rec(2)};
  std::string p = Write("FOREIGN.DBF", BuildDbf(t));
  ASSERT_TRUE(Use(p, true));
  // 97 instead of 98, because the zero byte after the terminator is missing.
  EXPECT_EQ(CurrentDbf()->header_length(), 32 * 2 + 33);
  EXPECT_EQ(FCOUNT(), 2);
  EXPECT_EQ(RECCOUNT(), 2u);
  DBGOTO(Num(2));
  EXPECT_EQ(FIELDGET(1).str(), "R002");
}

TEST_F(DbfOpenTest, DescriptorListEndsAtTheTerminatorByte) {
  // The header length promises four descriptors, only two are there; the
  // records start where the header length says.
  RawDbf t = TwoFields();
  std::string bytes = BuildDbf(t);
  // The header length is 32 + 4*32 + 2 = 162.
  uint16_t hdrlen = 32 + 4 * 32 + 2;
  // Two descriptors, then 0x0D, then zeros padded up to byte 162.
  std::string file = bytes.substr(0, 32 + 2 * 32) + "\x0D";
  file.resize(hdrlen, '\0');
  file.replace(8, 2, Le(hdrlen, 2));
  file += Rec(1) + Rec(2) + "\x1A";
  std::string p = Write("SHORTLIST.DBF", file);
  ASSERT_TRUE(Use(p, true));
  EXPECT_EQ(FCOUNT(), 2);
  EXPECT_EQ(RECCOUNT(), 2u);
  DBGOTO(Num(2));
  EXPECT_EQ(FIELDGET(1).str(), "R002");
  EXPECT_EQ(FIELDGET(2).integer(), 2);
}

TEST_F(DbfOpenTest, KnownVersionBytesOpen) {
  // 0x03 opens as a standard table, and 0x30 and 0x31 open as Vfp tables.
  for (uint8_t v : {0x03, 0x30, 0x31}) {
    SCOPED_TRACE(int(v));
    RawDbf t = TwoFields();
    t.version = v;
    t.records = {Rec(1)};
    std::string p = Write("V" + std::to_string(v) + ".DBF", BuildDbf(t));
    ASSERT_TRUE(Use(p, true, "T"));
    EXPECT_EQ(FIELDGET(1).str(), "R001");
    EXPECT_EQ(CurrentDbf()->table_type(), v == 0x03 ? TableType::kStandard : TableType::kVfp);
    DBCLOSEAREA();
  }
}

TEST_F(DbfOpenTest, EncryptedMarksReadAsDeletedOrNot) {
  RawDbf t = TwoFields();
  t.version = 0x06;
  // Version 0x06 marks: 'D' and '*' read as deleted, 'E' does not.
  t.records = {Record('D', {"AAAA", "  1"}), Record('E', {"BBBB", "  2"}), Record('*', {"CCCC", "  3"})};
  std::string p = Write("ENC.DBF", BuildDbf(t));
  ASSERT_TRUE(Use(p, false));
  std::vector<bool> deleted;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) deleted.push_back(DELETED());
  EXPECT_EQ(deleted, (std::vector<bool>{true, false, true}));
  DBGOTO(Num(1));
  // The buffer holds the plain marks '*' and ' ', not the 'D' and 'E' stored in the file.
  EXPECT_EQ(CurrentDbf()->RecordBuffer()[0], '*');
  DBGOTO(Num(2));
  EXPECT_EQ(CurrentDbf()->RecordBuffer()[0], ' ');
}

TEST_F(DbfOpenTest, UnknownVersionBytesAndShortHeadersAreCorruption) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  RawDbf v4 = TwoFields();
  v4.version = 0x04;
  RawDbf v8b = TwoFields();
  v8b.version = 0x8B;
  RawDbf v0 = TwoFields();
  v0.version = 0x00;
  // Each case fails with 1012 and may be retried or defaulted.
  const Case cases[] = {
      {"dBASE IV 0x04", BuildDbf(v4)},
      {"dBASE IV with memo 0x8B", BuildDbf(v8b)},
      {"zero", BuildDbf(v0)},
      {"short header", std::string("\x03\x7C\x01\x01\x00", 5)},
      {"empty file", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors_.Clear();
    std::string p = Write("BAD" + std::to_string(i++) + ".DBF", c.bytes);
    EXPECT_FALSE(Use(p, true, "BAD"));
    ASSERT_EQ(errors_.count(), 1u);
    ExpectLastError(errors_, gen::kCorruption, 1012);
    EXPECT_EQ(errors_.last().file_name, p);
    EXPECT_TRUE(errors_.last().can_retry);
    EXPECT_TRUE(errors_.last().can_default);
    EXPECT_FALSE(USED());
    EXPECT_EQ(ReadFileBytes(p), c.bytes) << "a failed open must not write";
  }
  // The handle is closed again: the file can be opened exclusively... by
  // the test itself through a good table of the same name.
  RawDbf good = TwoFields();
  // A good table under the same name opens exclusively, so the earlier failed open left no handle.
  WriteFileBytes(Path("BAD0.DBF"), BuildDbf(good));
  EXPECT_TRUE(Use(Path("BAD0.DBF"), false, "GOOD"));
}

TEST_F(DbfOpenTest, BadDescriptorsAreCorruptionWithDefaultOnly) {
  struct Case {
    const char* what;
    RawField field;
  };
  // Each descriptor has an unknown type letter or a length its type does not allow.
  const Case cases[] = {
      {"unknown letter", {"F", 'X', 4, 0}},  {"B not 8", {"F", 'B', 4, 0}},     {"double not 8", {"F", '8', 7, 0}},
      {"T of 5", {"F", 'T', 5, 0}},          {"@ not 8", {"F", '@', 4, 0}},     {"= not 8", {"F", '=', 9, 0}},
      {"^ not 8", {"F", '^', 4, 0}},         {"+ not 4", {"F", '+', 8, 0}},     {"0 not null flags", {"FLAGS", '0', 1, 0}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors_.Clear();
    RawDbf t;
    t.fields = {{"NAME", 'C', 4, 0}, c.field};
    std::string p = Write("D" + std::to_string(i++) + ".DBF", BuildDbf(t));
    EXPECT_FALSE(Use(p, true, "BAD"));
    ASSERT_EQ(errors_.count(), 1u);
    ExpectLastError(errors_, gen::kCorruption, 1012);
    // Unlike the header failures above, a bad descriptor offers no retry.
    EXPECT_FALSE(errors_.last().can_retry);
    EXPECT_TRUE(errors_.last().can_default);
    EXPECT_FALSE(USED());
  }
  // "_NullFlags" is the one field of type 0 that is accepted.
  RawDbf vfp;
  vfp.version = 0x30;
  // Version 0x30 with a field named _NullFlags of type 0 opens without error.
  vfp.fields = {{"NAME", 'C', 4, 0}, {"_NullFlags", '0', 1, 0, 1}};
  vfp.records = {Record(' ', {"ABCD", std::string(1, '\0')})};
  errors_.Clear();
  ASSERT_TRUE(Use(Write("NULLS.DBF", BuildDbf(vfp)), true));
  EXPECT_EQ(FCOUNT(), 2);
  EXPECT_EQ(FIELDGET(1).str(), "ABCD");
  EXPECT_TRUE(errors_.records().empty());
}

TEST_F(DbfOpenTest, TheTableLayerAloneCannotOpenAMemoTable) {
  RawDbf t = TwoFields();
  t.version = 0xF5;
  t.fields.push_back({"NOTE", 'M', 10, 0});
  std::string p = Write("MEMO.DBF", BuildDbf(t));
  WriteFileBytes(Path("MEMO.FPT"), std::string(512, '\0'));
  // The plain DBF driver refuses a memo table with 1001, even with an .FPT file beside it.
  EXPECT_FALSE(Use(p, true, "", false, "DBF"));
  ExpectLastError(errors_, gen::kOpen, 1001);
  EXPECT_EQ(errors_.last().file_name, p);
  EXPECT_TRUE(errors_.last().can_default);
  EXPECT_FALSE(USED());
  // The handle was closed again: an exclusive open gets the file.
  std::unique_ptr<platform::File> f;
  platform::OpenOptions ex;
  ex.share = platform::Share::kExclusive;
  EXPECT_TRUE(platform::SystemEnv()->Open(p, ex, &f).ok());
}

TEST_F(DbfOpenTest, ReadOnlyOpenNeverWrites) {
  RawDbf t = TwoFields();
  t.records = {Rec(1)};
  // The header claims 7 records while the file holds one.
  t.header_count = 7;
  std::string p = Write("RO.DBF", BuildDbf(t));
  const std::string before = ReadFileBytes(p);
  ASSERT_TRUE(Use(p, false, "", true));
  // The count comes from the file size, not from the header's 7.
  EXPECT_EQ(RECCOUNT(), 1u);
  // A read-only area ends the program with 1025 on append.
  EXPECT_THROW(DBAPPEND(), ProgramTerminated);
  ExpectLastError(errors_, gen::kReadOnly, 1025);
  DBCOMMIT();
  DBCLOSEAREA();
  // Neither commit nor close touched the file, so the header still claims 7.
  EXPECT_EQ(ReadFileBytes(p), before);
}

}  // namespace
}  // namespace dbs::test
