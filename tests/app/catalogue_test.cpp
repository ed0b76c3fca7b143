// The maintenance application's catalogues: table structures, the table list
// with its row-to-group mapping, and the tag catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/structures.h"
#include "app/tags.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "platform/paths.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace dbs::app {
namespace {

// ---------------------------------------------------------------------------
// Structures

struct CountCase {
  const char* group;
  const char* file;
  // Number of fields in the table's structure.
  size_t fields;
  // Whether the structure contains a memo field.
  bool memo;
};

// The expected catalogue in order. Groups are the decimal strings "1" to "16", and only the first
// five tables have memo fields.
const CountCase kCounts[] = {
    {"1", "PRODUKT.DBF", 53, true},     {"2", "ZEKKART.DBF", 89, true},    {"3", "FAKTURA.DBF", 169, true},
    {"4", "ANGEBOT.DBF", 169, true},    {"5", "TERMIN.DBF", 14, true},     {"6", "SYSHILFE.DBF", 3, false},
    {"7", "SOFTWARE.DBF", 157, false},  {"8", "ANWENDER.DBF", 35, false},  {"9", "FILTER.DBF", 11, false},
    {"10", "ZEKTRAG.DBF", 29, false},   {"11", "STATFILT.DBF", 10, false}, {"12", "ETIKETT.DBF", 16, false},
    {"13", "STATIST.DBF", 29, false},   {"14", "USER.DBF", 61, false},     {"15", "STAFFEL.DBF", 48, false},
    {"16", "SYSINFO.DBF", 231, false},
};

TEST(StructureCatalogue, SixteenTablesWithTheirFieldCountsInGroupOrder) {
  const auto& all = TableStructures();
  ASSERT_EQ(all.size(), std::size(kCounts));
  for (size_t i = 0; i < all.size(); ++i) {
    const CountCase& c = kCounts[i];
    SCOPED_TRACE(c.file);
    EXPECT_EQ(all[i].group, c.group);
    EXPECT_EQ(all[i].file, c.file);
    EXPECT_EQ(all[i].fields.size(), c.fields);
    // The memo flag is derived from the fields themselves, so has_memo is checked against the
    // structure rather than only against the table.
    bool has_memo_field = std::any_of(all[i].fields.begin(), all[i].fields.end(),
                                      [](const FieldSpec& f) { return f.type == "M"; });
    EXPECT_EQ(has_memo_field, c.memo);
    EXPECT_EQ(all[i].has_memo, c.memo);
  }
}

TEST(StructureCatalogue, FieldsAreWellFormedAndUnique) {
  for (const TableStructure& s : TableStructures()) {
    SCOPED_TRACE(s.file);
    std::set<std::string> names;
    for (const FieldSpec& f : s.fields) {
      SCOPED_TRACE(f.name);
      EXPECT_FALSE(f.name.empty());
      EXPECT_LE(f.name.size(), 10u);
      // Names must already be upper-case ASCII.
      EXPECT_EQ(f.name, platform::ToUpperAscii(f.name));
      // insert().second is false for a name already seen in the same table.
      EXPECT_TRUE(names.insert(f.name).second) << "duplicate field";
      ASSERT_EQ(f.type.size(), 1u);
      switch (f.type[0]) {
        case 'C': EXPECT_GT(f.len, 0); EXPECT_EQ(f.dec, 0); break;
        // Numeric length must exceed the decimals: N 5,1 passes, N 2,2 fails.
        case 'N': EXPECT_GT(f.len, f.dec); break;
        case 'D': EXPECT_EQ(f.len, 8); EXPECT_EQ(f.dec, 0); break;
        case 'L': EXPECT_EQ(f.len, 1); EXPECT_EQ(f.dec, 0); break;
        case 'M': EXPECT_EQ(f.len, 10); EXPECT_EQ(f.dec, 0); break;
        default: ADD_FAILURE() << "type " << f.type;
      }
    }
  }
}

struct FieldCase {
  const char* file;
  // 1-based index into the structure; 0 stands for the last field.
  int pos;  // 1-based; 0 = the last field
  FieldSpec expect;
};

// Besides first and last fields, the spot checks cover expanded name ranges. These are ordered as
// strings, so DAT10 sits between DAT1 and DAT2, and MODUS10 and MODUS11 sit between MODUS1 and
// MODUS2.
const FieldCase kFields[] = {
    // first and last field of every table
    {"PRODUKT.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"PRODUKT.DBF", 0, {"LOGDAT_G", "D", 8, 0}},
    {"ZEKKART.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"ZEKKART.DBF", 0, {"ERLEDIGT5", "L", 1, 0}},
    {"FAKTURA.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"FAKTURA.DBF", 0, {"PROZENT", "N", 5, 1}},
    {"ANGEBOT.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"ANGEBOT.DBF", 0, {"PROZENT", "N", 5, 1}},
    {"TERMIN.DBF", 1, {"ARCHIV_NR", "C", 5, 0}},
    {"TERMIN.DBF", 0, {"SATZ", "N", 5, 0}},
    {"SYSHILFE.DBF", 1, {"KOPFZEILE", "C", 100, 0}},
    {"SYSHILFE.DBF", 0, {"INHALT1", "C", 250, 0}},
    {"SOFTWARE.DBF", 1, {"ARCHIV_NR", "C", 5, 0}},
    {"SOFTWARE.DBF", 0, {"TOOLS_MERK", "L", 1, 0}},
    {"ANWENDER.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"ANWENDER.DBF", 0, {"LOGDAT_G", "D", 8, 0}},
    {"FILTER.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"FILTER.DBF", 0, {"OHNE_WAHL", "C", 250, 0}},
    {"ZEKTRAG.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"ZEKTRAG.DBF", 0, {"LOGDAT_G", "D", 8, 0}},
    {"STATFILT.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"STATFILT.DBF", 0, {"ERSATZMIT", "C", 50, 0}},
    {"ETIKETT.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"ETIKETT.DBF", 0, {"BEMERKUNG", "C", 200, 0}},
    {"STATIST.DBF", 1, {"ARCHIV_NR", "C", 5, 0}},
    {"STATIST.DBF", 0, {"FORMULAR", "C", 8, 0}},
    {"USER.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"USER.DBF", 0, {"WORD_VERZ", "C", 50, 0}},
    {"STAFFEL.DBF", 1, {"SIGNAL", "N", 1, 0}},
    {"STAFFEL.DBF", 0, {"PROZ_U5", "N", 5, 1}},
    {"SYSINFO.DBF", 1, {"ANSPRECH", "C", 30, 0}},
    {"SYSINFO.DBF", 0, {"S_TYP26", "C", 5, 0}},
    // fields with decimals
    {"PRODUKT.DBF", 14, {"VK_PREIS", "N", 8, 2}},
    {"PRODUKT.DBF", 41, {"JAHR_S", "N", 9, 2}},
    {"FAKTURA.DBF", 34, {"RETZREST", "N", 8, 2}},
    {"FAKTURA.DBF", 65, {"FAKTOR", "N", 3, 1}},
    {"FAKTURA.DBF", 82, {"ABZUEGLICH", "N", 7, 2}},
    {"STATIST.DBF", 18, {"ABT_PROZ", "N", 6, 2}},
    {"SYSINFO.DBF", 35, {"WAEHRG2", "N", 8, 6}},
    {"STAFFEL.DBF", 6, {"PROZ_N1", "N", 5, 1}},
    // expanded ranges and the irregular names
    {"PRODUKT.DBF", 10, {"TEXT3_1", "C", 250, 0}},
    {"PRODUKT.DBF", 27, {"MONAT_M12", "N", 3, 0}},
    {"PRODUKT.DBF", 29, {"MONAT_S1", "N", 9, 2}},
    {"ZEKKART.DBF", 80, {"TERMIN1", "M", 10, 0}},
    {"FAKTURA.DBF", 124, {"BEZAHLT6", "L", 1, 0}},
    {"STATIST.DBF", 28, {"LIZ-GRUPPE", "N", 2, 0}},
    {"STAFFEL.DBF", 2, {"LIZ_GRUPPE", "N", 2, 0}},
    {"STAFFEL.DBF", 4, {"VON_N1", "N", 4, 0}},
    {"STAFFEL.DBF", 33, {"PROZ_N10", "N", 5, 1}},
    {"STAFFEL.DBF", 34, {"VON_U1", "N", 4, 0}},
    {"USER.DBF", 18, {"DAT1", "D", 8, 0}},
    {"USER.DBF", 19, {"DAT10", "D", 8, 0}},
    {"USER.DBF", 20, {"DAT2", "D", 8, 0}},
    {"USER.DBF", 29, {"TEXT10", "C", 45, 0}},
    {"USER.DBF", 39, {"ZEIT10", "N", 5, 2}},
    {"USER.DBF", 57, {"OK10", "L", 1, 0}},
    {"SYSINFO.DBF", 52, {"MODUS1", "L", 1, 0}},
    {"SYSINFO.DBF", 53, {"MODUS10", "C", 17, 0}},
    {"SYSINFO.DBF", 54, {"MODUS11", "C", 2, 0}},
    {"SYSINFO.DBF", 55, {"MODUS2", "L", 1, 0}},
    {"SYSINFO.DBF", 51, {"F_PLUS_3", "N", 1, 0}},
    {"SYSINFO.DBF", 177, {"FCOMBO15", "C", 5, 0}},
};

TEST(StructureCatalogue, SpotChecks) {
  for (const FieldCase& c : kFields) {
    const TableStructure* s = StructureOfFile(c.file);
    ASSERT_NE(s, nullptr) << c.file;
    // pos 0 resolves to the field count. For PRODUKT.DBF with 53 fields, that is 53, so index 52
    // is read.
    int pos = c.pos == 0 ? static_cast<int>(s->fields.size()) : c.pos;
    // ASSERT, so the index below stays in range.
    ASSERT_LE(pos, static_cast<int>(s->fields.size()));
    const FieldSpec& f = s->fields[static_cast<size_t>(pos - 1)];
    // The trace shows the resolved position, not 0.
    SCOPED_TRACE(std::string(c.file) + " field " + std::to_string(pos));
    EXPECT_EQ(f.name, c.expect.name);
    EXPECT_EQ(f.type, c.expect.type);
    EXPECT_EQ(f.len, c.expect.len);
    EXPECT_EQ(f.dec, c.expect.dec);
  }
}

// Groups 3 and 4 must agree field by field in name, type, length and decimals.
TEST(StructureCatalogue, FakturaAndAngebotShareOneStructure) {
  const TableStructure* f = StructureOfGroup("3");
  const TableStructure* a = StructureOfGroup("4");
  ASSERT_TRUE(f && a);
  ASSERT_EQ(f->fields.size(), a->fields.size());
  for (size_t i = 0; i < f->fields.size(); ++i) {
    EXPECT_EQ(f->fields[i].name, a->fields[i].name);
    EXPECT_EQ(f->fields[i].type, a->fields[i].type);
    EXPECT_EQ(f->fields[i].len, a->fields[i].len);
    EXPECT_EQ(f->fields[i].dec, a->fields[i].dec);
  }
}

TEST(StructureCatalogue, Lookups) {
  EXPECT_EQ(StructureOfGroup("10")->file, "ZEKTRAG.DBF");
  EXPECT_EQ(StructureOfGroup("1")->file, "PRODUKT.DBF");
  // A trailing blank after the group is accepted.
  EXPECT_EQ(StructureOfGroup("16 ")->file, "SYSINFO.DBF");
  // A leading blank, a leading zero, out-of-range numbers and trailing text are all rejected.
  for (const char* bad : {" ", "", "0", "17", "01", " 1", "1x"}) {
    EXPECT_EQ(StructureOfGroup(bad), nullptr) << "'" << bad << "'";
  }
  // File lookup ignores letter case, and the extension may be left out ("user").
  EXPECT_EQ(StructureOfFile("produkt.dbf")->group, "1");
  EXPECT_EQ(StructureOfFile("SysInfo.Dbf")->group, "16");
  EXPECT_EQ(StructureOfFile("user")->group, "14");
  // A different extension, or the name of another file, does not match.
  EXPECT_EQ(StructureOfFile("PRODUKT.FPT"), nullptr);
  EXPECT_EQ(StructureOfFile("K_PROD.DBF"), nullptr);
  EXPECT_EQ(StructureOfFile(""), nullptr);
}

TEST(StructureCatalogue, MachdbfFillsDbfarrayFromFlagx) {
  ProgramState st = NewProgramState("/data");
  EXPECT_TRUE(st.DBFARRAY.empty());
  for (const CountCase& c : kCounts) {
    st.flagx = c.group;
    // MACHDBF reads st.flagx and fills DBFARRAY with that group's fields.
    MACHDBF(st);
    ASSERT_EQ(st.DBFARRAY.size(), c.fields) << c.group;
    EXPECT_EQ(st.DBFARRAY.front().name, StructureOfFile(c.file)->fields.front().name);
  }
  // A group that names no table leaves the list empty, replacing an old one.
  for (const char* flag : {" ", "", "0", "17", "X"}) {
    // Group 2 is loaded first, so the test proves that an invalid group clears a list that was
    // already filled.
    st.flagx = "2";
    MACHDBF(st);
    ASSERT_FALSE(st.DBFARRAY.empty());
    st.flagx = flag;
    MACHDBF(st);
    EXPECT_TRUE(st.DBFARRAY.empty()) << "'" << flag << "'";
  }
}

class StructureCreateTest : public test::EngineTest {};

TEST_F(StructureCreateTest, EveryStructureCreatesAndReadsBackTheSame) {
  for (const TableStructure& s : TableStructures()) {
    SCOPED_TRACE(s.file);
    std::string path = Path(s.file);
    // Every structure is created through DBFCDX and read back through DBSTRUCT.
    ASSERT_TRUE(DBCREATE(path, s.fields, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path, "", false));
    std::vector<FieldSpec> back = DBSTRUCT();
    ASSERT_EQ(back.size(), s.fields.size());
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].name, s.fields[i].name) << i + 1;
      EXPECT_EQ(back[i].type, s.fields[i].type) << s.fields[i].name;
      EXPECT_EQ(back[i].len, s.fields[i].len) << s.fields[i].name;
      EXPECT_EQ(back[i].dec, s.fields[i].dec) << s.fields[i].name;
    }
    DBCLOSEAREA();
    // Groups with memo fields get a memo file beside the table; the others none.
    std::string memo = platform::StripExtension(path) + ".fpt";
    std::string memo_upper = platform::StripExtension(path) + ".FPT";
    EXPECT_EQ(test::FileExists(memo) || test::FileExists(memo_upper), s.has_memo);
  }
  // No error was raised through the whole loop.
  EXPECT_EQ(errors_.count(), 0u);
}

// ---------------------------------------------------------------------------
// Program state and the table list

TEST(ProgramStateTest, StartValues) {
  // The path is kept exactly as given, in c_pfad.
  ProgramState st = NewProgramState("C:\\DATEN");
  EXPECT_EQ(st.c_pfad, "C:\\DATEN");
  EXPECT_EQ(st.flagx, "1");
  EXPECT_EQ(st.nPOSIT, 0);
  EXPECT_EQ(st.nKomplett, 1);
  EXPECT_FALSE(st.lStrukt);
  EXPECT_FALSE(st.lKONVERT);
  EXPECT_FALSE(st.lINDEX);
  EXPECT_EQ(st.cDATEI, "");
  EXPECT_EQ(st.C_VERSUCHE, 3);
  EXPECT_EQ(st.C_ZEIT, 5);
  EXPECT_EQ(st.NPROZENT, 0);
  // IND_ARRAY has one entry per row of the 81-row table list.
  EXPECT_EQ(st.IND_ARRAY.size(), 81u);
  // FELD_ARRAY starts with a single placeholder entry, not empty.
  ASSERT_EQ(st.FELD_ARRAY.size(), 1u);
  EXPECT_EQ(st.FELD_ARRAY[0].name, " ");
  EXPECT_EQ(st.FELD_ARRAY[0].type, " ");
  EXPECT_EQ(st.FELD_ARRAY[0].len, 0);
  EXPECT_EQ(st.FELD_ARRAY[0].dec, 0);
  EXPECT_TRUE(st.DBFARRAY.empty());
  EXPECT_TRUE(st.TERMARRAY.empty());
  EXPECT_TRUE(st.DATOK);
}

TEST(ProgramStateTest, DataDirectoryIsTheProgramPathCutBeforeItsLastSeparator) {
  // The cut happens at the last separator, backslash or slash; a path without any separator gives
  // "".
  EXPECT_EQ(DataDirectoryOf("C:\\PROGS\\DBSERV\\DBSERV.EXE"), "C:\\PROGS\\DBSERV");
  EXPECT_EQ(DataDirectoryOf("/opt/dbservice/dbservice"), "/opt/dbservice");
  EXPECT_EQ(DataDirectoryOf("DBSERV.EXE"), "");
}

TEST(TableList, RowsTextsAndSeparators) {
  const auto& rows = TableListRows();
  // Each row has four columns; the checks below compare exact bytes, blanks included.
  ASSERT_EQ(rows.size(), 81u);
  // Windows-1252 bytes, exact blanks.
  EXPECT_EQ(rows[0][0], " ACHTUNG !!!");
  // The literal is split after each hex escape, because a C++ hex escape would otherwise swallow
  // the hex digits that follow it, such as the "b".
  EXPECT_EQ(rows[0][1], "Verzeichnisse \xFC" "berbr\xFC" "fen !!! ");
  EXPECT_EQ(rows[0][2], " ");
  EXPECT_EQ(rows[0][3], "");
  EXPECT_EQ(rows[1][1], " \\BACKUP und \\R_2004 \xFCnd \\R_2005 werden mit konvertiert !");
  EXPECT_EQ(rows[3][0], "1)  PRODUKT.DBF ");
  EXPECT_EQ(rows[3][2], "MEMO");
  EXPECT_EQ(rows[4][0], "         PROD1");
  EXPECT_EQ(rows[4][1], "  Leistart + Lleistnr + Produkt_nr");
  EXPECT_EQ(rows[4][3], "INDEX");
  EXPECT_EQ(rows[14][0], "         ZEKKART7");
  EXPECT_EQ(rows[14][3], " ");
  EXPECT_EQ(rows[36][0], "        SYSHILF1");
  EXPECT_EQ(rows[59][1], "  SCHULTR\xC4GER-DATEI");
  EXPECT_EQ(rows[66][0], "         STATFILT1");
  EXPECT_EQ(rows[79][0], "16)  SYSINFO.DBF");
  EXPECT_EQ(rows[79][3], " ");

  // Rows are numbered from 1. The last row, 81, is itself a separator.
  const std::set<int> separators = {3, 7, 16, 24, 32, 35, 39, 50, 55, 59, 65, 69, 72, 75, 77, 79, 81};
  for (int r = 1; r <= 81; ++r) {
    const TableListRow& row = rows[static_cast<size_t>(r - 1)];
    EXPECT_EQ(IsSeparatorRow(r), separators.count(r) == 1) << r;
    if (separators.count(r)) {
      // Separator columns are '=' runs of widths 25, 100, 8 and 8.
      EXPECT_EQ(row[0], std::string(25, '=')) << r;
      EXPECT_EQ(row[1], std::string(100, '=')) << r;
      EXPECT_EQ(row[2], std::string(8, '=')) << r;
      EXPECT_EQ(row[3], std::string(8, '=')) << r;
    }
  }
  // Rows outside 1 to 81 are never separators.
  EXPECT_FALSE(IsSeparatorRow(0));
  EXPECT_FALSE(IsSeparatorRow(82));
}

// The group of each row, worked out from the list itself: a header row
// "N)  TABLE.DBF" opens group N, and the group runs to the next separator.
TEST(TableList, RowToGroupFollowsTheHeadersOfTheList) {
  const auto& rows = TableListRows();
  std::string group = " ";
  int headers = 0;
  for (int r = 1; r <= 81; ++r) {
    const TableListRow& row = rows[static_cast<size_t>(r - 1)];
    if (IsSeparatorRow(r)) {
      group = " ";
    } else {
      // A header row starts with digits followed by ")  ", e.g. "1)  PRODUKT.DBF ". Rows like "
      // PROD1" have no ")" and so stay in the current group.
      size_t p = row[0].find(")  ");
      if (p != std::string::npos && p > 0 &&
          std::all_of(row[0].begin(), row[0].begin() + static_cast<long>(p), [](char ch) { return std::isdigit(ch); })) {
        group = row[0].substr(0, p);
        ++headers;
        const TableStructure* s = StructureOfGroup(group);
        ASSERT_NE(s, nullptr) << r;
        // The header must name its group's table file.
        EXPECT_NE(row[0].find(s->file), std::string::npos) << r << ": " << row[0];
      }
    }
    // Rows before the first header and all separator rows map to " ".
    EXPECT_EQ(GroupOfRow(r), group) << "row " << r;
  }
  // One header for each of the 16 structures.
  EXPECT_EQ(headers, 16);
}

TEST(TableList, RowToGroupBoundaries) {
  struct Case {
    int row;
    const char* group;
  };
  // Covers rows outside the list (-1, 0, 82), separators (e.g. 75, 77, 81), each header row, and
  // each group's last row.
  const Case cases[] = {{-1, " "}, {0, " "},  {1, " "},   {2, " "},   {3, " "},   {4, "1"},   {6, "1"},
                        {7, " "},  {8, "2"},  {15, "2"},  {16, " "},  {17, "3"},  {23, "3"},  {25, "4"},
                        {31, "4"}, {33, "5"}, {34, "5"},  {36, "6"},  {38, "6"},  {40, "7"},  {49, "7"},
                        {51, "8"}, {54, "8"}, {56, "9"},  {58, "9"},  {60, "10"}, {64, "10"}, {66, "11"},
                        {68, "11"}, {70, "12"}, {71, "12"}, {73, "13"}, {74, "13"}, {75, " "}, {76, "14"},
                        {77, " "}, {78, "15"}, {80, "16"}, {81, " "}, {82, " "}};
  for (const Case& c : cases) EXPECT_EQ(GroupOfRow(c.row), c.group) << "row " << c.row;
}

TEST(TableList, ChangeCallbackSetsPositionGroupAndIndexMark) {
  struct Case {
    int row;
    const char* flagx;
    bool lindex;
  };
  // Column 4 alone sets the mark. Header rows carry "MEMO" in column 3, not "INDEX", so row 4
  // gives false. Rows 0 and 99 still set nPOSIT but map to group " ".
  const Case cases[] = {
      {1, " ", false},  {3, " ", false},   {4, "1", false},  {5, "1", true},   {6, "1", true},
      {15, "2", false},  // ZEKKART7 is not marked "INDEX"
      {14, "2", true},  {34, "5", true},   {37, "6", true},  {61, "10", true}, {74, "13", true},
      {76, "14", false}, {78, "15", false}, {80, "16", false}, {81, " ", false}, {0, " ", false},
      {99, " ", false},
  };
  ProgramState st = NewProgramState("/data");
  for (const Case& c : cases) {
    // Start from a state the callback must overwrite.
    st.flagx = "7";
    st.lINDEX = !c.lindex;
    OnTableListRowChange(st, c.row);
    EXPECT_EQ(st.nPOSIT, c.row);
    EXPECT_EQ(st.flagx, c.flagx) << "row " << c.row;
    EXPECT_EQ(st.lINDEX, c.lindex) << "row " << c.row;
  }
}

TEST(TableList, SameTextComparesWholeStringsIgnoringTrailingBlanks) {
  EXPECT_TRUE(SameText("1", "1"));
  EXPECT_TRUE(SameText("1  ", "1"));
  EXPECT_TRUE(SameText("INDEX", "INDEX "));
  EXPECT_TRUE(SameText(" ", ""));
  EXPECT_FALSE(SameText("1", "10"));
  // Only trailing blanks are ignored; leading blanks and letter case count.
  EXPECT_FALSE(SameText(" 1", "1"));
  EXPECT_FALSE(SameText("index", "INDEX"));
}

// ---------------------------------------------------------------------------
// Tag catalogue

// Names used as fields in a key text: identifiers not followed by "(".
std::vector<std::string> FieldNamesIn(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    // An identifier starts with a letter or '_'. Digits outside identifiers, like the 4 and 7 in
    // "SUBSTR(DTOC(wart_beg),4,7)", are skipped one by one.
    if (std::isalpha(ch) || ch == '_') {
      size_t j = i;
      while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
      size_t k = j;
      while (k < text.size() && text[k] == ' ') ++k;
      // For "LOWER(leistart) + str(leistnr)", this yields leistart and leistnr, and skips LOWER
      // and str.
      if (k >= text.size() || text[k] != '(') out.push_back(text.substr(i, j - i));
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

TEST(TagCatalogue, GroupsTablesBuildersAndFiles) {
  const auto& cat = TagCatalogue();
  ASSERT_EQ(cat.size(), 13u);
  // These sum to 46, the number of distinct tag names checked in the next test.
  const size_t tag_counts[] = {2, 7, 6, 6, 1, 2, 9, 3, 2, 4, 2, 1, 1};
  for (size_t i = 0; i < cat.size(); ++i) {
    const TagGroup& g = cat[i];
    std::string n = std::to_string(i + 1);
    SCOPED_TRACE(g.table);
    EXPECT_EQ(g.group, n);
    EXPECT_EQ(g.builder, "NEU_IND" + n);
    const TableStructure* s = StructureOfGroup(g.group);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g.table, s->file);
    // The index file is the table's base name with ".CDX".
    EXPECT_EQ(g.cdx_file, platform::StripExtension(s->file) + ".CDX");
    EXPECT_EQ(g.tags.size(), tag_counts[i]);
    // Memo check for the tables with memo fields, groups "1" to "5".
    EXPECT_EQ(g.memo_check, i < 5);
    EXPECT_EQ(g.memo_check, s->has_memo);
    if (g.memo_check) {
      std::string base = platform::StripExtension(g.table);
      EXPECT_EQ(g.memo_file, base + ".fpt");
      EXPECT_EQ(g.missing_memo_text, "Die Datei : " + base + ".fpt  fehlt !");
    } else {
      EXPECT_EQ(g.memo_file, "");
      EXPECT_EQ(g.missing_memo_text, "");
    }
    // The meter climbs with each tag and ends at 100.
    for (size_t t = 1; t < g.tags.size(); ++t) EXPECT_LT(g.tags[t - 1].meter, g.tags[t].meter);
    // The last tag of each group brings the meter to 100.
    EXPECT_EQ(g.tags.back().meter, 100);
  }
  EXPECT_EQ(kMissingMemoTitle, "Konvertierung notwendig");
  // Groups 14 to 16 have structures but no tags; " " and "0" name no group.
  for (const char* g : {"14", "15", "16", " ", "0"}) EXPECT_EQ(TagGroupOfGroup(g), nullptr) << g;
}

TEST(TagCatalogue, TagNamesFlagsAndExactTexts) {
  std::set<std::string> names, unique, descending;
  for (const TagGroup& g : TagCatalogue()) {
    for (const TagDef& t : g.tags) {
      EXPECT_LE(t.name.size(), 10u) << t.name;
      // Tag names are unique across all groups, not just within one.
      EXPECT_TRUE(names.insert(t.name).second) << t.name;
      if (t.unique) unique.insert(t.name);
      if (t.descending) descending.insert(t.name);
      // rfind with position 0 is a prefix test.
      EXPECT_EQ(t.caption.rfind("Index-Aufbau Datei :  ", 0), 0u) << t.name;
      EXPECT_LE(t.key_text.size(), static_cast<size_t>(kMaxKeyTextLength));
    }
  }
  EXPECT_EQ(names.size(), 46u);
  EXPECT_EQ(unique, (std::set<std::string>{"FAKT1", "FAKT3", "ANGEB1", "ANGEB3", "SOFTWAR7"}));
  EXPECT_EQ(descending, (std::set<std::string>{"ZEKKART7", "FAKT3", "FAKT4", "ANGEB3", "ANGEB4", "TERMIN1"}));

  struct TextCase {
    const char* tag;
    const char* key;
    const char* caption;
  };
  // Key texts and captions are compared exactly as stored, with their spacing and the case of
  // their extensions.
  const TextCase cases[] = {
      {"PROD1", "LOWER(leistart) + str(leistnr) + str(produkt_nr)", "Index-Aufbau Datei :   PROD1.cdx"},
      {"ZEKKART1", "LOWER(schulname1 + telefonsch)", "Index-Aufbau Datei :   ZEKKART1.CDX"},
      {"ZEKKART7", "rueckruf", "Index-Aufbau Datei :  ZEKKART7.CDX"},
      {"FAKT1", "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)", "Index-Aufbau Datei :   FAKT1.cdx"},
      {"ANGEB1", "LOWER(archiv_nr) + DESCEND(STR(jahrgang) + STR(monat) + rechng_nr)",
       "Index-Aufbau Datei :   ANGEB1.cdx"},
      {"FAKT5", "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)",
       "Index-Aufbau Datei :   FAKT5.cdx"},
      {"TERMIN1", "LOWER(TERMIN_VON) + dtoc(RUECKRUF) + str(DRINGEND)", "Index-Aufbau Datei :   TERMIN.cdx"},
      {"SYSHILF2", "LOWER(kopfzeile) + STR(idnummer) ", "Index-Aufbau Datei :   SYSHILF2.cdx"},
      {"SOFTWAR2", "LOWER(produkt) + SUBSTR(DTOC(wart_beg),4,7)", "Index-Aufbau Datei :   SOFTWAR2.cdx"},
      {"SOFTWAR9", "LOWER(gpkuerzel + STR(lizenznr) )", "Index-Aufbau Datei :   SOFTWAR9.cdx"},
      {"FILTER2", "SUBSTR(LOWER(bezeichng), 1, 10 )", "Index-Aufbau Datei :   FILTER2.cdx"},
      {"ZEKTRAG1", "LOWER(bezeichng1 + ort )", "Index-Aufbau Datei :   ZEKTRAG1.cdx"},
      {"STAFILT2", "LOWER(bezeichng)", "Index-Aufbau Datei :   STAFILT2.cdx"},
      {"STATIST1", "LOWER(gruppe + DTOC(datum))", "Index-Aufbau Datei :   STATIST1.cdx"},
  };
  for (const TextCase& c : cases) {
    const TagDef* t = FindTag(c.tag);
    ASSERT_NE(t, nullptr) << c.tag;
    EXPECT_EQ(t->key_text, c.key) << c.tag;
    EXPECT_EQ(t->caption, c.caption) << c.tag;
  }

  // Only TERMIN1 builds its keys with another expression than its text.
  for (const TagGroup& g : TagCatalogue()) {
    for (const TagDef& t : g.tags) {
      if (t.name == "TERMIN1") {
        // TERMIN1 is evaluated with DTOS and upper-case calls instead of its text's dtoc.
        EXPECT_EQ(t.EvaluatorText(), "LOWER(TERMIN_VON) + DTOS(RUECKRUF) + STR(DRINGEND)");
      } else {
        EXPECT_EQ(t.key_eval, "") << t.name;
        // For every other tag, EvaluatorText returns key_text itself; the address comparison
        // proves it is the same string, not a copy.
        EXPECT_EQ(&t.EvaluatorText(), &t.key_text) << t.name;
      }
    }
  }
}

TEST(TagCatalogue, Lookups) {
  // Builder lookup ignores letter case.
  const TagGroup* g = TagGroupOfBuilder("neu_ind3");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->table, "FAKTURA.DBF");
  ASSERT_EQ(g->tags.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g->tags[i].name, "FAKT" + std::to_string(i + 1));
  // Lookups return pointers into the catalogue itself.
  EXPECT_EQ(TagGroupOfBuilder("NEU_IND1"), &TagCatalogue()[0]);
  EXPECT_EQ(TagGroupOfBuilder("NEU_IND14"), nullptr);
  EXPECT_EQ(TagGroupOfGroup("13")->table, "STATIST.DBF");
  EXPECT_EQ(TagGroupOfGroup("1")->table, "PRODUKT.DBF");
  // Table lookup ignores letter case and an omitted extension; USER.DBF has no tag group.
  EXPECT_EQ(TagGroupOfTable("termin.dbf")->group, "5");
  EXPECT_EQ(TagGroupOfTable("Statfilt")->group, "11");
  EXPECT_EQ(TagGroupOfTable("USER.DBF"), nullptr);
  const TagGroup* owner = nullptr;
  // The optional second argument receives the group that owns the tag.
  const TagDef* t = FindTag("softwar7", &owner);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(owner->table, "SOFTWARE.DBF");
  EXPECT_TRUE(t->unique);
  EXPECT_EQ(t->meter, 77);
  // Labels of the table list that are no tag names.
  EXPECT_EQ(FindTag("STATFILT1"), nullptr);
  EXPECT_EQ(FindTag("TERMIN"), nullptr);
}

TEST(TagCatalogue, KeyTextsCompileAndNameFieldsOfTheirTable) {
  for (const TagGroup& g : TagCatalogue()) {
    const TableStructure* s = StructureOfFile(g.table);
    ASSERT_NE(s, nullptr) << g.table;
    for (const TagDef& t : g.tags) {
      // Both the shown text and the text the keys are built from must compile and name fields.
      for (const std::string* text : {&t.key_text, &t.EvaluatorText()}) {
        SCOPED_TRACE(t.name + ": " + *text);
        std::string why;
        EXPECT_NE(CompileExpr(*text, &why), nullptr) << why;
        std::vector<std::string> used = FieldNamesIn(*text);
        // Every key uses at least one field.
        EXPECT_FALSE(used.empty());
        for (const std::string& name : used) {
          // Field names match regardless of letter case, since key texts mix cases.
          bool found = std::any_of(s->fields.begin(), s->fields.end(),
                                   [&](const FieldSpec& f) { return platform::EqualsIgnoreCase(f.name, name); });
          EXPECT_TRUE(found) << name << " is no field of " << g.table;
        }
      }
    }
  }
}

// Every key, evaluated on the blank record of its freshly created table,
// gives a key of the expected type that fits a tag.
class TagKeyShapeTest : public test::EngineTest {};

TEST_F(TagKeyShapeTest, EveryKeyEvaluatesToAFittingKeyOnTheBlankRecord) {
  for (const TagGroup& g : TagCatalogue()) {
    SCOPED_TRACE(g.table);
    const TableStructure* s = StructureOfFile(g.table);
    ASSERT_NE(s, nullptr);
    std::string path = Path(g.table);
    ASSERT_TRUE(DBCREATE(path, s->fields, "DBFCDX"));
    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", path, "", false));
    // The area just opened is current; the keys are evaluated on its blank record.
    WorkArea* wa = CurrentWorkArea();
    ASSERT_NE(wa, nullptr);
    for (const TagDef& t : g.tags) {
      SCOPED_TRACE(t.name);
      KeyEvaluator eval = CompileKeyEvaluator(t.EvaluatorText());
      // An evaluator that failed to compile converts to false.
      ASSERT_TRUE(static_cast<bool>(eval));
      KeyShape shape = KeyShapeFromBlank(eval, *wa);
      // ZEKKART7 is the one date key: the field itself.
      EXPECT_EQ(shape.type, t.name == "ZEKKART7" ? 'D' : 'C');
      EXPECT_GT(shape.length, 0);
      EXPECT_LE(shape.length, kMaxKeyLength);
      // TERMIN1's keys hold the date as eight digits: 2 + 8 + 1.
      if (t.name == "TERMIN1") {
        EXPECT_EQ(shape.length, 11);
      }
    }
    DBCLOSEAREA();
  }
  // No error was raised while the keys were evaluated.
  EXPECT_EQ(errors_.count(), 0u);
}

}  // namespace
}  // namespace dbs::app
