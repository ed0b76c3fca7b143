// Key expression language: compiling, the functions and "+", and the runtime
// errors they raise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "tests/engine/expr_fake_source.h"
#include "tests/support/error_script.h"
#include "tests/support/terminate_guard.h"

namespace dbs {
namespace {

using test::FakeSource;
using test::ScriptedErrorHandler;
using test::TerminateGuard;

// Fields of a small table covering every field kind the key texts meet.
FakeSource MakeTable() {
  // Every FakeSource starts on the blank record: character fields hold blanks of their width,
  // numbers 0, the date 0, the logical false and the memo an empty text. The widths matter for the
  // expected texts, because STR renders a number field in its own width.
  return FakeSource("TEST", {{"TXT", 'C', 12, 0},
                             {"SHORT", 'C', 10, 0},
                             {"LEISTART", 'C', 1, 0},
                             {"LEISTNR", 'N', 2, 0},
                             {"PRODUKT_NR", 'N', 6, 0},
                             {"PREIS", 'N', 8, 2},
                             {"EINS", 'N', 1, 0},
                             {"FAKTOR", 'N', 5, 1},
                             {"DATUM", 'D', 8, 0},
                             {"GRUPPE", 'C', 3, 0},
                             {"OK", 'L', 1, 0},
                             {"NOTIZ", 'M', 10, 0}});
}

// The text is compiled and evaluated once. A compile failure is reported with the compiler's
// message and returns nil so that the test can go on.
Value Eval(std::string_view text, FieldSource& src) {
  std::string error;
  std::unique_ptr<Expr> e = CompileExpr(text, &error);
  EXPECT_NE(e, nullptr) << text << ": " << error;
  if (!e) return Value();
  return e->Evaluate(src);
}

std::string EvalText(std::string_view text, FieldSource& src) {
  Value v = Eval(text, src);
  // On top of Eval, this requires a character result and reports the type letter of any other
  // result.
  EXPECT_TRUE(v.IsChar()) << text << " gave type " << v.Letter();
  return v.str();
}

class ExprDateTest : public ::testing::Test {
 protected:
  // The format is set for each test, and TearDown restores the defaults so that later tests see
  // the default format again.
  void SetUp() override { GetSettings().date_format = "DD.MM.YYYY"; }
  void TearDown() override { ResetSettings(); }
};

TEST(ExprCompile, AcceptsTheLanguageWithBlanksAndAnyLetterCase) {
  FakeSource t = MakeTable();
  t.SetChar("LEISTART", "A");
  t.SetNumber("LEISTNR", 5);
  const char* texts[] = {"  lower ( leistart )  ", "\tLower(LeistArt)\r\n", "LOWER((leistart))",
                         "((LOWER(leistart)))", "lOwEr(LEISTART)"};
  for (const char* text : texts) EXPECT_EQ(EvalText(text, t), "a") << text;
  // Each STR of 5 in the 2-wide LEISTNR field gives " 5", so together they give " 5 5".
  EXPECT_EQ(EvalText("str(leistnr)+STR(LEISTNR)", t), " 5 5");
  // Three qualifier spellings are used: FIELD->, _field with blanks around the arrow, and the
  // alias TEST in another case. Each yields the "A" of the 1-wide field.
  EXPECT_EQ(EvalText("FIELD->leistart + _field -> leistart + test->LEISTART", t), "AAA");
}

TEST(ExprCompile, RejectsTextsOutsideTheLanguage) {
  const char* bad[] = {
      "",                    // nothing
      "   ",                 // only blanks
      "LOWER(",              // unclosed call
      "LOWER(txt",           // unclosed call
      "(txt",                // unclosed parenthesis
      "txt)",                // stray parenthesis
      "txt +",               // missing operand
      "+ txt",               // missing operand
      "txt txt",             // two terms without operator
      "txt - txt",           // no "-" operator
      "'abc'",               // no string literals
      "\"abc\"",             // no string literals
      "1.5",                 // integers only
      "FOO(txt)",            // unknown function
      "LOWER()",             // too few arguments
      "LOWER(txt, txt)",     // too many arguments
      "SUBSTR(txt)",         // too few arguments
      "SUBSTR(txt, 1, 2, 3)",// too many arguments
      "STR(txt, 10, 2, 1)",  // STR takes at most three arguments
      "LOWER(txt,)",         // empty argument
      "a->LOWER(txt)",       // a function cannot be qualified
      "a->",                 // qualifier without field
      "txt = txt",           // no comparison
      "\xC4rzte",            // names are ASCII
  };
  for (const char* text : bad) {
    std::string error;
    // Each text must fail to compile and must also leave a non-empty error message.
    EXPECT_EQ(CompileExpr(text, &error), nullptr) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(ExprCompile, DeepNestingFailsInsteadOfCrashing) {
  std::string parens = std::string(100000, '(') + "txt" + std::string(100000, ')');
  // This calls the form without an error pointer. The result only has to be nullptr, whether the
  // text nests parentheses or calls.
  EXPECT_EQ(CompileExpr(parens), nullptr);
  std::string calls;
  for (int i = 0; i < 50000; ++i) calls += "LOWER(";
  calls += "txt" + std::string(50000, ')');
  EXPECT_EQ(CompileExpr(calls), nullptr);
  // Ordinary nesting is fine.
  FakeSource t = MakeTable();
  // LEISTART is blank on the blank record, and LOWER and UPPER keep its single blank.
  EXPECT_EQ(EvalText("LOWER(UPPER(LOWER(UPPER(LOWER(((((leistart)))))))))", t), " ");
}

TEST(ExprCompile, NamesAreNotCheckedAgainstFieldsUntilEvaluated) {
  // The text compiles even though neither name is a field of any source, and text() returns it
  // exactly as it was given.
  std::unique_ptr<Expr> e = CompileExpr("LOWER(no_such_field) + other");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), "LOWER(no_such_field) + other");
}

TEST(ExprEval, LowerChangesOnlyAsciiCapitals) {
  FakeSource t = MakeTable();
  t.SetChar("TXT", "\xC4RZTE-KAMMER");  // "ÄRZTE-KAMMER" in Windows-1252
  EXPECT_EQ(EvalText("LOWER(txt)", t), "\xC4rzte-kammer");
  // Boundaries: @ [ ` { and the upper half stay as they are.
  t.SetChar("TXT", "@AZ[`az{\xD6\xDC\xF6\xFF");
  EXPECT_EQ(EvalText("LOWER(txt)", t), "@az[`az{\xD6\xDC\xF6\xFF");
  EXPECT_EQ(EvalText("UPPER(txt)", t), "@AZ[`AZ{\xD6\xDC\xF6\xFF");
  // SetChar padded the text to 12 characters, and LOWER keeps the length.
  EXPECT_EQ(EvalText("LOWER(txt)", t).size(), 12u);
}

TEST(ExprEval, ProductKeyOnARecordAndOnTheBlankRecord) {
  FakeSource t = MakeTable();
  const char* text = "LOWER(leistart) + str(leistnr) + str(produkt_nr)";
  // On the blank record the result is " " + " 0" (width 2) + "     0" (width 6), which is 9
  // characters.
  EXPECT_EQ(EvalText(text, t), "  0     0");
  t.SetChar("LEISTART", "A");
  t.SetNumber("LEISTNR", 5);
  t.SetNumber("PRODUKT_NR", 1234);
  // "a" + " 5" + "  1234": each number is right-aligned in its field width.
  EXPECT_EQ(EvalText(text, t), "a 5  1234");
}

TEST(ExprEval, StrRendersInTheFieldWidth) {
  struct Case {
    const char* field;
    double value;
    const char* text;
  } cases[] = {
      {"LEISTNR", 5, " 5"},          {"PRODUKT_NR", 1234, "  1234"}, {"PREIS", 12.5, "   12.50"},
      {"LEISTNR", 0, " 0"},          {"EINS", -3, "*"},              {"LEISTNR", 100, "**"},
      {"LEISTNR", -9, "-9"},         {"LEISTNR", -10, "**"},         {"PREIS", 2.675, "    2.68"},
      {"PREIS", -2.675, "   -2.68"}, {"FAKTOR", 2.25, "  2.3"},      {"FAKTOR", -0.04, "  0.0"},
      {"LEISTNR", 9.5, "10"},        {"LEISTNR", -0.4, " 0"},        {"PREIS", 99999.994, "99999.99"},
      {"PREIS", 99999.995, "********"},
  };
  for (const Case& c : cases) {
    // A fresh table for each case keeps values of earlier cases from leaking.
    FakeSource t = MakeTable();
    t.SetNumber(c.field, c.value);
    EXPECT_EQ(EvalText(std::string("STR(") + c.field + ")", t), c.text) << c.field << " " << c.value;
  }
}

TEST(ExprEval, StrOfANumberWithoutWidthUsesTen) {
  FakeSource t = MakeTable();
  // A literal has no field width, so STR right-aligns it in 10 characters.
  EXPECT_EQ(EvalText("STR(42)", t), "        42");
}

// Tags written by other programs give STR a width (and decimals).
TEST(ExprEval, StrWithWidthAndDecimals) {
  FakeSource t = MakeTable();
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"STR(42, 5)", "   42"},     {"STR(42, 1)", "*"},         {"STR(12, 6, 2)", " 12.00"},
      {"STR(42, 0)", "        42"}, {"STR(1, 3, 5)", "1.0"},     {"STR(leistnr, 4)", "   5"},
  };
  // The lower-case name works because FieldPos upper-cases it.
  t.SetNumber("leistnr", 5);
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.text, t), c.want) << c.text;
}

TEST_F(ExprDateTest, DtocAndDtos) {
  FakeSource t = MakeTable();
  // A blank date gives the separators of the format with blanks in place of digits for DTOC, and 8
  // blanks for DTOS.
  EXPECT_EQ(EvalText("DTOC(datum)", t), "  .  .    ");
  EXPECT_EQ(EvalText("DTOS(datum)", t), "        ");
  t.SetDate("DATUM", JulianFromYmd(2007, 12, 24));
  EXPECT_EQ(EvalText("DTOC(datum)", t), "24.12.2007");
  EXPECT_EQ(EvalText("DTOS(datum)", t), "20071224");
  // Positions 4 to 10 of "24.12.2007".
  EXPECT_EQ(EvalText("SUBSTR(DTOC(datum),4,7)", t), "12.2007");
  t.SetDate("DATUM", JulianFromYmd(2008, 1, 5));
  EXPECT_EQ(EvalText("DTOC(datum)", t), "05.01.2008");
  EXPECT_EQ(EvalText("DTOS(datum)", t), "20080105");
}

TEST_F(ExprDateTest, GroupAndDateKeyIsGroupWidthPlusTen) {
  FakeSource t = MakeTable();
  const char* text = "LOWER(gruppe + DTOC(datum))";
  // 3 blanks of GRUPPE + 10 characters of DTOC give 13 characters. LOWER applies to the whole
  // joined text.
  EXPECT_EQ(EvalText(text, t), "     .  .    ");
  t.SetChar("GRUPPE", "AB");
  t.SetDate("DATUM", JulianFromYmd(2007, 12, 23));
  EXPECT_EQ(EvalText(text, t), "ab 23.12.2007");
}

TEST(ExprEval, DtocFollowsTheProgramDateFormat) {
  FakeSource t = MakeTable();
  t.SetDate("DATUM", JulianFromYmd(2007, 12, 24));
  // Without the fixture the default settings apply, and they render this date as "12/24/07".
  ResetSettings();
  EXPECT_EQ(EvalText("DTOC(datum)", t), "12/24/07");
}

// The date formats another application may use: each reads back what it
// writes, for dates of both centuries; anything else is no date format.
TEST(ExprEval, DatePatternsReadBackWhatTheyWrite) {
  for (const char* pattern : {"DD.MM.YYYY", "DD.MM.YY", "MM/DD/YY", "mm/dd/yyyy", "YYYY-MM-DD", "YY.MM.DD",
                              "YYYYMMDD", "DD-MM-YYYY"}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(IsDatePattern(pattern));
    for (int32_t d : {JulianFromYmd(2023, 12, 24), JulianFromYmd(2001, 2, 3), JulianFromYmd(2099, 10, 31)})
      EXPECT_EQ(CtodWithFormat(DtocWithFormat(d, pattern), pattern, 2000), d);
  }
  for (const char* bad : {"", "DD.MM", "DD.MM.YYY", "D.M.YY", "DD..MM.YY", "DD.MM.YY.", ".DD.MM.YY", "DD.MM.YY.DD",
                          "DD MM YY", "DD.MM.YYXX", "DD1MM1YY", "german", "MMDDYYY"}) {
    SCOPED_TRACE(bad);
    // Each of these texts must be refused as a pattern.
    EXPECT_FALSE(IsDatePattern(bad));
  }
}

TEST(ExprEval, Substr) {
  FakeSource t = MakeTable();
  t.SetChar("SHORT", "24.12.2007");
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"SUBSTR(short, 4, 7)", "12.2007"},
      {"SUBSTR(short, 1, 10)", "24.12.2007"},
      {"SUBSTR(short, 1, 2)", "24"},
      {"SUBSTR(short, 0, 2)", "24"},              // 0 means position 1
      {"SUBSTR(short, 4)", "12.2007"},            // to the end
      {"SUBSTR(short, 10)", "7"},
      {"SUBSTR(short, 11)", ""},                  // beyond the end
      {"SUBSTR(short, 11, 3)", ""},
      {"SUBSTR(short, 9, 100)", "07"},            // count cut to what is left
      {"SUBSTR(short, 3, 0)", ""},                // count below 1
      {"SUBSTR(short, 3, DESCEND(2))", ""},
      {"SUBSTR(short, DESCEND(4))", "2007"},      // negative start counts from the end
      {"SUBSTR(short, DESCEND(4), 2)", "20"},
      {"SUBSTR(short, DESCEND(10))", "24.12.2007"},
      {"SUBSTR(short, DESCEND(99), 2)", "24"},    // before the start: position 1
      {"SUBSTR(short, 99999999999999999999999)", ""},
      {"SUBSTR(short, 1, 99999999999999999999999)", "24.12.2007"},
  };
  // The language has no minus operator, so negative numbers come from DESCEND, which negates a
  // number (12.5 gives -12.5). DESCEND(4) is therefore -4. A start far beyond the text gives "",
  // and a huge count is cut to what is left.
  for (const Case& c : cases) EXPECT_EQ(EvalText(c.text, t), c.result) << c.text;
}

TEST(ExprEval, DescendOfText) {
  FakeSource t = MakeTable();
  t.SetChar("SHORT", " 2007 7");
  // SHORT is 10 wide, so SUBSTR takes the first 7 descended bytes.
  std::string d = EvalText("SUBSTR(DESCEND(short), 1, 7)", t);
  EXPECT_EQ(d, std::string("\xE0\xCE\xD0\xD0\xC9\xE0\xC9"));
  t.SetChar("SHORT", "09");
  EXPECT_EQ(EvalText("SUBSTR(DESCEND(short), 1, 2)", t), "\xD0\xC7");
  // Byte 0 stays 0; the empty text stays empty.
  t.SetChar("SHORT", std::string("\0\x01\xFF", 3));
  EXPECT_EQ(EvalText("SUBSTR(DESCEND(short), 1, 3)", t), std::string("\0\xFF\x01", 3));
  EXPECT_EQ(EvalText("DESCEND(SUBSTR(short, 11))", t), "");
  // Applying it twice gives the original.
  t.SetChar("SHORT", "Zahl 42 \xE4");
  // GetField gives the stored value padded to 10, which is what two applications must give back.
  EXPECT_EQ(EvalText("DESCEND(DESCEND(short))", t), t.GetField(t.FieldPos("SHORT")).str());
}

TEST(ExprEval, DescendReversesTheByteOrderOfEqualLengthTexts) {
  FakeSource t = MakeTable();
  // Every text is padded to the same 10-byte width, which makes the memcmp over desc[i].size()
  // compare whole keys.
  const char* texts[] = {"2007 12", "2007  1", "2006 12", "1999  3", "\xE4\xF6\xFC", "abc"};
  std::vector<std::string> plain, desc;
  for (const char* s : texts) {
    t.SetChar("SHORT", s);
    plain.push_back(EvalText("short", t));
    desc.push_back(EvalText("DESCEND(short)", t));
  }
  for (size_t i = 0; i < plain.size(); ++i)
    for (size_t j = 0; j < plain.size(); ++j)
      if (plain[i] < plain[j]) {
        // Compare as unsigned bytes, as the index does.
        EXPECT_GT(std::memcmp(desc[i].data(), desc[j].data(), desc[i].size()), 0) << texts[i] << " / " << texts[j];
      }
}

// DESCEND negates a number. It turns a date into a number, 5231808 minus the julian day, so the
// blank date gives 5231808 itself. It turns a logical false into true.
TEST(ExprEval, DescendOfNumbersDatesAndLogicals) {
  FakeSource t = MakeTable();
  t.SetNumber("PREIS", 12.5);
  Value n = Eval("DESCEND(preis)", t);
  ASSERT_TRUE(n.IsNumber());
  EXPECT_EQ(n.number(), -12.5);
  t.SetDate("DATUM", JulianFromYmd(2007, 12, 23));
  Value d = Eval("DESCEND(datum)", t);
  ASSERT_TRUE(d.IsNumber());
  EXPECT_EQ(d.number(), 5231808.0 - 2454458.0);
  t.SetDate("DATUM", 0);
  EXPECT_EQ(Eval("DESCEND(datum)", t).number(), 5231808.0);
  Value l = Eval("DESCEND(ok)", t);
  ASSERT_TRUE(l.IsLogical());
  EXPECT_TRUE(l.logical());
}

TEST(ExprEval, PlusConcatenatesTextsAndAddsNumbers) {
  FakeSource t = MakeTable();
  t.SetChar("GRUPPE", "x");
  t.SetChar("LEISTART", "y");
  // GRUPPE holds "x  " and LEISTART "y", so the result is "x  y" + "x  ".
  EXPECT_EQ(EvalText("gruppe + leistart + gruppe", t), "x  yx  ");
  t.SetNumber("LEISTNR", 40);
  Value sum = Eval("leistnr + 2", t);
  ASSERT_TRUE(sum.IsNumber());
  EXPECT_EQ(sum.number(), 42);
  t.SetDate("DATUM", JulianFromYmd(2007, 12, 23));
  // A date plus a number stays a date, and 2007-12-23 + 9 crosses into 2008-01-01.
  Value later = Eval("datum + 9", t);
  ASSERT_TRUE(later.IsDate());
  EXPECT_EQ(later.julian(), JulianFromYmd(2008, 1, 1));
}

TEST(ExprEval, ValuesOfPlainFields) {
  FakeSource t = MakeTable();
  t.SetChar("GRUPPE", "ab");
  EXPECT_EQ(EvalText("gruppe", t), "ab ");  // trailing blanks kept
  EXPECT_TRUE(Eval("ok", t).IsLogical());
  EXPECT_TRUE(Eval("datum", t).IsDate());
  Value n = Eval("preis", t);
  ASSERT_TRUE(n.IsNumber());
  // GetField gives PREIS a width of 8 - 2 - 1 = 5 and 2 decimals, so STR of it is 8 characters.
  EXPECT_EQ(StrOf(n), "    0.00");
  // The blank memo is an empty text, so LOWER of it is "".
  EXPECT_EQ(EvalText("LOWER(notiz)", t), "");
}

TEST(ExprEval, ACompiledExpressionFollowsTheCurrentRecord) {
  FakeSource t = MakeTable();
  // The compiled evaluator reads the fields again on each call, so each loop pass sees the values
  // just set.
  KeyEvaluator eval = CompileKeyEvaluator("STR(leistnr) + LOWER(leistart)");
  ASSERT_TRUE(eval);
  for (int i = 0; i < 3; ++i) {
    t.SetNumber("LEISTNR", i);
    t.SetChar("LEISTART", std::string(1, static_cast<char>('A' + i)));
    Value v = eval(t);
    ASSERT_TRUE(v.IsChar());
    EXPECT_EQ(v.str(), " " + std::to_string(i) + std::string(1, static_cast<char>('a' + i)));
  }
  // A failed compile yields an evaluator that tests false.
  EXPECT_FALSE(CompileKeyEvaluator("LOWER("));
}

TEST(ExprErrors, WrongArgumentTypesRaiseArgumentErrors) {
  struct Case {
    const char* text;
    int sub_code;
    const char* operation;
    size_t args;
  } cases[] = {
      {"LOWER(leistnr)", 1103, "LOWER", 1},       {"lower(datum)", 1103, "LOWER", 1},
      {"UPPER(ok)", 1102, "UPPER", 1},            {"STR(txt)", 1099, "STR", 1},
      {"STR(datum)", 1099, "STR", 1},             {"SUBSTR(leistnr, 1)", 1110, "SUBSTR", 2},
      {"SUBSTR(txt, txt)", 1110, "SUBSTR", 2},    {"SUBSTR(txt, 1, ok)", 1110, "SUBSTR", 3},
      {"DTOC(txt)", 1118, "DTOC", 1},             {"DTOC(leistnr)", 1118, "DTOC", 1},
      {"DTOS(leistnr)", 1120, "DTOS", 1},         {"dtos(txt)", 1120, "DTOS", 1},
      {"txt + leistnr", 1081, "+", 2},            {"leistnr + txt", 1081, "+", 2},
      {"txt + datum", 1081, "+", 2},              {"ok + ok", 1081, "+", 2},
      {"LOWER(txt) + STR(leistnr) + ok", 1081, "+", 2},
  };
  // Each case gets a handler with one Default answer. The result must be nil with exactly one
  // error, and the number of args matches the failing operation's arguments, 2 for "+". In the
  // last case the first "+" succeeds and the error comes from the second, a text plus a logical.
  for (const Case& c : cases) {
    FakeSource t = MakeTable();
    ScriptedErrorHandler h;
    h.Push(ErrorAnswer::Default());
    Value v = Eval(c.text, t);
    EXPECT_TRUE(v.IsNil()) << c.text;
    ASSERT_EQ(h.count(), 1u) << c.text;
    const ErrorRecord& e = h.last();
    EXPECT_EQ(e.gen_code, gen::kArgument) << c.text;
    EXPECT_EQ(e.description, "Argument error");
    EXPECT_EQ(e.sub_code, c.sub_code) << c.text;
    EXPECT_EQ(e.subsystem, "BASE");
    EXPECT_EQ(e.operation, c.operation) << c.text;
    EXPECT_EQ(e.args.size(), c.args) << c.text;
    EXPECT_TRUE(e.can_default);
    EXPECT_FALSE(e.can_retry);
  }
}

TEST(ExprErrors, ASubstitutedValueReplacesTheFailingResult) {
  FakeSource t = MakeTable();
  t.SetChar("LEISTART", "B");
  ScriptedErrorHandler h;
  h.Push(ErrorAnswer::Substitute(Value::Char("xy")));
  // The handler's "xy" takes the place of the failing LOWER(leistnr), and evaluation goes on: "xy"
  // + "b" gives "xyb".
  EXPECT_EQ(EvalText("LOWER(leistnr) + LOWER(leistart)", t), "xyb");
  ASSERT_EQ(h.count(), 1u);
  EXPECT_EQ(h.last().args[0].Letter(), 'N');
}

TEST(ExprErrors, AnErrorEndsTheEvaluationBeforeLaterParts) {
  FakeSource t = MakeTable();
  ScriptedErrorHandler h;
  // STR(txt) raises first, which ends the whole evaluation with nil.
  EXPECT_TRUE(Eval("LOWER(STR(txt)) + DTOS(txt)", t).IsNil());
  ASSERT_EQ(h.count(), 1u);  // the DTOS error is never reached
  EXPECT_EQ(h.last().sub_code, 1099);
}

TEST(ExprErrors, UnknownFieldRaisesVariableDoesNotExistAndCanBeRetried) {
  FakeSource t = MakeTable();
  // The second retry finds the field, which exists by then.
  ScriptedErrorHandler h([&](const ErrorRecord& e) {
    // AddField also resets every value to blank. After the retries the result is 12 blanks of TXT
    // + 3 blanks of NEU.
    if (e.tries == 1) t.AddField({"NEU", 'C', 3, 0});
    return ErrorAnswer::Retry();
  });
  Value v = Eval("LOWER(txt) + Neu", t);
  ASSERT_TRUE(v.IsChar());
  EXPECT_EQ(v.str(), std::string(15, ' '));
  ASSERT_EQ(h.count(), 2u);
  for (const ErrorRecord& e : h.records()) {
    EXPECT_EQ(e.gen_code, gen::kNoVar);
    EXPECT_EQ(e.description, "Variable does not exist");
    EXPECT_EQ(e.sub_code, 1003);
    EXPECT_EQ(e.subsystem, "BASE");
    // The name is reported upper-cased ("NEU"), although the text spelled it "Neu".
    EXPECT_EQ(e.operation, "NEU");
    EXPECT_TRUE(e.can_retry);
    EXPECT_FALSE(e.can_default);
  }
}

TEST(ExprErrors, UnknownFieldAllowsOnlyRetry) {
  FakeSource t = MakeTable();
  TerminateGuard guard;
  ScriptedErrorHandler h;
  h.Push(ErrorAnswer::Default());
  // The unknown field error does not allow a default, so the Default answer ends the program.
  // TerminateGuard turns that end into a ProgramTerminated exception and counts it.
  EXPECT_THROW(Eval("nosuch", t), test::ProgramTerminated);
  EXPECT_EQ(guard.terminations(), 1);
  EXPECT_TRUE(h.Saw(gen::kNoVar, 1003));
}

TEST(ExprErrors, AForeignAliasRaisesAliasDoesNotExist) {
  FakeSource t = MakeTable();
  ScriptedErrorHandler h([&](const ErrorRecord& e) {
    // On the first try the whole source is replaced by one under the alias OTHER, and the handler
    // is still asked a second time (two records) before the 2-wide TXT gives "  ".
    if (e.tries == 1) t = FakeSource("OTHER", {{"TXT", 'C', 2, 0}});
    return ErrorAnswer::Retry();
  });
  EXPECT_EQ(EvalText("other->txt", t), "  ");
  ASSERT_EQ(h.count(), 2u);
  const ErrorRecord& e = h.records()[0];
  EXPECT_EQ(e.gen_code, gen::kNoAlias);
  EXPECT_EQ(e.description, "Alias does not exist");
  EXPECT_EQ(e.sub_code, 1002);
  EXPECT_EQ(e.operation, "OTHER");
  EXPECT_TRUE(e.can_retry);
}

}  // namespace
}  // namespace dbs
