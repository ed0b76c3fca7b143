// Key bytes, key type and length, stored key texts and the bare-field path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/date.h"
#include "engine/expr/expr.h"
#include "tests/engine/expr_fake_source.h"

namespace dbs {
namespace {

using test::FakeSource;

// Renders each byte as two uppercase hex digits, so the bytes 0x80 0x00 become "80 00"; expected
// keys can then be written readably and a failing EXPECT shows the bytes. Reading through unsigned
// char keeps bytes above 0x7F from indexing the digit table with a negative value.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // A blank goes only between bytes: there is none at the start or end, and an empty input gives
    // an empty string.
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(ExprKeys, NumberDateAndLogicalKeyBytes) {
  // The date rows below and the read-back test use 2454458 as the day 2007-12-23, so this
  // conversion is checked first.
  EXPECT_EQ(JulianFromYmd(2007, 12, 23), 2454458);
  struct Case {
    Value value;
    const char* hex;
  } cases[] = {
      {Value::Number(0), "80 00 00 00 00 00 00 00"},
      {Value::Number(-0.0), "80 00 00 00 00 00 00 00"},
      {Value::Integer(0), "80 00 00 00 00 00 00 00"},
      {Value::Date(0), "80 00 00 00 00 00 00 00"},
      {Value::Number(1, 2, 0), "BF F0 00 00 00 00 00 00"},
      {Value::Integer(1), "BF F0 00 00 00 00 00 00"},
      {Value::Number(-1), "40 0F FF FF FF FF FF FF"},
      {Value::Date(2454458), "C1 42 B9 DD 00 00 00 00"},
      {Value::Logical(true), "54"},
      {Value::Logical(false), "46"},
  };
  for (const Case& c : cases) {
    // Each value is encoded with length 8 and filling on. The message prints the type letter and
    // number so that a failing row can be identified.
    EXPECT_EQ(Hex(KeyFromValue(c.value, 8, true)), c.hex) << c.value.Letter() << " " << c.value.number();
    // The key length does not change numbers, dates and logicals.
    EXPECT_EQ(Hex(KeyFromValue(c.value, 1, false)), c.hex);
  }
}

TEST(ExprKeys, NumberKeysSortLikeTheNumbers) {
  // The list rises strictly and covers both signs, values near zero and values near the double
  // range limits. Comparing each neighbouring pair checks the order across the sign change and
  // across exponents.
  std::vector<double> numbers = {-1e300, -1234.5, -2, -1, -0.5, -1e-300, 0, 1e-300, 0.5, 1, 2, 1234.5, 1e300};
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    std::string a = EncodeNumberKey(numbers[i]);
    std::string b = EncodeNumberKey(numbers[i + 1]);
    ASSERT_EQ(a.size(), 8u);
    // memcmp compares unsigned bytes, so each key must compare strictly below the key of the next
    // larger number.
    EXPECT_LT(std::memcmp(a.data(), b.data(), 8), 0) << numbers[i] << " < " << numbers[i + 1];
  }
  // Decoding must give back exactly the same double for every value, including 0 and the extremes.
  for (double d : numbers) EXPECT_EQ(DecodeNumberKey(EncodeNumberKey(d)), d);
}

TEST(ExprKeys, CharacterKeysAreCutAndFilledOnlyWhenAsked) {
  Value v = Value::Char("abc");
  EXPECT_EQ(KeyFromValue(v, 6, true), "abc   ");
  EXPECT_EQ(KeyFromValue(v, 6, false), "abc");  // a search key stays short
  EXPECT_EQ(KeyFromValue(v, 2, true), "ab");
  EXPECT_EQ(KeyFromValue(v, 2, false), "ab");
  // The length 4 is given explicitly because the literal starts with a NUL. Bytes 0 and 0xFF pass
  // through unchanged.
  std::string bytes("\0\xFF x", 4);
  EXPECT_EQ(KeyFromValue(Value::Char(bytes), 4, true), bytes);
  // 300 characters are cut to the requested 240.
  EXPECT_EQ(KeyFromValue(Value::Char(std::string(300, 'z')), 240, true), std::string(240, 'z'));
  // Nil and array values give an empty key whatever length is asked.
  EXPECT_EQ(KeyFromValue(Value(), 8, true), "");
  EXPECT_EQ(KeyFromValue(Value::Array({}), 8, true), "");
}

TEST(ExprKeys, StoredKeyBytesReadBackAsValues) {
  EXPECT_EQ(ValueFromKey(KeyFromValue(Value::Number(-12.25), 8, true), 'N').number(), -12.25);
  Value d = ValueFromKey(KeyFromValue(Value::Date(2454458), 8, true), 'D');
  ASSERT_TRUE(d.IsDate());
  EXPECT_EQ(d.julian(), 2454458);
  // A blank date (julian 0) reads back as a date with julian 0, not as nil.
  Value empty = ValueFromKey(KeyFromValue(Value::Date(0), 8, true), 'D');
  ASSERT_TRUE(empty.IsDate());
  EXPECT_EQ(empty.julian(), 0);
  EXPECT_TRUE(ValueFromKey("T", 'L').logical());
  EXPECT_FALSE(ValueFromKey("F", 'L').logical());
  EXPECT_EQ(ValueFromKey("ab ", 'C').str(), "ab ");
  // Bytes of the wrong length for the type (5 for 'N', 2 for 'L') and an unknown type letter all
  // give nil.
  EXPECT_TRUE(ValueFromKey("short", 'N').IsNil());
  EXPECT_TRUE(ValueFromKey("TT", 'L').IsNil());
  EXPECT_TRUE(ValueFromKey("x", 'U').IsNil());
}

TEST(ExprKeys, KeyTypeAndLengthFollowTheValue) {
  struct Case {
    Value value;
    char type;
    int length;
  } cases[] = {
      {Value::Char("abc"), 'C', 3},
      {Value::Char(std::string(240, ' ')), 'C', 240},
      {Value::Char(std::string(241, ' ')), 'C', 240},
      {Value::Char(std::string(500, ' ')), 'C', 240},
      {Value::Char(""), 'C', 0},
      {Value::Number(0, 2, 0), 'N', 8},
      {Value::Integer(5), 'N', 8},
      {Value::Date(0), 'D', 8},
      {Value::Logical(false), 'L', 1},
      {Value(), 'U', 0},
      {Value::Timestamp(2454458, 0), 'U', 0},
      {Value::Array({}), 'U', 0},
  };
  // KeyTypeOf and KeyShapeOf must agree on the type. Character lengths follow the text but are
  // capped at 240, so both 241 and 500 blanks give 240. Numbers and dates give 8, logicals 1, and
  // 'U' types give 0.
  for (const Case& c : cases) {
    EXPECT_EQ(KeyTypeOf(c.value), c.type) << c.value.Letter();
    KeyShape s = KeyShapeOf(c.value);
    EXPECT_EQ(s.type, c.type) << c.value.Letter();
    EXPECT_EQ(s.length, c.length) << c.value.Letter();
  }
}

TEST(ExprKeys, ShapeFromTheBlankRecord) {
  // The two 250-wide fields exceed the 240 cap, so the character cases check the cap on values
  // that come from a blank record.
  FakeSource t("T", {{"BEZEICHNG", 'C', 250, 0},
                     {"FILTER1", 'C', 250, 0},
                     {"NUMMER", 'C', 3, 0},
                     {"RUECKRUF", 'D', 8, 0},
                     {"BETRAG", 'N', 8, 2},
                     {"OK", 'L', 1, 0}});
  struct Case {
    const char* text;
    char type;
    int length;
  } cases[] = {
      {"rueckruf", 'D', 8},
      {"betrag", 'N', 8},
      {"ok", 'L', 1},
      {"DESCEND(ok)", 'L', 1},
      {"DESCEND(rueckruf)", 'N', 8},
      {"LOWER(nummer)", 'C', 3},
      {"bezeichng", 'C', 240},
      {"LOWER(bezeichng + filter1)", 'C', 240},
      {"SUBSTR(LOWER(bezeichng), 1, 10 )", 'C', 10},
      {"SUBSTR(nummer, 4)", 'C', 0},
  };
  for (const Case& c : cases) {
    KeyEvaluator eval = CompileKeyEvaluator(c.text);
    ASSERT_TRUE(eval) << c.text;
    // The shape comes from evaluating on the blank record. DESCEND of a date yields a number, so
    // its type is 'N'. SUBSTR(nummer, 4) starts beyond the 3-character field and gives length 0.
    // Two 250-blank fields joined give 500 characters, which are capped to 240.
    KeyShape s = KeyShapeFromBlank(eval, t);
    EXPECT_EQ(s.type, c.type) << c.text;
    EXPECT_EQ(s.length, c.length) << c.text;
  }
  // A default-constructed evaluator has nothing to evaluate and gives type 'U'.
  EXPECT_EQ(KeyShapeFromBlank(KeyEvaluator(), t).type, 'U');

  // A key longer than 240 is cut when it is built.
  t.SetChar("BEZEICHNG", std::string(250, 'A'));
  KeyEvaluator eval = CompileKeyEvaluator("LOWER(bezeichng + filter1)");
  // With BEZEICHNG full of 'A', the joined text is 500 characters long. LOWER makes them lower
  // case, and the key is cut to 240 of them.
  EXPECT_EQ(KeyFromValue(eval(t), 240, true), std::string(240, 'a'));
}

TEST(ExprKeys, KeyTextIsCutTo255AndLosesTrailingBlanks) {
  // Only the single trailing blank goes; the blanks inside the text stay.
  EXPECT_EQ(NormalizeKeyText("LOWER(kopfzeile) + STR(idnummer) "), "LOWER(kopfzeile) + STR(idnummer)");
  EXPECT_EQ(NormalizeKeyText("  lower(x)   "), "  lower(x)");  // leading blanks and case stay
  EXPECT_EQ(NormalizeKeyText("a\t"), "a\t");                    // only blanks are removed
  EXPECT_EQ(NormalizeKeyText("     "), "");
  EXPECT_EQ(NormalizeKeyText(""), "");
  // 8 + 292 = 300 characters.
  std::string long_text = "LOWER(x)" + std::string(292, '+');
  ASSERT_EQ(long_text.size(), 300u);
  EXPECT_EQ(NormalizeKeyText(long_text), long_text.substr(0, 255));
  // Blanks that become trailing by the cut are removed as well.
  std::string padded = std::string(250, 'x') + std::string(10, ' ') + "y";
  // 250 + 10 + 1 = 261 characters. Cutting to 255 leaves 250 'x' and 5 blanks, and those blanks
  // are then removed. The cut therefore happens before the stripping, since the other order would
  // keep the "y".
  EXPECT_EQ(NormalizeKeyText(padded), std::string(250, 'x'));
}

// FieldIndex returns the 1-based position when the text is only a field name. The name may be
// qualified by FIELD, _FIELD or the source's alias, written in any case, with blanks or tabs
// around it. Anything else gives 0. "field" alone finds the field named FIELD, while "FIELD->"
// with no name gives 0.
TEST(ExprKeys, FieldIndexRecognisesBareFields) {
  FakeSource t("ZEKKART", {{"ARCHIV_NR", 'C', 5, 0}, {"RUECKRUF", 'D', 8, 0}, {"FIELD", 'C', 1, 0}});
  struct Case {
    const char* text;
    int pos;
  } cases[] = {
      {"rueckruf", 2},
      {"  RUECKRUF  ", 2},
      {"\tArchiv_Nr ", 1},
      {"FIELD->rueckruf", 2},
      {"_field -> rueckruf", 2},
      {"zekkart->archiv_nr", 1},
      {" ZekKart ->  ARCHIV_NR ", 1},
      {"field", 3},
      {"other->rueckruf", 0},
      {"LOWER(archiv_nr)", 0},
      {"archiv_nr + archiv_nr", 0},
      {"(rueckruf)", 0},
      {"rueck ruf", 0},
      {"nosuch", 0},
      {"FIELD->", 0},
      {"", 0},
      {"   ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldIndex(t, c.text), c.pos) << c.text;
}

// Reading the field directly must give the same key bytes as evaluating the compiled text. This is
// checked for a date field, a character field and an alias-qualified field, all using the key
// length of the evaluated value.
TEST(ExprKeys, BareFieldReadGivesTheSameKeyAsEvaluation) {
  FakeSource t("T", {{"RUECKRUF", 'D', 8, 0}, {"NAME", 'C', 6, 0}});
  t.SetDate("RUECKRUF", JulianFromYmd(2007, 12, 23));
  // SetChar pads "Meier" to the 6-character width, giving "Meier ".
  t.SetChar("NAME", "Meier");
  for (const char* text : {"rueckruf", "name", "T->name"}) {
    int pos = FieldIndex(t, text);
    ASSERT_GT(pos, 0) << text;
    KeyEvaluator eval = CompileKeyEvaluator(text);
    ASSERT_TRUE(eval) << text;
    Value evaluated = eval(t);
    KeyShape shape = KeyShapeOf(evaluated);
    EXPECT_EQ(KeyFromValue(t.GetField(pos), shape.length, true), KeyFromValue(evaluated, shape.length, true))
        << text;
  }
}

}  // namespace
}  // namespace dbs
