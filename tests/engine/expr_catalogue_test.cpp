// Every key text of the application's tag catalogue, evaluated over the
// fields it names with their catalogued types, lengths and decimals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "tests/engine/expr_fake_source.h"

namespace dbs {
namespace {

using test::FakeField;
using test::FakeSource;

// A catalogue table reduced to the fields its keys use. Each field gives name, type letter, length
// and decimals, which fix the widths that STR, DTOC and concatenation produce.
struct Table {
  const char* name;
  std::vector<FakeField> fields;  // the fields the keys use
};

const Table kProdukt = {"PRODUKT",
                        {{"PRODUKT", 'C', 60, 0},
                         {"LEISTART", 'C', 1, 0},
                         {"LEISTNR", 'N', 2, 0},
                         {"TEXT1", 'M', 10, 0},
                         {"VK_PREIS", 'N', 8, 2},
                         {"PRODUKT_NR", 'N', 6, 0}}};
const Table kZekkart = {"ZEKKART",
                        {{"ARCHIV_NR", 'C', 5, 0},
                         {"SCHULNAME1", 'C', 32, 0},
                         {"SCHULTYP", 'C', 5, 0},
                         {"TELEFONSCH", 'C', 16, 0},
                         {"STRASSESCH", 'C', 30, 0},
                         {"PLZSCHULE", 'C', 5, 0},
                         {"ORTSCHULE", 'C', 30, 0},
                         {"RUECKRUF", 'D', 8, 0},
                         {"VERFOLGUNG", 'L', 1, 0},
                         {"TELANLAGE", 'C', 16, 0}}};
// FAKTURA and ANGEBOT share one structure.
const Table kFaktura = {"FAKTURA",
                        {{"ARCHIV_NR", 'C', 5, 0},
                         {"RETZREST", 'N', 8, 2},
                         {"MONAT", 'N', 2, 0},
                         {"JAHRGANG", 'N', 4, 0},
                         {"RECHNG_NR", 'C', 4, 0},
                         {"RATEN_TYP", 'C', 7, 0},
                         {"ABTEILUNG", 'N', 1, 0},
                         {"RATE_ZUORD", 'C', 5, 0}}};
const Table kTermin = {"TERMIN",
                       {{"ARCHIV_NR", 'C', 5, 0},
                        {"RUECKRUF", 'D', 8, 0},
                        {"TERMIN_VON", 'C', 2, 0},
                        {"VERFOLGUNG", 'L', 1, 0},
                        {"DRINGEND", 'N', 1, 0}}};
const Table kSyshilfe = {"SYSHILFE", {{"KOPFZEILE", 'C', 100, 0}, {"IDNUMMER", 'N', 5, 0}, {"INHALT1", 'C', 250, 0}}};
const Table kSoftware = {"SOFTWARE",
                         {{"ARCHIV_NR", 'C', 5, 0},
                          {"MERKER", 'C', 1, 0},
                          {"SCHULNAME1", 'C', 50, 0},
                          {"PLZSCHULE", 'C', 5, 0},
                          {"PRODUKT", 'C', 60, 0},
                          {"LETZTVERS", 'C', 5, 0},
                          {"KAUFDATUM", 'D', 8, 0},
                          {"WART_BEG", 'D', 8, 0},
                          {"MONAT", 'N', 2, 0},
                          {"JAHR", 'N', 4, 0},
                          {"LIZENZNR", 'N', 2, 0},
                          {"GPKUERZEL", 'C', 7, 0}}};
const Table kAnwender = {"ANWENDER",
                         {{"ARCHIV_NR", 'C', 5, 0},
                          {"SCHULNAME1", 'C', 32, 0},
                          {"KONTNAME", 'C', 30, 0},
                          {"SORTIERUNG", 'N', 1, 0}}};
const Table kFilter = {"FILTER", {{"BEZEICHNG", 'C', 250, 0}, {"DATUM", 'D', 8, 0}, {"NUMMER", 'C', 3, 0}}};
const Table kZektrag = {"ZEKTRAG",
                        {{"BEZEICHNG1", 'C', 32, 0}, {"PLZ", 'C', 5, 0}, {"ORT", 'C', 30, 0}, {"SACHBEARB", 'C', 30, 0}}};
const Table kStatfilt = {"STATFILT", {{"BEZEICHNG", 'C', 200, 0}, {"NUMMER", 'C', 3, 0}}};
const Table kEtikett = {"ETIKETT", {{"NAME", 'C', 30, 0}, {"SEMINAR", 'L', 1, 0}}};
const Table kStatist = {"STATIST",
                        {{"DATUM", 'D', 8, 0}, {"MONAT", 'N', 2, 0}, {"REBETRAUS", 'N', 10, 2}, {"GRUPPE", 'C', 1, 0}}};

// One catalogued tag: its table, its name, its key text, and the type and length its key must
// have.
struct Tag {
  const Table* table;
  const char* name;
  const char* text;
  char type;
  int length;
};

// The order matters, because KeysOfFilledRecords picks FAKT1, FAKT3 and FAKT5 by positions 9, 11
// and 13. Each length is the sum of its parts' widths. For PROD1 that is 1 for LOWER(leistart), 2
// for STR of the N 2 field and 6 for STR of the N 6 field, 9 in all. TERMIN1 is 2 + 10 + 1 = 13,
// because DTOC yields 10 characters under DD.MM.YYYY.
const Tag kTags[] = {
    {&kProdukt, "PROD1", "LOWER(leistart) + str(leistnr) + str(produkt_nr)", 'C', 9},
    {&kProdukt, "PROD2", "LOWER(produkt)", 'C', 60},
    {&kZekkart, "ZEKKART1", "LOWER(schulname1 + telefonsch)", 'C', 48},
    {&kZekkart, "ZEKKART2", "LOWER(plzschule)", 'C', 5},
    {&kZekkart, "ZEKKART3", "LOWER(ortschule + schultyp)", 'C', 35},
    {&kZekkart, "ZEKKART4", "LOWER(archiv_nr)", 'C', 5},
    {&kZekkart, "ZEKKART5", "LOWER(telanlage)", 'C', 16},
    {&kZekkart, "ZEKKART6", "LOWER(strassesch)", 'C', 30},
    {&kZekkart, "ZEKKART7", "rueckruf", 'D', 8},
    {&kFaktura, "FAKT1", "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)", 'C', 15},
    {&kFaktura, "FAKT2", "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)", 'C', 15},
    {&kFaktura, "FAKT3", "STR(jahrgang) + rechng_nr + archiv_nr", 'C', 13},
    {&kFaktura, "FAKT4", "STR(jahrgang) + rechng_nr + archiv_nr", 'C', 13},
    {&kFaktura, "FAKT5", "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)", 'C', 22},
    {&kFaktura, "FAKT6", "LOWER(archiv_nr) + rate_zuord + raten_typ", 'C', 17},
    {&kFaktura, "ANGEB1", "LOWER(archiv_nr) + DESCEND(STR(jahrgang) + STR(monat) + rechng_nr)", 'C', 15},
    {&kFaktura, "ANGEB2", "LOWER(archiv_nr) + DESCEND(STR(jahrgang) + STR(monat) + rechng_nr)", 'C', 15},
    {&kFaktura, "ANGEB3", "STR(jahrgang) + rechng_nr + archiv_nr", 'C', 13},
    {&kFaktura, "ANGEB4", "STR(jahrgang) + rechng_nr + archiv_nr", 'C', 13},
    {&kFaktura, "ANGEB5", "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)", 'C', 22},
    {&kFaktura, "ANGEB6", "LOWER(archiv_nr) + rate_zuord + raten_typ", 'C', 17},
    {&kTermin, "TERMIN1", "LOWER(TERMIN_VON) + dtoc(RUECKRUF) + str(DRINGEND)", 'C', 13},
    {&kSyshilfe, "SYSHILF1", "STR(idnummer) + LOWER(kopfzeile)", 'C', 105},
    {&kSyshilfe, "SYSHILF2", "LOWER(kopfzeile) + STR(idnummer) ", 'C', 105},
    {&kSoftware, "SOFTWAR1", "LOWER(archiv_nr)", 'C', 5},
    {&kSoftware, "SOFTWAR2", "LOWER(produkt) + SUBSTR(DTOC(wart_beg),4,7)", 'C', 67},
    {&kSoftware, "SOFTWAR3", "LOWER(produkt) + STR(monat) + STR(jahr)", 'C', 66},
    {&kSoftware, "SOFTWAR4", "LOWER(schulname1) + plzschule", 'C', 55},
    {&kSoftware, "SOFTWAR5", "DTOC(kaufdatum)", 'C', 10},
    {&kSoftware, "SOFTWAR6", "SUBSTR(DTOC(kaufdatum),4,7)", 'C', 7},
    {&kSoftware, "SOFTWAR7", "LOWER(produkt + SUBSTR(letztvers,1,2))", 'C', 62},
    {&kSoftware, "SOFTWAR8", "LOWER(merker)", 'C', 1},
    {&kSoftware, "SOFTWAR9", "LOWER(gpkuerzel + STR(lizenznr) )", 'C', 9},
    {&kAnwender, "ANWEND1", "LOWER(archiv_nr) + STR(sortierung)", 'C', 6},
    {&kAnwender, "ANWEND2", "LOWER(schulname1)", 'C', 32},
    {&kAnwender, "ANWEND3", "LOWER(kontname + archiv_nr)", 'C', 35},
    {&kFilter, "FILTER1", "LOWER(nummer)", 'C', 3},
    {&kFilter, "FILTER2", "SUBSTR(LOWER(bezeichng), 1, 10 )", 'C', 10},
    {&kZektrag, "ZEKTRAG1", "LOWER(bezeichng1 + ort )", 'C', 62},
    {&kZektrag, "ZEKTRAG2", "LOWER(plz)", 'C', 5},
    {&kZektrag, "ZEKTRAG3", "LOWER(ort)", 'C', 30},
    {&kZektrag, "ZEKTRAG4", "LOWER(sachbearb)", 'C', 30},
    {&kStatfilt, "STAFILT1", "LOWER(nummer)", 'C', 3},
    {&kStatfilt, "STAFILT2", "LOWER(bezeichng)", 'C', 200},
    {&kEtikett, "ETIKETT1", "LOWER(name)", 'C', 30},
    {&kStatist, "STATIST1", "LOWER(gruppe + DTOC(datum))", 'C', 11},
};

// Settings are global. SetUp fixes the date format so that DTOC yields ten characters, and
// TearDown resets all settings for the tests that follow.
class ExprCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { GetSettings().date_format = "DD.MM.YYYY"; }
  void TearDown() override { ResetSettings(); }
};

TEST_F(ExprCatalogue, EveryKeyTextCompilesAndHasItsTypeAndLengthOnTheBlankRecord) {
  for (const Tag& tag : kTags) {
    // Every field is blank, so each part of the key must still come out at its full width for the
    // shape to match.
    FakeSource blank(tag.table->name, tag.table->fields);
    // The normalized stored form is what gets compiled and checked, including the FieldIndex
    // lookup below.
    std::string stored = NormalizeKeyText(tag.text);
    std::string error;
    std::unique_ptr<Expr> expr = CompileExpr(stored, &error);
    // A failed compile stops the test and prints the tag name with the error text.
    ASSERT_NE(expr, nullptr) << tag.name << ": " << error;
    Value v = expr->Evaluate(blank);
    // The type and length come from the value alone.
    KeyShape shape = KeyShapeOf(v);
    EXPECT_EQ(shape.type, tag.type) << tag.name;
    EXPECT_EQ(shape.length, tag.length) << tag.name;
    // Only the bare date field of ZEKKART7 takes the direct field path.
    EXPECT_EQ(FieldIndex(blank, stored) > 0, std::string(tag.name) == "ZEKKART7") << tag.name;
  }
}

TEST_F(ExprCatalogue, KeysOfFilledRecords) {
  {
    FakeSource t("FAKTURA", kFaktura.fields);
    t.SetChar("ARCHIV_NR", "AB123");
    t.SetNumber("JAHRGANG", 2007);
    t.SetNumber("MONAT", 7);
    t.SetChar("RECHNG_NR", "0815");
    // In N 8.2 this is "  -12.50": two decimals, right-aligned in 8.
    t.SetNumber("RETZREST", -12.5);
    t.SetChar("RATEN_TYP", "Rate");
    t.SetNumber("ABTEILUNG", 3);
    // FAKT1 is "ab123" followed by the DESCEND of STR(2007) + STR(7) + "0815", that is "2007" + "
    // 7" + "0815" = "2007 70815".
    Value v = CompileExpr(kTags[9].text)->Evaluate(t);
    std::string tail = "2007 70815";
    // DESCEND maps each byte c to 256 - c, so the expected tail is built the same way.
    for (char& c : tail) c = static_cast<char>(256 - static_cast<unsigned char>(c));
    EXPECT_EQ(v.str(), "ab123" + tail);
    // FAKT3 keeps the case of ARCHIV_NR: "2007" + "0815" + "AB123".
    EXPECT_EQ(CompileExpr(kTags[11].text)->Evaluate(t).str(), "20070815AB123");
    // FAKT5 is "2007", then "  -12.50" in 8, " 7" in 2, "Rate" padded to 7 and "3" in 1, 22
    // characters in all.
    EXPECT_EQ(CompileExpr(kTags[13].text)->Evaluate(t).str(), "2007  -12.50 7Rate   3");
  }
  {
    FakeSource t("SOFTWARE", kSoftware.fields);
    t.SetChar("PRODUKT", "Stundenplan");
    // DTOC gives "24.12.2007", so SUBSTR from position 4 for 7 characters is "12.2007".
    t.SetDate("WART_BEG", JulianFromYmd(2007, 12, 24));
    t.SetChar("LETZTVERS", "7.10");
    t.SetChar("GPKUERZEL", "XY");
    t.SetNumber("LIZENZNR", 4);
    EXPECT_EQ(CompileExpr("LOWER(produkt) + SUBSTR(DTOC(wart_beg),4,7)")->Evaluate(t).str(),
              "stundenplan" + std::string(49, ' ') + "12.2007");
    // SUBSTR takes characters 1 and 2 of "7.10", which are "7.".
    EXPECT_EQ(CompileExpr("LOWER(produkt + SUBSTR(letztvers,1,2))")->Evaluate(t).str(),
              "stundenplan" + std::string(49, ' ') + "7.");
    // "XY" is padded to 7, then STR of 4 in the N 2 field gives " 4", and the whole is lowered.
    EXPECT_EQ(CompileExpr("LOWER(gpkuerzel + STR(lizenznr) )")->Evaluate(t).str(), "xy      4");
  }
}

// The tag TERMIN1 stores a text with DTOC but builds its keys with DTOS.
TEST_F(ExprCatalogue, TerminKeyEvaluatorDiffersFromItsText) {
  FakeSource t("TERMIN", kTermin.fields);
  // The text form yields the date through DTOC in 10 characters, while the key form below uses
  // DTOS in 8.
  KeyEvaluator text_eval = CompileKeyEvaluator("LOWER(TERMIN_VON) + dtoc(RUECKRUF) + str(DRINGEND)");
  KeyEvaluator key_eval = CompileKeyEvaluator("LOWER(TERMIN_VON) + DTOS(RUECKRUF) + STR(DRINGEND)");
  ASSERT_TRUE(text_eval);
  ASSERT_TRUE(key_eval);
  // 2 for TERMIN_VON, 8 for DTOS and 1 for STR(DRINGEND) make 11.
  KeyShape shape = KeyShapeFromBlank(key_eval, t);
  EXPECT_EQ(shape.type, 'C');
  EXPECT_EQ(shape.length, 11);
  EXPECT_EQ(KeyShapeFromBlank(text_eval, t).length, 13);
  // On the blank record TERMIN_VON and the date give blanks, while STR of the blank DRINGEND gives
  // "0" in the last position.
  EXPECT_EQ(key_eval(t).str(), std::string(11, ' ').replace(10, 1, "0"));
  t.SetChar("TERMIN_VON", "HM");
  t.SetDate("RUECKRUF", JulianFromYmd(2007, 12, 23));
  t.SetNumber("DRINGEND", 1);
  // "hm", then the date as "20071223", then "1".
  EXPECT_EQ(KeyFromValue(key_eval(t), shape.length, true), "hm200712231");
  // The text form has the date as "23.12.2007", two characters longer, which is why its key would
  // not match the stored key.
  EXPECT_EQ(text_eval(t).str(), "hm23.12.20071");
}

}  // namespace
}  // namespace dbs
