// The streaming record writer against the reference (an ordered_json
// document per record, dumped): the same text, byte for byte, for every field
// kind, odd numeric texts, every Windows-1252 byte, memos, deleted records and
// repeated field names.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"
#include "tests/tools/reference_json.h"
#include "tools/dbtool/json/json_out.h"
#include "tools/dbtool/json/record_writer.h"

namespace dbs::test {
namespace {

class RecordWriterTest : public EngineTest {
 protected:
  // Every record of the current table, written both ways.
  void ExpectReferenceText(size_t expected_records) {
    DbfArea* wa = CurrentDbf();
    ASSERT_NE(wa, nullptr);
    dbtool::RecordWriter writer(wa);
    ASSERT_TRUE(wa->GoTop());
    size_t n = 0;
    while (!wa->Eof()) {
      dbtool::JsonOut out;
      ASSERT_TRUE(writer.Write(out));
      std::string expected = reference::RecordJson(wa).dump();
      ASSERT_EQ(out.view(), expected) << "record " << n + 1;
      ++n;
      ASSERT_TRUE(wa->Skip(1));
    }
    EXPECT_EQ(n, expected_records);
    EXPECT_EQ(errors_.count(), 0u);
  }
};

std::string Pad(std::string s, size_t len) {
  s.resize(len, ' ');
  return s;
}

// The fields of the kinds the writer formats from the record buffer, and all
// the others (through the engine's field value), in one VFP table.
const std::vector<RawField> kEveryKind = {
    {"TEXT", 'C', 24, 0},   {"ALLBYTES", 'C', 0, 1},  // 256 bytes: length in bytes 16 and 17
    {"WHOLE", 'N', 5, 0},   {"BIG", 'N', 20, 0},      {"DEC2", 'N', 8, 2},  {"DEC4", 'N', 12, 4},
    {"WIDEDEC", 'N', 20, 3}, {"FLT", 'F', 10, 3},     {"DATUM", 'D', 8, 0}, {"D4", 'D', 4, 0},
    {"D3", 'D', 3, 0},      {"OK", 'L', 1, 0},        {"I4", 'I', 4, 0},    {"I2", 'I', 2, 2},
    {"CUR", 'Y', 8, 4},     {"DBL", 'B', 8, 2},       {"TS", 'T', 8, 0},    {"TM", 'T', 4, 0},
    {"AT", '@', 8, 0},      {"EQ", '=', 8, 0},        {"RV", '^', 8, 0},    {"AUTO", '+', 4, 0},
    {"QB", 'Q', 5, 0},      {"VC", 'V', 6, 0}};

// One record: the given texts for the first fields, blanks or zeros after.
std::string EveryKindRecord(char flag, const std::vector<std::string>& given) {
  std::vector<std::string> fields;
  for (size_t i = 0; i < kEveryKind.size(); ++i) {
    const RawField& f = kEveryKind[i];
    size_t len = f.type == 'C' ? f.len + 256u * f.dec : f.len;
    if (i < given.size()) {
      fields.push_back(Pad(given[i], len));
    } else {
      bool blanks = f.type == 'C' || f.type == 'N' || f.type == 'F' || f.type == 'L' || (f.type == 'D' && len == 8);
      fields.push_back(std::string(len, blanks ? ' ' : '\0'));
    }
  }
  return Record(flag, fields);
}

TEST_F(RecordWriterTest, EveryFieldKindAndOddTextsAsTheReferenceWritesThem) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  RawDbf t;
  t.version = 0x30;
  t.fields = kEveryKind;
  // Character texts: umlauts, the five undefined bytes, quotes, backslashes
  // and control characters.
  t.records.push_back(EveryKindRecord(' ', {"M\xFCller \x80 \x84\x93\x94", all}));
  t.records.push_back(EveryKindRecord('*', {"\x81\x8D\x8F\x90\x9D", all}));
  t.records.push_back(EveryKindRecord(' ', {"\"q\" \\ \t\n\r\b\f\x01\x1F\x7F/"}));
  // Numeric texts as other programs leave them: (WHOLE, BIG, DEC2, DEC4, WIDEDEC, FLT).
  const std::vector<std::vector<std::string>> numbers = {
      {"    0", "                   0", "    0.00", "      0.0000", "               0.000", "     0.000"},
      {"   -0", "                  -0", "   -0.00", "     -0.0000", "              -0.000", "    -0.000"},
      {"  +12", "-9223372036854775808", " 1426.57", "   -123.4567", "1234567890123456.789", "  -1.5e3  "},
      {"*****", "99999999999999999999", "********", "************", "********************", "**********"},
      {"     ", "                    ", "        ", "            ", "                    ", "          "},
      {"  1.5", " 9223372036854775807", "  -12345", "     12345.6", "  123456789012345678", "   .5     "},
      {" 12.0", "12345678901234567.50", "12345678", "  1.2.3     ", "   -0.001           ", "  -.      "},
      {"12 34", "  123456789012345678", "  1.2.3 ", "    .5000   ", " 999999999999999.999", "   12     "},
      {"-    ", "1234567890123456789 ", "   -.   ", "  -.0001    ", "100000000000000000.0", "+.25      "},
      {"0007 ", "   -0000000000000000", " 1e5    ", "   1 2      ", "  -99999999999999999", "   -0     "},
      {".    ", "  1.5                ", "  -0.5  ", " 99999999.99", "                 0.5", "9999999.99"},
  };
  for (const auto& n : numbers) {
    std::vector<std::string> given = {"", ""};
    given.insert(given.end(), n.begin(), n.end());
    t.records.push_back(EveryKindRecord(' ', given));
  }
  // Dates (valid, invalid, blank, zeros), day numbers, logicals.
  const std::vector<std::vector<std::string>> dates = {
      {"20240229", Le(2460370, 4), Le(2460370, 3), "T"}, {"20230229", Le(0, 4), Le(0, 3), "t"},
      {"        ", Le(0xFFFFFFFF, 4), Le(0xFFFFFF, 3), "Y"}, {"00000000", "", "", "y"},
      {"2024 229", "", "", "F"}, {"99991231", "", "", "?"}, {"00010101", "", "", " "},
      {"abcdefgh", "", "", "N"}, {"20241301", "", "", "\xFF"}};
  for (const auto& d : dates) {
    std::vector<std::string> given(8, "");
    given.insert(given.end(), d.begin(), d.end());
    t.records.push_back(EveryKindRecord(' ', given));
  }
  // The binary kinds, through the engine's field values: integers, currency,
  // doubles (NaN and infinities among them), date-times, times, stamps.
  std::vector<std::string> binary(12, "");
  binary.insert(binary.end(), {Le(static_cast<uint32_t>(-5), 4), Le(static_cast<uint16_t>(-1234), 2),
                               Le(123456789, 8), DoubleLe(-0.1), Le(2460370, 4) + Le(45296789, 4),
                               Le(45296789, 4), Le(2460370, 4) + Le(1, 4), Le(0, 8), Le(42, 8), Le(7, 4),
                               std::string("q\0\xFFq", 4), "var\xE4"});
  t.records.push_back(EveryKindRecord('D', binary));
  for (double d : {std::nan(""), 1.0 / 0.0, -1.0 / 0.0, 1e300, 5e-324, 123.0}) {
    std::vector<std::string> given(15, "");
    given.push_back(DoubleLe(d));
    t.records.push_back(EveryKindRecord('E', given));
  }

  // And records of random bytes: characters from what numeric and date
  // texts are made of, or anything at all.
  std::mt19937 rng(20240615);
  const std::string numeric_chars = "      0123456789-+.*e";
  for (int r = 0; r < 400; ++r) {
    std::vector<std::string> given;
    for (const RawField& f : kEveryKind) {
      size_t len = f.type == 'C' ? f.len + 256u * f.dec : f.len;
      std::string s(len, ' ');
      for (char& c : s) {
        if (f.type == 'N' || f.type == 'F')
          c = numeric_chars[rng() % numeric_chars.size()];
        else if (f.type == 'D' && len == 8)
          c = static_cast<char>(r % 3 == 0 ? rng() % 256 : '0' + rng() % 10);
        else
          c = static_cast<char>(rng() % 256);
      }
      // Numbers written the usual way, right-aligned with their decimals.
      if ((f.type == 'N' || f.type == 'F') && r % 2 == 0) {
        std::string text;
        NumberToText(std::ldexp(static_cast<double>(rng()) - 2147483648.0, -static_cast<int>(rng() % 40)), len,
                     f.dec, &text);
        s = text;
      }
      given.push_back(s);
    }
    t.records.push_back(EveryKindRecord(r % 5 == 0 ? '*' : ' ', given));
  }
  std::string path = Path("EVERY.DBF");
  WriteFileBytes(path, BuildDbf(t));
  ASSERT_TRUE(Use(path, true, "", true));
  ExpectReferenceText(t.records.size());
}

// Memo fields go through the memo layer: texts of every byte, empty memos,
// long memos; numbers and dates in the same records.
TEST_F(RecordWriterTest, MemoFieldsAsTheReferenceWritesThem) {
  std::string path = Path("MEMO.DBF");
  CreateTable(path, {{"NAME", "C", 12, 0}, {"NOTIZ", "M", 10, 0}, {"PREIS", "N", 9, 2}, {"TEXT2", "M", 10, 0}},
              "DBFCDX");
  ASSERT_TRUE(Use(path, false, "", false, "DBFCDX"));
  DbfArea* wa = CurrentDbf();
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::vector<std::string> memos = {"Gr\xFC\xDF" "e\r\n\x80", "", all, std::string(100000, 'x') + "\x9D",
                                          "\"\\\x01"};
  for (size_t i = 0; i < memos.size(); ++i) {
    ASSERT_TRUE(wa->Append(true));
    ASSERT_TRUE(wa->PutValue(1, Value::Char("N\xE4me " + std::to_string(i))));
    ASSERT_TRUE(wa->PutValue(2, Value::Char(memos[i], true)));
    ASSERT_TRUE(wa->PutValue(3, Value::Number(-12.345 * static_cast<double>(i))));
    ASSERT_TRUE(wa->PutValue(4, Value::Char(memos[memos.size() - 1 - i], true)));
    if (i % 2 == 1) {
      ASSERT_TRUE(wa->Delete());
    }
  }
  ASSERT_TRUE(wa->Flush());
  ExpectReferenceText(memos.size());
}

// A name that repeats, or a field called "_recno", replaces the earlier key's
// value in its place, as in an ordered_json object.
TEST_F(RecordWriterTest, RepeatedNamesAsTheReferenceWritesThem) {
  RawDbf t;
  t.fields = {
      {"NAME", 'C', 3, 0}, {"_recno", 'C', 2, 0}, {"NAME", 'N', 3, 0}, {"X", 'L', 1, 0}, {"_deleted", 'L', 1, 0}};
  t.records = {Record(' ', {"abc", "xy", " 12", "T", "F"}), Record('*', {"d\xFC ", "  ", "  -", "F", "T"})};
  std::string path = Path("SAME.DBF");
  WriteFileBytes(path, BuildDbf(t));
  ASSERT_TRUE(Use(path, true, "", true));
  ExpectReferenceText(2);
}

}  // namespace
}  // namespace dbs::test
