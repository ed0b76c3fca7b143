// Key programs against the general evaluation: for every record of a table
// of every field type, edge values included, a program's key must be the key
// the evaluator gives (or the program must leave the record to it).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/plain_number.h"
#include "engine/core/settings.h"
#include "engine/dbf/field_codec.h"
#include "engine/expr/expr.h"
#include "engine/expr/key_program.h"

namespace dbs {
namespace {

struct Field {
  const char* name;
  char type;
  int len;
  int dec;
};

// C(6) N(5,0) N(7,2) N(3,1) D(8) L(1) M(10) C(4) N(16,0) N(2,0)
const std::vector<Field> kFields = {
    {"NAME", 'C', 6, 0}, {"ZAHL", 'N', 5, 0},  {"BETRAG", 'N', 7, 2}, {"KLEIN", 'N', 3, 1},  {"DATUM", 'D', 8, 0},
    {"OK", 'L', 1, 0},   {"TEXT", 'M', 10, 0}, {"KURZ", 'C', 4, 0},   {"LANG", 'N', 16, 0}, {"ZWEI", 'N', 2, 0},
};

// Raw records of the fields above, read through the table layer's decoding:
// what the evaluator sees during a build.
class RawSource : public FieldSource {
 public:
  // Lays the fields out back to back after the one-byte deletion flag, so the first field starts
  // at offset 1. With the widths above the record is 1+6+5+7+3+8+1+10+4+16+2 = 63 bytes. Each
  // field goes both into defs_, for decoding, and into raw_, the layout that KeyProgram::Compile
  // gets.
  RawSource() {
    int off = 1;
    for (const Field& f : kFields) {
      FieldDef d;
      d.name = f.name;
      d.type = f.type;
      d.len = static_cast<uint16_t>(f.len);
      d.dec = static_cast<uint16_t>(f.dec);
      d.offset = static_cast<uint16_t>(off);
      off += f.len;
      defs_.push_back(d);
      raw_.push_back({f.type, f.len, f.dec, d.offset});
    }
    length_ = off;
  }
  // Names match case-insensitively because the query is upper-cased before comparing. Positions
  // are 1-based, and 0 means there is no such field.
  int FieldPos(std::string_view name) const override {
    for (size_t i = 0; i < defs_.size(); ++i) {
      std::string n(name);
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (defs_[i].name == n) return static_cast<int>(i) + 1;
    }
    return 0;
  }
  // Decodes the 1-based field from the record set by Point, so Point must come first. Memo fields
  // are never read from a memo file: they always give an empty memo text. A field the codec cannot
  // decode gives a default Value.
  Value GetField(int pos) override {
    Value v;
    const FieldDef& f = defs_[static_cast<size_t>(pos - 1)];
    if (f.type == 'M') return Value::Char("", true);
    if (!DecodeFieldBytes(f, record_ + f.offset, false, &v)) return Value();
    return v;
  }
  std::string AliasName() const override { return "T"; }
  char FieldType(int pos) const override { return defs_[static_cast<size_t>(pos - 1)].type; }
  int FieldLength(int pos) const override { return defs_[static_cast<size_t>(pos - 1)].len; }
  int FieldDecimals(int pos) const override { return defs_[static_cast<size_t>(pos - 1)].dec; }

  // The record is not copied: the pointer must stay valid until the next Point.
  void Point(const uint8_t* record) { record_ = record; }
  const std::vector<RawField>& raw() const { return raw_; }
  int length() const { return length_; }
  const FieldDef& def(int pos) const { return defs_[static_cast<size_t>(pos - 1)]; }

 private:
  std::vector<FieldDef> defs_;
  std::vector<RawField> raw_;
  int length_ = 0;
  const uint8_t* record_ = nullptr;
};

// Texts each field takes in the records, edge cases first.
std::vector<std::string> Texts(const Field& f, std::mt19937& rng) {
  std::vector<std::string> t;
  // Right-aligns as numeric fields are stored. A text longer than the field keeps only its first
  // len characters, so for N(5,0) "5" becomes "    5".
  auto pad = [&](std::string s) {
    if (static_cast<int>(s.size()) < f.len) s.insert(0, static_cast<size_t>(f.len) - s.size(), ' ');
    return s.substr(0, static_cast<size_t>(f.len));
  };
  // Left-aligns with trailing blanks, as character fields are stored. For numeric fields it makes
  // misaligned texts such as "12   ".
  auto left = [&](std::string s) {
    s.resize(static_cast<size_t>(f.len), ' ');
    return s;
  };
  switch (f.type) {
    case 'C':
      // Edge texts are a blank, mixed case, a first byte above 0x7F, a NUL and a 0xFF byte, and a
      // text longer than the field that resize cuts to the width.
      t = {left(""), left("Abc"), left("\xC4RZTE-KAMMER"), left(std::string("\0\xFFZz", 4)), left("zzzzzzzz")};
      for (int i = 0; i < 20; ++i) {
        std::string s(static_cast<size_t>(f.len), ' ');
        for (char& c : s) c = static_cast<char>(rng() % 256);
        t.push_back(s);
      }
      break;
    case 'N':
      if (f.dec == 0) {
        // Integer edge texts are a blank, zero, negative zero, leading zeros, a left-aligned
        // value, an explicit plus, an inner blank, an all-asterisk overflow and a lone minus.
        t = {pad(""), pad("0"), pad("5"), pad("-3"), pad("-0"), pad("007"), left("12"), pad("+12"), pad("1 2"),
             std::string(static_cast<size_t>(f.len), '*'), pad("9"), pad("-")};
        // Only LANG, N(16,0), has room for these: 15 digits still fit the program's forms, and 16
        // do not.
        if (f.len >= 16) {
          t.push_back(pad("123456789012345"));   // 15 digits
          t.push_back(pad("1234567890123456"));  // 16 digits: left to the evaluator
          t.push_back(pad("-99999999999999"));
        }
        for (int i = 0; i < 20; ++i) {
          int64_t lim = 1;
          // Uses min(len-1, 15) digits so one column stays free for a sign. For N(5,0) lim is
          // 10^4, so values lie in -9999..9999 and always fit.
          for (int d = 0; d < std::min(f.len - 1, 15); ++d) lim *= 10;
          int64_t v = static_cast<int64_t>(rng() % static_cast<uint64_t>(lim));
          if (rng() % 3 == 0) v = -v;
          t.push_back(pad(std::to_string(v)));
        }
      } else {
        // Decimal edge texts are a blank, signed zero, a missing integer part, more decimals than
        // the field has, a left-aligned value, a trailing point, no point, and asterisks.
        t = {pad(""), pad("0.0"), pad("-0.0"), pad("1.5"), pad(".5"), pad("2.675"), pad("-1.2"), left("1.5"),
             pad("1."), pad("15"), std::string(static_cast<size_t>(f.len), '*')};
        if (f.dec == 2) t.insert(t.end(), {pad("0.00"), pad("-0.00"), pad("12.50"), pad("-12.34"), pad("012.34")});
        for (int i = 0; i < 20; ++i) {
          char buf[64];
          // Values lie within ±999.99 and are printed with the field's decimal count. For KLEIN,
          // N(3,1), pad keeps only the first three characters, so "523.4" becomes "523".
          double v = static_cast<double>(rng() % 100000) / 100.0 * ((rng() % 2) ? 1 : -1);
          std::snprintf(buf, sizeof buf, "%.*f", f.dec, v);
          t.push_back(pad(buf));
        }
      }
      break;
    case 'D':
      // Date texts are a blank, a valid date, an impossible day, inner blanks, all zeros, the
      // extremes, 29 February of 2000 and of 1900, and a non-digit.
      t = {"        ", "20071223", "20070230", "2007 1 1", "00000000", "99991231", "00010101", "20000229",
           "19000229", "2007122x"};
      break;
    case 'L': t = {"T", "t", "Y", "y", "F", " ", "?", "N"}; break;
    // Memo references: GetField never reads them, so any text serves.
    case 'M': t = {"         1", "          "}; break;
    default: break;
  }
  return t;
}

// Records: each edge text of each field once, the other fields random.
std::vector<std::vector<uint8_t>> Records(const RawSource& src) {
  // The fixed seed gives the same records on each run. Texts draws from the same generator, so the
  // order of kFields shapes every record.
  std::mt19937 rng(7);
  std::vector<std::vector<std::string>> texts;
  for (const Field& f : kFields) texts.push_back(Texts(f, rng));
  std::vector<std::vector<uint8_t>> out;
  for (size_t fi = 0; fi < kFields.size(); ++fi) {
    for (size_t k = 0; k < texts[fi].size(); ++k) {
      // Every text from Texts has exactly its field's width, so the copies fill the record without
      // overlapping. The record count is the sum of all fields' text counts.
      std::vector<uint8_t> rec(static_cast<size_t>(src.length()), ' ');
      rec[0] = (k % 5 == 0) ? '*' : ' ';  // deleted records have keys too
      for (size_t fj = 0; fj < kFields.size(); ++fj) {
        const std::vector<std::string>& options = texts[fj];
        const std::string& s = fj == fi ? options[k] : options[rng() % options.size()];
        std::memcpy(rec.data() + src.raw()[fj].offset, s.data(), s.size());
      }
      out.push_back(std::move(rec));
    }
  }
  return out;
}

class KeyProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from fresh settings with a fixed date format, so date rendering does not depend on
    // earlier tests. TearDown resets the settings again.
    ResetSettings();
    GetSettings().date_format = "DD.MM.YYYY";
  }
  void TearDown() override { ResetSettings(); }

  // Compiles `text`; compares the program with the evaluator on every
  // record. Returns the number of records the program keyed itself.
  int Compare(const std::string& text) {
    std::unique_ptr<Expr> expr = CompileExpr(text);
    EXPECT_TRUE(expr) << text;
    if (!expr) return 0;
    // The key shape (type and length) comes from evaluating the expression on an all-blank record,
    // and the program is compiled for that shape.
    std::vector<uint8_t> blank(static_cast<size_t>(src_.length()), ' ');
    src_.Point(blank.data());
    KeyShape shape = KeyShapeOf(expr->Evaluate(src_));
    auto prog = KeyProgram::Compile(*expr, src_, src_.raw(), shape.type, shape.length);
    EXPECT_TRUE(prog) << text;
    if (!prog) return 0;
    int fast = 0;
    std::vector<uint8_t> key(static_cast<size_t>(shape.length));
    for (const auto& rec : Records(src_)) {
      src_.Point(rec.data());
      // The expected key comes from the general path, evaluation followed by KeyFromValue. It is
      // computed for every record, including those the program leaves.
      std::string want = KeyFromValue(expr->Evaluate(src_), shape.length, true);
      // A false result means the program leaves the record to the evaluator. Such records are
      // neither compared nor counted.
      if (!prog->Run(rec.data(), key.data())) continue;
      ++fast;
      EXPECT_EQ(std::string(key.begin(), key.end()), want)
          << text << " on record " << std::string(rec.begin(), rec.end());
    }
    return fast;
  }

  RawSource src_;
};

TEST_F(KeyProgramTest, KeysEqualTheEvaluatorsOnEveryFieldTypeAndEdgeValue) {
  const char* exprs[] = {
      "name",
      "LOWER(name) + DESCEND(STR(zahl) + STR(betrag) + kurz)",
      "STR(zahl) + STR(betrag) + STR(zwei) + STR(lang) + name",
      "UPPER(name) + DTOS(datum)",
      "DESCEND(DTOS(datum) + name)",
      "SUBSTR(name, 2, 3) + SUBSTR(kurz, 3) + SUBSTR(name, 0, 1) + SUBSTR(kurz, 9) + SUBSTR(name, 4, 0)",
      "SUBSTR(LOWER(name + kurz), 3)",
      "T->name + FIELD->kurz + _FIELD->name",
      "zahl",
      "betrag",
      "lang",
      "datum",
      "ok",
  };
  for (const char* e : exprs) {
    // The same seed rebuilds the same records that Compare walks, so this count is its total.
    int records = static_cast<int>(Records(src_).size());
    int fast = Compare(e);
    // Many records are in the plain forms the program reads itself (each
    // record has an odd form in some field).
    EXPECT_GT(fast, records / 4) << e;
  }
}

TEST_F(KeyProgramTest, PlainRecordsAreKeyedByTheProgram) {
  // A record of plain values only: the program must not leave it.
  std::vector<uint8_t> rec(static_cast<size_t>(src_.length()), ' ');
  // Writes s at the offset of the 1-based field pos. Every text below has its field's exact width,
  // and field 7, the memo, stays blank.
  auto put = [&](int pos, const std::string& s) { std::memcpy(rec.data() + src_.raw()[pos - 1].offset, s.data(), s.size()); };
  put(1, "Meyer ");
  put(2, "  -42");
  put(3, "  12.50");
  put(4, "0.5");
  put(5, "20071223");
  put(6, "T");
  put(8, "ab  ");
  // LANG holds 14 digits, within the 15 that the program reads itself.
  put(9, "  12345678901234");
  put(10, " 7");
  for (const char* text : {"LOWER(name) + DESCEND(STR(zahl) + STR(betrag) + kurz)", "STR(klein) + STR(lang) + STR(zwei)",
                           "zahl", "betrag", "datum", "ok"}) {
    std::unique_ptr<Expr> expr = CompileExpr(text);
    ASSERT_TRUE(expr);
    // Here the shape comes from this record, not from a blank one.
    src_.Point(rec.data());
    Value v = expr->Evaluate(src_);
    KeyShape shape = KeyShapeOf(v);
    auto prog = KeyProgram::Compile(*expr, src_, src_.raw(), shape.type, shape.length);
    ASSERT_TRUE(prog) << text;
    std::vector<uint8_t> key(static_cast<size_t>(shape.length));
    // Run must key this record itself, not hand it to the evaluator.
    ASSERT_TRUE(prog->Run(rec.data(), key.data())) << text;
    EXPECT_EQ(std::string(key.begin(), key.end()), KeyFromValue(v, shape.length, true)) << text;
  }
}

TEST_F(KeyProgramTest, ExpressionsOutsideItsFormsAreNotCompiled) {
  // The program covers none of these: the general evaluation keeps them.
  for (const char* text : {"DTOC(datum)", "STR(zahl, 5)", "STR(name)", "LOWER(zahl)", "text", "LOWER(text)",
                           "nofield", "OTHER->name", "zahl + zahl", "DTOS(name)", "SUBSTR(name, zahl)"}) {
    std::unique_ptr<Expr> expr = CompileExpr(text);
    ASSERT_TRUE(expr) << text;
    EXPECT_FALSE(KeyProgram::Compile(*expr, src_, src_.raw(), 'C', 10)) << text;
  }
  // N(3,1) carries a width of 1 + 1 + 1: STR renders it in its own length.
  std::unique_ptr<Expr> klein = CompileExpr("STR(klein)");
  // The shape C(3) is the field's own width, which STR gives without a width argument.
  EXPECT_TRUE(KeyProgram::Compile(*klein, src_, src_.raw(), 'C', 3));
}

TEST_F(KeyProgramTest, PlainNumbersReadAndWriteAsTheGeneralPath) {
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    // Width is 1 to 18. Positions before digits_from stay blank. When i is a multiple of 3, the
    // alphabet adds blank, point, minus and plus to the ten digits.
    int len = 1 + static_cast<int>(rng() % 18);
    std::string s(static_cast<size_t>(len), ' ');
    const char alphabet[] = "0123456789 .-+";
    int digits_from = static_cast<int>(rng() % static_cast<unsigned>(len));
    for (int k = digits_from; k < len; ++k) s[static_cast<size_t>(k)] = alphabet[rng() % (i % 3 ? 10 : 14)];
    if (rng() % 4 == 0 && digits_from > 0) s[static_cast<size_t>(digits_from - 1)] = '-';
    // Even rounds replace the text with a well-formed one when it fits: an integer when i % 4 is
    // nonzero, otherwise two decimals, with a third of them negative.
    if (i % 2 == 0) {
      // Plain text as a field holds it: right-aligned, with 0 or 2 decimals.
      char buf[40];
      int64_t m = static_cast<int64_t>(rng() % 100000000);
      if (i % 4)
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(m));
      else
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(m) / 100.0);
      std::string t = (rng() % 3 == 0 ? "-" : "") + std::string(buf);
      if (static_cast<int>(t.size()) <= len) s = std::string(static_cast<size_t>(len) - t.size(), ' ') + t;
    }
    for (int dec : {0, 2}) {
      // The decimals must be fewer than the width, so dec 2 needs a width of at least 3.
      if (dec >= len) continue;
      FieldDef f;
      f.type = 'N';
      f.len = static_cast<uint16_t>(len);
      f.dec = static_cast<uint16_t>(dec);
      Value v;
      // The codec must accept every text, odd ones included.
      ASSERT_TRUE(DecodeFieldBytes(f, reinterpret_cast<const uint8_t*>(s.data()), false, &v));
      const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
      double d = 0;
      // ReadPlainNumber may decline a text. When it reads one, its number must encode to the same
      // key as the codec's number.
      if (ReadPlainNumber(bytes, len, &d)) {
        EXPECT_EQ(EncodeNumberKey(d), EncodeNumberKey(v.number())) << "'" << s << "'";
      }
      // The text a copy into a field of the same shape writes.
      std::string fast(static_cast<size_t>(len), '?'), general(static_cast<size_t>(len), '?');
      // PlainNumberText may decline too. When it writes, the general encoder must succeed and
      // produce the same bytes.
      if (PlainNumberText(bytes, len, dec, reinterpret_cast<uint8_t*>(fast.data()))) {
        EXPECT_EQ(EncodeFieldBytes(f, v, reinterpret_cast<uint8_t*>(general.data())), EncodeResult::kOk);
        EXPECT_EQ(fast, general) << "'" << s << "' dec " << dec;
      }
    }
  }
}

}  // namespace
}  // namespace dbs
