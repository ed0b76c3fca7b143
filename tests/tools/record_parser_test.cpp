// The record parser against the reference (nlohmann-json's document, then
// the checks and puts dbtool made on it): every line gives the same record
// bytes and memos, or the same message; JSON syntax is refused exactly where
// nlohmann-json refuses it. Where the reference wrote a wrong value, the
// parser refuses or stores the number given, and tests say so.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/dbf/field_codec.h"
#include "engine/workarea/api.h"
#include "tests/engine/dbf_test_util.h"
#include "tests/support/dbf_bytes.h"
#include "tests/tools/reference_json.h"
#include "tools/dbtool/json/record_parser.h"

namespace dbs::test {
namespace {

using reference::json;

struct Outcome {
  bool ok = false;
  std::string message;  // "not JSON" for any syntax error
  std::string record;   // the record's bytes, memo fields left out
  std::vector<std::string> memos;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << (o.ok ? "ok" : "refused: " + o.message) << " [" << o.record << "]";
  for (const std::string& m : o.memos) os << " memo[" << m << "]";
  return os;
}

class RecordParserTest : public EngineTest {
 protected:
  // Opens the same table twice under two names: one for the reference, one
  // for the parser. `make` writes it at the given path.
  void Tables(const std::function<void(const std::string&)>& make, const std::string& driver) {
    for (const char* name : {"REF", "NEW"}) {
      std::string path = Path(std::string(name) + ".DBF");
      make(path);
      ASSERT_TRUE(Use(path, false, name, false, driver));
      (std::string(name) == "REF" ? ref_ : new_) = CurrentDbf();
    }
    parser_ = std::make_unique<dbtool::RecordParser>(new_);
  }

  static Outcome Capture(DbfArea* wa) {
    Outcome o;
    o.ok = true;
    const uint8_t* rec = wa->RecordBuffer();
    o.record.assign(reinterpret_cast<const char*>(rec), wa->record_length());
    for (int pos = 1; pos <= wa->FieldCount(); ++pos) {
      const FieldDef& f = wa->Field(pos);
      if (!IsMemoType(f.type, f.len, wa->table_type() == TableType::kVfp)) continue;
      o.record.replace(f.offset, f.len, f.len, '#');
      Value v;
      wa->GetValue(pos, &v);
      o.memos.push_back(v.str());
    }
    return o;
  }

  Outcome Reference(const std::string& line) {
    json obj;
    try {
      obj = json::parse(line);
    } catch (const json::exception&) {
      return {false, "not JSON", {}, {}};
    }
    try {
      reference::CheckRecordJson(ref_, obj);
      EXPECT_TRUE(ref_->Append(true));
      reference::PutRecordJson(ref_, obj);
    } catch (const reference::Refused& r) {
      return {false, r.message, {}, {}};
    }
    if (obj.contains("_deleted") && obj["_deleted"].get<bool>()) ref_->Delete();
    EXPECT_TRUE(ref_->WriteBack());
    return Capture(ref_);
  }

  Outcome Parsed(const std::string& line) {
    std::string error;
    if (!parser_->Parse(line, &error)) {
      if (error.rfind("not JSON: ", 0) == 0) error = "not JSON";
      return {false, error, {}, {}};
    }
    EXPECT_TRUE(new_->Append(true));
    EXPECT_TRUE(parser_->Apply(&error)) << error;
    if (parser_->deleted().value_or(false)) new_->Delete();
    EXPECT_TRUE(new_->WriteBack());
    return Capture(new_);
  }

  void ExpectAsReference(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      Outcome want = Reference(line);
      Outcome got = Parsed(line);
      EXPECT_EQ(got, want) << "line: " << line;
    }
    EXPECT_EQ(errors_.count(), 0u);
  }

  DbfArea* ref_ = nullptr;
  DbfArea* new_ = nullptr;
  std::unique_ptr<dbtool::RecordParser> parser_;
};

void MakeKunden(const std::string& path) {
  CreateTable(path,
              {{"NAME", "C", 10, 0},
               {"ANZ", "N", 5, 0},
               {"PREIS", "N", 8, 2},
               {"BIG", "N", 20, 0},
               {"DATUM", "D", 8, 0},
               {"OK", "L", 1, 0},
               {"NOTIZ", "M", 10, 0},
               {"KURZ", "C", 1, 0}},
              "DBFCDX");
}

// Accepted lines of every kind, and the lines the checks refuse.
const std::vector<std::string> kKundenLines = {
    R"({"NAME":"Müller","ANZ":5,"PREIS":12.5,"DATUM":"20071223","OK":true,"NOTIZ":"Grüße\n€","KURZ":"x"})",
    R"({"NAME":"Öz","_deleted":true})",
    R"({"NAME":"Weiß","DATUM":"","_deleted":false})",
    R"({"DATUM":"        ","OK":false,"NOTIZ":""})",
    R"({})",
    "  {  \"name\" : \"lower\" , \"anz\":1 }  \r",
    R"({" NAME":"lead","PREIS ":1})",
    R"({"_recno":5,"NAME":"rec"})",
    R"({"_recno":"abc","_recno":null})",
    "\xEF\xBB\xBF{\"ANZ\":1}",
    // Repeated keys: the last value counts, in the first one's place.
    R"({"NAME":"a","NAME":"b"})",
    R"({"NAME":"a","name":"b"})",
    R"({"NAME":"a","name":"b","NAME":"c"})",
    R"({"NAME":"elevenchars","NAME":"ok"})",
    R"({"_deleted":1,"_deleted":true})",
    R"({"ANZ":"x","PREIS":"y","ANZ":1})",
    R"({"NOTIZ":"one","NOTIZ":"two","notiz":"three"})",
    // Numbers.
    R"({"ANZ":-0,"PREIS":-0.0,"BIG":0})",
    R"({"ANZ":1e2,"PREIS":2.675,"BIG":-1})",
    R"({"ANZ":99999,"PREIS":-9999.99,"BIG":9223372036854775807})",
    R"({"ANZ":-9999,"PREIS":0.005,"BIG":-9223372036854775808})",
    R"({"ANZ":12.5,"PREIS":-0.004,"BIG":1e19})",
    R"({"ANZ":0.4999999,"PREIS":1e-400,"BIG":99999999999999999999})",
    R"({"ANZ":1E+2,"PREIS":99999.994,"BIG":123456789012345678901234567890})",
    // Text: escapes, the undefined bytes, NUL.
    R"({"NAME":"\u00fc\u20ac\"\\\/\b\f","KURZ":"\t"})",
    R"({"NAME":"\u0081\u008d\u008F\u0090\u009D","NOTIZ":"\u0000x\r\n"})",
    R"({"NAME":"0123456789","KURZ":""})",
    // Refused by the checks.
    R"({"NOPE":1})",
    R"({"_x":1})",
    R"({"_deleted":"yes"})",
    R"({"ANZ":"five"})",
    R"({"NAME":5})",
    R"({"NAME":"elevenchars"})",
    R"({"NAME":"ÄÖÜäöüßéèê"})",
    R"({"ANZ":123456})",
    R"({"ANZ":-12345})",
    R"({"PREIS":123456.78})",
    R"({"PREIS":"1"})",
    R"({"BIG":1e21})",
    R"({"DATUM":"20071332"})",
    R"({"DATUM":"2007123"})",
    R"({"DATUM":"2007123ä"})",
    R"({"DATUM":20071223})",
    R"({"OK":1})",
    R"({"OK":null})",
    R"({"NOTIZ":["a"]})",
    R"({"NAME":"中"})",
    R"({"NAME":"\u0080"})",
    R"({"NOTIZ":"\ud83d\ude00"})",
    R"({"NAME":"ok","NOPE":{"deep":[1,2,{"x":null}]}})",
    R"({"NOPE":1,"ANZ":"x"})",
    R"({"ANZ":"x","NOPE":1})",
    R"([1])",
    R"(5)",
    R"("x")",
    R"(null)",
    // Not JSON.
    R"({)",
    R"({"A":})",
    R"({"NAME":"x",})",
    R"({"NAME":"x"} x)",
    R"({'NAME':1})",
    R"({"NAME":"\ud800"})",
    R"({"NAME":"\udc00x"})",
    R"({"NAME":"\ud800\u0041"})",
    R"({"NAME":"\x"})",
    R"({"NAME":"\u12G4"})",
    "{\"NAME\":\"\x01\"}",
    "{\"NAME\":\"\xC3\"}",
    "{\"NAME\":\"\xC0\xAF\"}",
    "{\"NAME\":\"\xED\xA0\x80\"}",
    "{\"NAME\":\"\xF4\x90\x80\x80\"}",
    "{\"NAME\":\"\xE0\x80\xAF\"}",
    R"({"ANZ":01})",
    R"({"ANZ":1.})",
    R"({"ANZ":-})",
    R"({"ANZ":.5})",
    R"({"ANZ":1e})",
    R"({"ANZ":1e400})",
    R"({"ANZ":+1})",
    R"({"ANZ":NaN})",
    R"({"OK":tru})",
    R"({"OK":True})",
    R"({"A":1}{})",
    R"({"A" 1})",
    R"({,})",
    "\xEF\xBB{}",
    "",
    "   ",
};

TEST_F(RecordParserTest, CharacterNumericDateLogicalAndMemoFieldsAsTheReference) {
  Tables(MakeKunden, "DBFCDX");
  ExpectAsReference(kKundenLines);
  // Deep nesting is read without recursion.
  ExpectAsReference({"{\"NOPE\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
                     "{\"NOPE\":" + std::string(100000, '[') + "}"});
}

// Integer, currency, double and day-number fields; fields dbtool cannot write.
TEST_F(RecordParserTest, BinaryFieldKindsAsTheReference) {
  Tables(
      [](const std::string& path) {
        RawDbf t;
        t.version = 0x30;
        t.fields = {{"NAME", 'C', 4, 0}, {"I4", 'I', 4, 0}, {"I2", 'I', 2, 1}, {"CUR", 'Y', 8, 4},
                    {"DBL", 'B', 8, 2},  {"D4", 'D', 4, 0}, {"D3", 'D', 3, 0}, {"TS", 'T', 8, 0},
                    {"QB", 'Q', 5, 0},   {"FLT", 'F', 6, 2}};
        WriteFileBytes(path, BuildDbf(t));
      },
      "DBF");
  ExpectAsReference({
      R"({"I4":123,"I2":-12.3,"CUR":12.3456,"DBL":1e300,"FLT":-1.5})",
      R"({"I4":-2147483648,"I2":3276.7,"CUR":-922337203685477.5807,"DBL":-0.0})",
      R"({"I4":2147483647.4,"CUR":1,"DBL":5e-324,"FLT":999.99})",
      R"({"D4":"20240229","D3":"00010101"})",
      R"({"D4":"","D3":"        "})",
      R"({"D4":"20240230"})",
      R"({"I4":"1"})",
      R"({"TS":"20240229 10:00:00.000"})",
      R"({"QB":"abc"})",
      R"({"FLT":1000})",
  });
}

// Where the reference wrote something else than the number given, the parser
// refuses the line before a record exists, or keeps the number's value.
TEST_F(RecordParserTest, NumbersTheReferenceWroteWrong) {
  Tables(MakeKunden, "DBFCDX");
  std::string error;
  // A whole number between 2^63 and 2^64 wrapped to a negative one.
  EXPECT_FALSE(parser_->Parse(R"({"ANZ":18446744073709551615})", &error));
  EXPECT_EQ(error, "field ANZ: value too wide for N(5,0)");
  // Where it fits, it is stored as a double, as every whole number beyond
  // 64 bits always was.
  ASSERT_TRUE(parser_->Parse(R"({"BIG":12345678901234567890})", &error)) << error;
  ASSERT_TRUE(new_->Append(true));
  ASSERT_TRUE(parser_->Apply(&error));
  std::string as_double;
  ASSERT_TRUE(NumberToText(12345678901234567890.0, 20, 0, &as_double));
  const FieldDef& big = new_->Field(4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(new_->RecordBuffer()) + big.offset, big.len), as_double);

  // An integer field too narrow for the number: the reference checked
  // nothing, and the put then failed half way through the record.
  DBCLOSEALL();
  Tables(
      [](const std::string& path) {
        RawDbf t;
        t.version = 0x30;
        t.fields = {{"I4", 'I', 4, 0}, {"I2", 'I', 2, 2}};
        WriteFileBytes(path, BuildDbf(t));
      },
      "DBF");
  EXPECT_FALSE(parser_->Parse(R"({"I4":2147483648})", &error));
  EXPECT_EQ(error, "field I4: value too wide for I(4,0)");
  EXPECT_FALSE(parser_->Parse(R"({"I2":327.68})", &error));
  EXPECT_EQ(error, "field I2: value too wide for I(2,2)");
  // A NUL byte ended the text for nlohmann-json, whatever followed it.
  EXPECT_FALSE(parser_->Parse(std::string("{\"I4\":1}") + '\0' + "{\"I4\":\"junk", &error));
  EXPECT_EQ(error.rfind("not JSON: ", 0), 0u) << error;
  uint32_t count = 0;
  new_->RecordCount(&count);
  EXPECT_EQ(count, 0u);
}

// Random damage to good lines: refused as JSON exactly when nlohmann-json
// refuses the text, and otherwise the same record or the same message.
TEST_F(RecordParserTest, DamagedLinesAsTheReference) {
  Tables(MakeKunden, "DBFCDX");
  std::vector<std::string> base;
  // Not the lines with numbers of 19 digits or more: damage turns them into
  // whole numbers the reference wrapped (above).
  auto long_number = [](const std::string& l) {
    size_t run = 0;
    for (char c : l)
      if ((run = (c >= '0' && c <= '9') ? run + 1 : 0) >= 19) return true;
    return false;
  };
  for (const std::string& l : kKundenLines)
    if (json::accept(l) && !long_number(l)) base.push_back(l);
  const std::string alphabet = "{}[]\":,\\ u0123456789eE.-+tfnrl\x80\xC3\xA4\xBF\xED\xF0\x01\t\r_";
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 6000; ++i) {
    std::string s = base[rng() % base.size()];
    for (int m = 0, n = 1 + static_cast<int>(rng() % 3); m < n && !s.empty(); ++m) {
      size_t at = rng() % s.size();
      char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: s.erase(at, 1); break;
        case 1: s.insert(at, 1, c); break;
        default: s[at] = c; break;
      }
    }
    lines.push_back(s);
  }
  size_t refused = 0, accepted = 0;
  for (const std::string& line : lines) {
    Outcome want = Reference(line);
    Outcome got = Parsed(line);
    ASSERT_EQ(got, want) << "line: " << line;
    (want.message == "not JSON" ? refused : accepted)++;
  }
  // Both kinds of line were met often.
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(accepted, 1000u);
}

}  // namespace
}  // namespace dbs::test
