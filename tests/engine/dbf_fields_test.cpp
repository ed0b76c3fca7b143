// Reading every field kind from hand-made files, and writing the kinds the
// engine creates, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"

namespace dbs::test {
namespace {

// Fixture whose OneField helper writes a table by hand with one field and the given records, so
// the bytes on disk are exactly those a case supplies rather than what the engine would write;
// each call gets a fresh file name.
class DbfFieldsTest : public EngineTest {
 protected:
  // Writes a one-field table holding the given records and opens it.
  void OneField(const RawField& f, const std::vector<std::string>& values, uint8_t version = 0x03) {
    // The version byte defaults to 0x03 and can be overridden per call; every value becomes one
    // record of its own.
    RawDbf t;
    t.version = version;
    t.fields = {f};
    for (const std::string& v : values) t.records.push_back(Record(' ', {v}));
    // n_ is pre-incremented, so the first call writes F1.DBF, the next F2.DBF, and no earlier
    // case's file is overwritten.
    std::string path = Path("F" + std::to_string(++n_) + ".DBF");
    WriteFileBytes(path, BuildDbf(t));
    // Opened exclusively. A failing ASSERT here returns only from this helper, not from the
    // calling test, which then goes on with the next statement.
    ASSERT_TRUE(Use(path, false));
  }
  // Counter behind the file names; it persists across every OneField call within one test.
  int n_ = 0;
};

// The field of a read case is described without a name (every case names it
// "F"): an array of aggregates holding a std::string per field made GCC 12's
// -O3 report its own cleanup code as reading uninitialised memory.
struct FieldShape {
  char type;
  uint8_t len;
  uint8_t dec;
};

// One read case: a trace label, the field's shape, the raw stored bytes of its single record, and
// a check run on the value FIELDGET returns.
struct ReadCase {
  const char* what;
  FieldShape field;
  std::string bytes;
  std::function<void(const Value&)> check;
};

// Checks the number and also the width and decimals the engine reports. For a stored form with
// decimals the expected width is the length minus the decimals minus one, e.g. N 6,2 gives 3 and F
// 8,3 gives 4.
void IsNumber(const Value& v, double d, int width, int dec) {
  ASSERT_TRUE(v.IsNumber());
  EXPECT_DOUBLE_EQ(v.number(), d);
  EXPECT_EQ(v.width(), width);
  EXPECT_EQ(v.decimals(), dec);
}

// Like IsNumber, but the value must be held as an integer with no decimals.
void IsWhole(const Value& v, int64_t i, int width) {
  ASSERT_TRUE(v.IsNumber());
  EXPECT_TRUE(v.is_integer());
  EXPECT_EQ(v.integer(), i);
  EXPECT_EQ(v.width(), width);
  EXPECT_EQ(v.decimals(), 0);
}

// Each case writes a one-field table, reads record 1 and closes it. The error list must stay empty
// afterwards, so blanks, asterisks, '?' and overlong text are all read without raising an error.
TEST_F(DbfFieldsTest, ReadsEveryFieldKind) {
  // The same leap day is checked in its text form and in the 3- and 4-byte binary forms built by
  // Le.
  const int32_t leap = JulianFromYmd(2024, 2, 29);
  // "C long" shows the character length is the length byte plus 256 times the decimals byte: 44 +
  // 1 * 256 = 300 bytes.
  const ReadCase cases[] = {
      {"C", {'C', 5, 0}, "ab\xE4  ", [](const Value& v) { EXPECT_EQ(v.str(), "ab\xE4  "); }},
      {"C long", {'C', 44, 1}, std::string(300, 'z'), [](const Value& v) { EXPECT_EQ(v.str().size(), 300u); }},
      {"N with decimals", {'N', 6, 2}, " 12.50", [](const Value& v) { IsNumber(v, 12.5, 3, 2); }},
      {"N negative", {'N', 6, 2}, " -0.75", [](const Value& v) { IsNumber(v, -0.75, 3, 2); }},
      {"N blanks", {'N', 6, 2}, "      ", [](const Value& v) { IsNumber(v, 0, 3, 2); }},
      {"N whole", {'N', 4, 0}, "  -7", [](const Value& v) { IsWhole(v, -7, 4); }},
      {"N whole blanks", {'N', 4, 0}, "    ", [](const Value& v) { IsWhole(v, 0, 4); }},
      {"N asterisks", {'N', 4, 0}, "****", [](const Value& v) { IsWhole(v, 0, 4); }},
      {"N fraction without decimals", {'N', 6, 0}, "  1.25", [](const Value& v) { IsNumber(v, 1.25, 6, 0); }},
      {"N beyond 64 bits", {'N', 20, 0}, "99999999999999999999",
       [](const Value& v) {
         // Twenty nines exceed the int64 maximum of about 9.22e18, so the value comes back as the
         // double 1e20 and not as an integer.
         IsNumber(v, 1e20, 20, 0);
         EXPECT_FALSE(v.is_integer());
       }},
      {"F", {'F', 8, 3}, "  -1.125", [](const Value& v) { IsNumber(v, -1.125, 4, 3); }},
      {"D", {'D', 8, 0}, "20240229", [leap](const Value& v) { EXPECT_EQ(v.julian(), leap); }},
      {"D blank", {'D', 8, 0}, "        ",
       [](const Value& v) {
         // A blank date still reads as a date, with julian 0, not as nil.
         ASSERT_TRUE(v.IsDate());
         EXPECT_EQ(v.julian(), 0);
       }},
      {"D 3 bytes", {'D', 3, 0}, Le(static_cast<uint64_t>(leap), 3),
       [leap](const Value& v) { EXPECT_EQ(v.julian(), leap); }},
      {"D 4 bytes", {'D', 4, 0}, Le(static_cast<uint64_t>(leap), 4),
       [leap](const Value& v) { EXPECT_EQ(v.julian(), leap); }},
      {"L T", {'L', 1, 0}, "T", [](const Value& v) { EXPECT_TRUE(v.logical()); }},
      {"L t", {'L', 1, 0}, "t", [](const Value& v) { EXPECT_TRUE(v.logical()); }},
      {"L Y", {'L', 1, 0}, "Y", [](const Value& v) { EXPECT_TRUE(v.logical()); }},
      {"L y", {'L', 1, 0}, "y", [](const Value& v) { EXPECT_TRUE(v.logical()); }},
      {"L F", {'L', 1, 0}, "F", [](const Value& v) { EXPECT_FALSE(v.logical()); }},
      {"L ?", {'L', 1, 0}, "?", [](const Value& v) { EXPECT_FALSE(v.logical()); }},
      {"L blank", {'L', 1, 0}, " ",
       [](const Value& v) {
         // A blank logical reads as a logical false, not as nil.
         ASSERT_TRUE(v.IsLogical());
         EXPECT_FALSE(v.logical());
       }},
      {"I 4", {'I', 4, 0}, Le(static_cast<uint64_t>(-123456), 4), [](const Value& v) { IsWhole(v, -123456, 10); }},
      {"I 1", {'I', 1, 0}, Le(static_cast<uint64_t>(-5), 1), [](const Value& v) { IsWhole(v, -5, 4); }},
      {"I 2", {'I', 2, 0}, Le(30000, 2), [](const Value& v) { IsWhole(v, 30000, 6); }},
      {"I 3", {'I', 3, 0}, Le(0x7FFFFF, 3), [](const Value& v) { IsWhole(v, 0x7FFFFF, 10); }},
      {"I 8", {'I', 8, 0}, Le(static_cast<uint64_t>(-9000000000LL), 8),
       [](const Value& v) { IsWhole(v, -9000000000LL, 20); }},
      {"I with decimals", {'I', 2, 2}, Le(12345, 2), [](const Value& v) { IsNumber(v, 123.45, 6, 2); }},
      {"Y", {'Y', 8, 4}, Le(123456, 8), [](const Value& v) { IsNumber(v, 12.3456, 20, 4); }},
      {"B", {'B', 8, 0}, DoubleLe(-2.5), [](const Value& v) { IsNumber(v, -2.5, 20, 0); }},
      {"B with decimals", {'B', 8, 2}, DoubleLe(3.25), [](const Value& v) { IsNumber(v, 3.25, 17, 2); }},
      {"T 8", {'T', 8, 0}, Le(2460000, 4) + Le(3723004, 4),
       [](const Value& v) {
         // Eight bytes: the julian day, then milliseconds since midnight.
         ASSERT_TRUE(v.IsTimestamp());
         EXPECT_EQ(v.julian(), 2460000);
         EXPECT_EQ(v.millis(), 3723004);
       }},
      {"T 4", {'T', 4, 0}, Le(3723004, 4),
       [](const Value& v) {
         // A 4-byte T field reads as character text: 3723004 ms = 3600000 + 120000 + 3000 + 4, so
         // the text starts "01:02:03".
         ASSERT_TRUE(v.IsChar());
         EXPECT_EQ(v.str().substr(0, 8), "01:02:03");
       }},
      {"@", {'@', 8, 0}, Le(2451545, 4) + Le(1000, 4),
       [](const Value& v) {
         // '@' uses the same two-part layout as an 8-byte T field.
         ASSERT_TRUE(v.IsTimestamp());
         EXPECT_EQ(v.julian(), 2451545);
         EXPECT_EQ(v.millis(), 1000);
       }},
      {"=", {'=', 8, 0}, Le(2451546, 4) + Le(2000, 4),
       [](const Value& v) {
         ASSERT_TRUE(v.IsTimestamp());
         EXPECT_EQ(v.julian(), 2451546);
       }},
      {"^", {'^', 8, 0}, Le(77, 8), [](const Value& v) { IsWhole(v, 77, 20); }},
      {"+", {'+', 4, 0}, Le(5, 4), [](const Value& v) { IsWhole(v, 5, 10); }},
  };
  // SCOPED_TRACE labels any failure with the case; the area is closed before the next case opens
  // its own file.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    OneField(RawField{"F", c.field.type, c.field.len, c.field.dec}, {c.bytes});
    ASSERT_EQ(RECCOUNT(), 1u);
    c.check(FIELDGET(1));
    DBCLOSEAREA();
  }
  EXPECT_TRUE(errors_.records().empty());
}

// Lengths written into a descriptor are replaced on open: L becomes 1, D 8 whether 0 or 7 was
// written, I 7 becomes 4, Y 8, T 4 stays 4, and C 4,1 becomes 4 + 256 = 260.
TEST_F(DbfFieldsTest, DescriptorLengthsAreNormalisedOnOpen) {
  struct Case {
    RawField field;
    int len;
  };
  const Case cases[] = {
      {{"F", 'L', 5, 0}, 1},  {{"F", 'D', 0, 0}, 8}, {{"F", 'D', 7, 0}, 8},  {{"F", 'I', 7, 0}, 4},
      {{"F", 'Y', 5, 0}, 8},  {{"F", 'T', 4, 0}, 4}, {{"F", 'C', 4, 1}, 260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field.type << int(c.field.len));
    // No records are needed; only the structure is checked.
    OneField(c.field, {});
    ASSERT_EQ(DBSTRUCT().size(), 1u);
    EXPECT_EQ(DBSTRUCT()[0].len, c.len);
    // The record length is the field's length plus the one deletion-flag byte.
    EXPECT_EQ(CurrentDbf()->record_length(), 1 + c.len);
    DBCLOSEAREA();
  }
}

// Each case creates a one-field table through the engine, writes a single value, closes, and
// compares the stored bytes that follow the header and the flag byte.
TEST_F(DbfFieldsTest, WritesTheStoredFormsByteForByte) {
  const int32_t day = JulianFromYmd(2024, 2, 29);
  struct Case {
    const char* what;
    FieldSpec field;
    Value value;
    std::string bytes;
  };
  // Rounding is half away from zero: 2.675 gives 2.68 and -2.5 gives -3, and -0.001 in N 5,2 gives
  // " 0.00" without a sign. I 4,2 stores 12.345 scaled by 100 as 1235. 9007199254740993 is 2^53 +
  // 1, which a double cannot hold, so it must reach the 8-byte field as an integer.
  const Case cases[] = {
      {"C padded", {"F", "C", 6, 0}, Str("M\xFC"), "M\xFC    "},
      {"C cut", {"F", "C", 3, 0}, Str("abcdef"), "abc"},
      {"N rounded", {"F", "N", 8, 2}, Num(3.14159), "    3.14"},
      {"N negative", {"F", "N", 8, 2}, Num(-2.5), "   -2.50"},
      {"N half away from zero", {"F", "N", 8, 2}, Num(2.675), "    2.68"},
      {"N half away from zero, negative", {"F", "N", 5, 0}, Num(-2.5), "   -3"},
      {"N whole into decimals", {"F", "N", 7, 1}, Int(7), "    7.0"},
      {"N exact fit", {"F", "N", 4, 0}, Int(-999), "-999"},
      {"N tiny negative", {"F", "N", 5, 2}, Num(-0.001), " 0.00"},
      {"F", {"F", "F", 6, 1}, Num(1.25), "   1.3"},
      {"D", {"F", "D", 8, 0}, Value::Date(day), "20240229"},
      {"D empty", {"F", "D", 8, 0}, Value::Date(0), "        "},
      {"D 3", {"F", "D", 3, 0}, Value::Date(day), Le(static_cast<uint64_t>(day), 3)},
      {"D 4", {"F", "D", 4, 0}, Value::Date(day), Le(static_cast<uint64_t>(day), 4)},
      {"L true", {"F", "L", 1, 0}, Value::Logical(true), "T"},
      {"L false", {"F", "L", 1, 0}, Value::Logical(false), "F"},
      {"I", {"F", "I", 4, 0}, Int(-1234567), Le(static_cast<uint64_t>(-1234567), 4)},
      {"I with decimals", {"F", "I", 4, 2}, Num(12.345), Le(1235, 4)},
      {"I 8 whole", {"F", "I", 8, 0}, Int(9007199254740993LL), Le(9007199254740993ULL, 8)},
      {"Y outside a VFP table is an integer", {"F", "Y", 8, 4}, Num(12.3456), Le(123456, 8)},
      {"B", {"F", "B", 8, 0}, Num(1.5), DoubleLe(1.5)},
      {"T date-time", {"F", "T", 8, 0}, Value::Timestamp(day, 45296789), Le(static_cast<uint64_t>(day), 4) + Le(45296789, 4)},
      {"T date", {"F", "T", 8, 0}, Value::Date(day), Le(static_cast<uint64_t>(day), 4) + Le(0, 4)},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path("W" + std::to_string(i++) + ".DBF");
    ASSERT_TRUE(DBCREATE(path, std::vector<FieldSpec>{c.field}, "DBF", true));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(1, c.value);
    DBCLOSEAREA();
    std::string file = ReadFileBytes(path);
    size_t hdr = HeaderLength(file);
    // Header, flag byte, field, and one trailing byte: exactly one record was written.
    ASSERT_EQ(file.size(), hdr + 1 + c.bytes.size() + 1);
    EXPECT_EQ(file.substr(hdr + 1, c.bytes.size()), c.bytes);
  }
  EXPECT_TRUE(errors_.records().empty());
}

// SMALL is set to 7 first, so the later failing write has a known value to keep.
TEST_F(DbfFieldsTest, NumberTooWideFillsAsterisksAndRaisesDataWidth) {
  ASSERT_TRUE(DBCREATE(Path("W.DBF"), std::vector<FieldSpec>{{"AMOUNT", "N", 4, 0}, {"SMALL", "I", 2, 0}}, "DBF",
                       true));
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT(2, Int(7));
  // 12345 has five digits and does not fit N 4, so the field is filled with asterisks and an error
  // is raised that allows a default answer.
  FIELDPUT(1, Int(12345));
  ExpectLastError(errors_, gen::kDataWidth, 1021);
  EXPECT_EQ(errors_.last().operation, "AMOUNT");
  EXPECT_TRUE(errors_.last().can_default);
  // Byte 0 of the record buffer is the deletion flag, so byte 1 is the first byte of AMOUNT.
  EXPECT_EQ(CurrentDbf()->RecordBuffer()[1], '*');
  errors_.Clear();
  // 40000 exceeds 32767, the largest value of a signed 2-byte integer.
  FIELDPUT(2, Int(40000));
  ExpectLastError(errors_, gen::kDataWidth, 1021);
  EXPECT_EQ(errors_.last().operation, "SMALL");
  EXPECT_EQ(FIELDGET(2).integer(), 7) << "a binary field that does not fit keeps its value";
  DBCLOSEAREA();
  std::string file = ReadFileBytes(Path("W.DBF"));
  // The stored record reads blank flag, four asterisks, then 7 in two bytes.
  EXPECT_EQ(file.substr(HeaderLength(file), 7), std::string(" ****") + Le(7, 2));
}

// Every value of a mismatched type raises the data-type error naming the field and leaves the
// record buffer unchanged; nil into C and a timestamp into D are rejected too.
TEST_F(DbfFieldsTest, ValuesOfTheWrongTypeRaiseDataTypeAndLeaveTheField) {
  const std::vector<FieldSpec> fields = {{"C", "C", 3, 0}, {"N", "N", 3, 0}, {"D", "D", 8, 0},
                                         {"L", "L", 1, 0}, {"I", "I", 4, 0}, {"T", "T", 8, 0}};
  ASSERT_TRUE(DBCREATE(Path("T.DBF"), fields, "DBF", true));
  ASSERT_TRUE(DBAPPEND());
  struct Case {
    int pos;
    Value value;
  };
  const Case cases[] = {{1, Int(1)},           {2, Str("12")},          {3, Str("20240101")},
                        {4, Int(1)},           {5, Str("1")},           {6, Value::Logical(true)},
                        {1, Value::Nil()},     {3, Value::Timestamp(2460000, 0)}};
  // Snapshot of the freshly appended record: 28 bytes, the flag byte plus the six field lengths 3,
  // 3, 8, 1, 4 and 8.
  const std::string blank(CurrentDbf()->RecordBuffer(), CurrentDbf()->RecordBuffer() + 1 + 3 + 3 + 8 + 1 + 4 + 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    errors_.Clear();
    FIELDPUT(c.pos, c.value);
    ExpectLastError(errors_, gen::kDataType, 1020);
    EXPECT_EQ(errors_.last().operation, FIELDNAME(c.pos));
    EXPECT_TRUE(errors_.last().can_default);
    EXPECT_EQ(std::string(CurrentDbf()->RecordBuffer(), CurrentDbf()->RecordBuffer() + blank.size()), blank);
  }
}

}  // namespace
}  // namespace dbs::test
