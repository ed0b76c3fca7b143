// The completeness check and the inspection tools: DAT_TEST, MSGLIST and
// TOOL_INFO, ZEIGEFELD, MIT_INDEX with BROWSE3.
#include <gtest/gtest.h>

#include <set>

#include "app/dat_test.h"
#include "app/help_text.h"
#include "app/inspect.h"
#include "app/tag_builders.h"
#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_fatal.h"
#include "tests/app/app_fixture.h"

namespace dbs::test {
namespace {

// ---------------------------------------------------------------- DAT_TEST

TEST_F(AppTest, CompletenessCheckWarnsAboutEachMissingFileThenSums) {
  // With none of the checked files present, DAT_TEST shows one alert for each missing file and a
  // closing summary, and clears DATOK.
  app::DAT_TEST(st_);
  EXPECT_FALSE(st_.DATOK);
  std::vector<std::string> expected;
  // The expected list follows the order in which DAT_TEST reports the files. TERMIN appears only
  // with its memo file.
  for (const char* f : {"PRODUKT.cdx", "PRODUKT.fpt", "ZEKKART.cdx", "ZEKKART.fpt", "FAKTURA.cdx", "FAKTURA.fpt",
                        "ANGEBOT.cdx", "ANGEBOT.fpt", "TERMIN.fpt", "SOFTWARE.cdx", "ANWENDER.cdx", "ZEKTRAG.cdx",
                        "ETIKETT.cdx", "STATIST.cdx", "SYSHILFE.cdx"}) {
    std::string name = f;
    // The box text depends on the extension. A missing .cdx asks for an index build and any other
    // file asks for a conversion. For example, "PRODUKT.fpt" gives "Konvertierung notwendig | Die
    // Datei : PRODUKT.fpt  fehlt !".
    bool cdx = name.find(".cdx") != std::string::npos;
    expected.push_back(std::string(cdx ? "Index-Aufbau notwendig" : "Konvertierung notwendig") + " | Die Datei : " +
                       name + "  fehlt !");
  }
  // One summary alert follows the fifteen per-file alerts, so sixteen boxes are shown in all.
  expected.push_back("ACHTUNG | Der CDX-Index-Aufbau / Konvertierung ist nicht komplett !");
  EXPECT_EQ(Boxes(), expected);
  // Every box, the summary included, is of the alert kind.
  for (const ui::BoxRecord& b : tk_.boxes()) EXPECT_EQ(b.kind, ui::BoxKind::kAlert);
}

TEST_F(AppTest, CompletenessCheckIsSilentWhenEverythingIsThere) {
  // A single byte in each expected file is enough to pass the check.
  for (const app::ExpectedFile& f : app::ExpectedFiles()) WriteFileBytes(At(f.file), "x");
  // When nothing is missing, DATOK becomes true and no box appears.
  app::DAT_TEST(st_);
  EXPECT_TRUE(st_.DATOK);
  EXPECT_TRUE(tk_.boxes().empty());
}

TEST_F(AppTest, CompletenessCheckIgnoresLetterCaseAndTheUntestedFiles) {
  // Upper-case names, as the tables' owners write them; TERMIN.cdx,
  // FILTER.cdx and STATFILT.cdx are not tested.
  for (const app::ExpectedFile& f : app::ExpectedFiles()) WriteFileBytes(At(platform::ToUpperAscii(f.file)), "x");
  // The same files under upper-case names also pass, so the lookup does not depend on letter case.
  app::DAT_TEST(st_);
  EXPECT_TRUE(st_.DATOK);
  EXPECT_TRUE(tk_.boxes().empty());
}

// ---------------------------------------------------------------- MSGLIST, TOOL_INFO

TEST_F(AppTest, MsgListWithAnEmptyListStops) {
  // An empty list makes MSGLIST return 0 and show a stop box instead of a dialog.
  EXPECT_EQ(app::MSGLIST({}), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Stop | Incorrect parameter passed to function MsgList"}));
}

TEST_F(AppTest, MsgListReturnsTheEntryChosenAndFollowsResizes) {
  std::vector<std::string> list = {"eins", "zwei", "drei"};
  // PlayDialog queues the script, which runs when MSGLIST opens its dialog and before MSGLIST
  // returns.
  tk_.PlayDialog([](ui::HeadlessDialog& d) {
    EXPECT_EQ(d.Caption(), "Array list");
    EXPECT_TRUE(d.spec().resizable);
    ASSERT_EQ(d.list_boxes().size(), 1u);
    // Resizing to 400 x 300 lays the controls out again: the list becomes 383 wide and 231 high,
    // and the OK button moves to top 243, left 316.
    d.Resize(400, 300);
    EXPECT_EQ(d.list_boxes()[0]->rect().width, 383);
    EXPECT_EQ(d.list_boxes()[0]->rect().height, 231);
    ui::HeadlessPushButton* ok = d.Button("&OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->rect().top, 243);
    EXPECT_EQ(ok->rect().left, 316);
    // A double click on the third entry closes the dialog with that entry chosen.
    d.list_boxes()[0]->DoubleClick(3);
  });
  // MSGLIST returns the 1-based position of the chosen entry, so "drei" gives 3.
  EXPECT_EQ(app::MSGLIST(list), 3);
}

TEST_F(AppTest, ToolInfoShowsTheHelpList) {
  tk_.PlayDialog([](ui::HeadlessDialog& d) {
    EXPECT_EQ(d.Caption(), "Hilfe zum SERVICE-Programm");
    EXPECT_EQ(d.spec().rect.top, 20);
    EXPECT_EQ(d.spec().rect.left, 20);
    ASSERT_EQ(d.list_boxes().size(), 1u);
    const auto* items = d.list_boxes()[0]->spec().items;
    // The help list has 25 lines, and the last one consists of 14 blanks.
    ASSERT_EQ(items->size(), 25u);
    EXPECT_EQ(U((*items)[22]), "überprüft werden. ACHTUNG !  Texte werden hierbei nicht nach OemToAnsi");
    EXPECT_EQ((*items)[24], std::string(14, ' '));
    ASSERT_NE(d.Button("&Ende"), nullptr);
    // Pressing Ende closes the dialog so that TOOL_INFO returns.
    d.Button("&Ende")->Press();
  });
  app::TOOL_INFO();
}

// ---------------------------------------------------------------- ZEIGEFELD

TEST_F(AppTest, FieldListOfUserTable) {
  // Creates the table of group 14 with one record.
  MakeGroupTable("14", 1);
  // flagx picks the group whose table ZEIGEFELD opens.
  st_.flagx = "14";
  app::FieldListView view;
  // ZEIGEFELD fills both FELD_ARRAY and the rows of the view, one row per field in structure
  // order.
  app::ZEIGEFELD(st_, &view);
  EXPECT_TRUE(tk_.boxes().empty());
  EXPECT_EQ(st_.cDATEI, Shown("USER.DBF"));  // one separator throughout, not "dir/x\\USER.DBF"
  const app::TableStructure* s = app::StructureOfGroup("14");
  // This structure has 61 fields.
  ASSERT_EQ(st_.FELD_ARRAY.size(), 61u);
  ASSERT_EQ(view.rows.size(), 61u);
  std::set<size_t> widths;
  for (size_t i = 0; i < 61; ++i) {
    EXPECT_EQ(st_.FELD_ARRAY[i].name, s->fields[i].name);
    EXPECT_EQ(view.rows[i][0].str(), s->fields[i].name);
    EXPECT_EQ(view.rows[i][1].str(), s->fields[i].type);
    const std::string& len = view.rows[i][2].str();
    // Right-aligned: the number ends the text, blanks before it.
    EXPECT_EQ(std::stoi(len), s->fields[i].len);
    EXPECT_NE(len.back(), ' ');
    EXPECT_EQ(len.front(), ' ');
    // The decimals column is always five blanks followed by the digits.
    EXPECT_EQ(view.rows[i][3].str(), "     " + std::to_string(s->fields[i].dec));
  }
  // A two-digit length: " 10" is 15 pixels, two blanks make it 21.
  EXPECT_EQ(app::FieldListRows({{"X", "C", 10, 0}})[0][2].str(), "   10");
  // The padding shrinks as digits are added: one digit gets five blanks, two digits three, and
  // three digits one.
  EXPECT_EQ(app::FieldListRows({{"X", "C", 8, 0}})[0][2].str(), "     8");
  EXPECT_EQ(app::FieldListRows({{"X", "C", 250, 0}})[0][2].str(), " 250");
  // The table is closed again.
  EXPECT_TRUE(OpenWorkAreas().empty());
}

TEST_F(AppTest, FieldListOfAMissingTableKeepsItsRows) {
  st_.flagx = "15";
  app::FieldListView view;
  view.rows = {{Value::Char("ALT")}};
  app::ZEIGEFELD(st_, &view);
  // The box names the shown path, and a CRLF starts its second line.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"ACHTUNG | Die Datei : " + Shown("STAFFEL.DBF") +
                                               "\r\nist nicht vorhanden !"}));
  // The view and FELD_ARRAY keep their earlier single row, because nothing is cleared when the
  // file is missing.
  EXPECT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(st_.FELD_ARRAY.size(), 1u);
}

TEST_F(AppTest, FieldListWithoutAnyChoiceShowsAnEmptyName) {
  // A flagx of one blank names no table, so the box shows no file name after "Datei :".
  st_.flagx = " ";
  // A null view is accepted on this path.
  app::ZEIGEFELD(st_, nullptr);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"ACHTUNG | Die Datei : \r\nist nicht vorhanden !"}));
}

// ---------------------------------------------------------------- MIT_INDEX, BROWSE3

class IndexTestTest : public AppTest {
 protected:
  // FAKTURA with repeated keys of FAKT3 and its index built.
  void MakeFaktura() {
    // The structure of group 3 describes FAKTURA.
    const app::TableStructure* s = app::StructureOfGroup("3");
    // Twelve records are written. JAHRGANG cycles through 2000 to 2002 by rec % 3, and RECHNG_NR
    // and ARCHIV_NR both follow rec % 2. Records 0 to 11 therefore form six distinct keys, each
    // held by two records.
    MakeTable(At("FAKTURA.DBF"), s->fields, 12, "DBFCDX", [](const FieldSpec& f, int rec) {
      if (f.name == "JAHRGANG") return Value::Number(2000 + rec % 3, 4, 0);
      if (f.name == "RECHNG_NR") return Value::Char("R" + std::to_string(rec % 2));
      if (f.name == "ARCHIV_NR") return Value::Char("A" + std::to_string(rec % 2));
      return GeneratedValue(f, rec);
    });
    st_.nKomplett = 1;
    CloseReports(1);
    // Builds the tags of group 3, which include FAKT3. The test stops if the build fails.
    ASSERT_TRUE(app::NEU_IND(st_, 3, nullptr, nullptr));
  }
};

TEST_F(IndexTestTest, Fakt3ShowsFakturaInDescendingUniqueOrder) {
  MakeFaktura();
  OnTableListRowChange(st_, 20);  // the row of FAKT3
  // Choosing a tag row sets lINDEX, which MIT_INDEX needs.
  ASSERT_TRUE(st_.lINDEX);
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> headers;
  tk_.PlayDialog([&](ui::HeadlessDialog& d) {
    // The caption names the table and the key expression of the chosen tag.
    EXPECT_EQ(d.Caption(), "Browse =>    Datei : FAKTURA      Index => STR(jahrgang) + rechng_nr + archiv_nr");
    EXPECT_FALSE(d.spec().centred);
    ASSERT_EQ(d.static_texts().size(), 1u);
    EXPECT_EQ(d.static_texts()[0]->Text(), "Felder");
    ASSERT_EQ(d.record_browses().size(), 1u);
    headers = d.record_browses()[0]->Headers();
    lines = d.record_browses()[0]->Lines();
    // A header click shows the "Column action" information box, which is checked after BROWSE3
    // returns.
    d.record_browses()[0]->ClickHeader(2);
    d.Button("&Ende")->Press();
  });
  // MIT_INDEX opens FAKTURA under the chosen tag, and BROWSE3 then plays the browse scripted
  // above.
  ASSERT_TRUE(app::MIT_INDEX(st_));
  app::BROWSE3(st_);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Information | Column action"}));
  // The browse has one column per field, 169 here.
  ASSERT_EQ(headers.size(), 169u);
  size_t jahr = 0, rech = 0, arch = 0;
  // Column positions are found by header name, not by a fixed index.
  for (size_t i = 0; i < headers.size(); ++i) {
    if (headers[i] == "JAHRGANG") jahr = i;
    if (headers[i] == "RECHNG_NR") rech = i;
    if (headers[i] == "ARCHIV_NR") arch = i;
  }
  // Six distinct keys (3 years x 2), highest first, one record each.
  std::vector<std::string> keys;
  for (const auto& l : lines) keys.push_back(l[jahr] + "|" + l[rech] + "|" + l[arch]);
  ASSERT_EQ(keys.size(), 6u);
  // Strictly falling keys also prove that each key appears once, so the twelve records show as six
  // lines.
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_GT(keys[i - 1], keys[i]);
  // The newest year, 2002, comes first.
  EXPECT_EQ(keys.front().substr(0, 4), "2002");
  // The table stays open for the next test.
  EXPECT_EQ(ALIAS(), "FAKTURA");
}

// A tag whose pages are damaged cannot be walked: the program shows the
// unrecoverable-error box, naming the index file and how to mend it, writes
// the error log and ends with exit code 1.
TEST_F(IndexTestTest, DamagedIndexShowsTheUnrecoverableBoxWritesTheLogAndEnds) {
  MakeFaktura();
  // Closes everything so that the index file can be reopened and patched.
  DBCLOSEALL();
  // The root page of FAKT3 no longer decodes: its key count is far beyond
  // what a page holds.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", At("FAKTURA.DBF"), "", true, true));
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  ASSERT_TRUE(area && !area->bags().empty());
  const std::string cdx = area->bags()[0].bag->path();
  // The third tag of the first bag is FAKT3. Its root position is written to below.
  const uint32_t root = area->bags()[0].bag->tags()[2]->root;
  // Closed again so that no work area holds the index while it is written to.
  DBCLOSEALL();
  {
    std::unique_ptr<platform::File> f;
    // The inner scope closes the file handle before the program opens the index again.
    ASSERT_TRUE(platform::Env::Default()->Open(cdx, {}, &f).ok());
    const uint8_t bad[4] = {0x02, 0x00, 0xFF, 0x7F};  // a leaf of 32767 keys
    // The four bytes go to offset root, the start of the root page of FAKT3.
    ASSERT_TRUE(f->WriteAll(root, bad, sizeof bad).ok());
  }
  app::MainWindow w;
  w.state = &st_;
  OnTableListRowChange(st_, 20);  // FAKT3

  // ExitCodeOf runs the button action and returns the exit code with which the program ends, here
  // 1.
  EXPECT_EQ(ExitCodeOf([&] { app::ButtonIndexTest(w); }), 1);

  ASSERT_EQ(tk_.boxes().size(), 1u) << ::testing::PrintToString(Boxes());
  const ui::BoxRecord& box = tk_.boxes()[0];
  EXPECT_EQ(box.kind, ui::BoxKind::kStop);
  // The caption carries the error number 9201.
  EXPECT_EQ(box.caption, "Unrecoverable error 9201: ");
  // The failed check, the file, the way to mend it, the log.
  const std::string text = U(box.text);
  // rfind at position 0 tests that the text starts with the page number.
  EXPECT_EQ(text.rfind("Index page " + std::to_string(root) + ": ", 0), 0u) << text;
  const std::string tail = "\r\n\r\nDie Indexdatei\r\n" + Shown(platform::BaseName(cdx)) +
                           "\r\nist beschädigt. \"Index Aufbau\" baut sie neu auf.\r\n\r\n"
                           "Der Fehler steht in FEHLER_1.log.\r\nDas Programm wird beendet.";
  // Guards the substr below against a text shorter than the expected tail.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // The log named in the box holds the description, with DBFCDX and the same page number.
  std::string log = ReadFileBytes(Log(1));
  EXPECT_NE(log.find("   Fehler Beschreibung : Error DBFCDX/9201  Index page " + std::to_string(root) + ": "),
            std::string::npos)
      << log;
  // The log names the full path of the index file, followed by CRLF.
  EXPECT_NE(log.find(": " + cdx + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("MIT_INDEX"), std::string::npos) << "the call stack of the failure";
  // What fails while the program closes after it shows no second box.
  EXPECT_EQ(ExitCodeOf([&] { cdx::Unrecoverable(cdx::fatal::kLockedAtClose, "closing", cdx); }), 1);
  EXPECT_EQ(tk_.boxes().size(), 1u);
  EXPECT_FALSE(FileExists(Log(2)));
  // The failed walk left its read lock; the program ended, so nothing else
  // would have released it.
  for (WorkArea* wa : OpenWorkAreas())
    if (auto* c = dynamic_cast<CdxArea*>(wa))
      for (auto& ob : c->bags())
        while (ob.bag->read_locks() > 0) ob.bag->UnlockRead();
}

TEST_F(IndexTestTest, RowsWithoutATagRefuse) {
  // None of these rows carries a tag, so each is refused with the same box.
  for (int row : {1, 4, 7, 15, 76}) {
    OnTableListRowChange(st_, row);
    // Clearing the records checks each row's box on its own.
    tk_.ClearRecords();
    EXPECT_FALSE(app::MIT_INDEX(st_)) << row;
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"ACHTUNG | Sie haben keinen INDEX gewählt !"})) << row;
  }
  // After a build in mode " Komplett" lINDEX may still be true while
  // nPOSIT names no row: no table is opened then either.
  OnTableListRowChange(st_, 20);
  // Row 20 sets lINDEX, so a zero nPOSIT alone must be enough to refuse.
  st_.nPOSIT = 0;
  tk_.ClearRecords();
  EXPECT_FALSE(app::MIT_INDEX(st_));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"ACHTUNG | Sie haben keinen INDEX gewählt !"}));
}

TEST_F(IndexTestTest, TableWithoutIndexIsBrowsedInRecordOrder) {
  // Group 8 gets a table of three records with no index built.
  MakeGroupTable("8", 3);
  OnTableListRowChange(st_, 53);  // ANWEND2
  ASSERT_TRUE(app::MIT_INDEX(st_));
  std::vector<std::vector<std::string>> lines;
  tk_.PlayDialog([&](ui::HeadlessDialog& d) {
    // Without an index, the caption ends right after "Index => ".
    EXPECT_EQ(d.Caption(), "Browse =>    Datei : ANWENDER      Index => ");
    lines = d.record_browses()[0]->Lines();
    d.End();
  });
  app::BROWSE3(st_);
  ASSERT_EQ(lines.size(), 3u);
  // After the browse, the record pointer is on record 1.
  EXPECT_EQ(RECNO(), 1u);
}

TEST_F(IndexTestTest, TagRowsSelectTableAndOrder) {
  // Each case maps a row of the table list to its table and order number.
  struct Case {
    int row;
    const char* table;
    int order;
  } cases[] = {{5, "PRODUKT.DBF", 1},   {6, "PRODUKT.DBF", 2},  {9, "ZEKKART.DBF", 1}, {15, "ZEKKART.DBF", 7},
               {23, "FAKTURA.DBF", 6},  {34, "TERMIN.DBF", 1},  {49, "SOFTWARE.DBF", 9}, {64, "ZEKTRAG.DBF", 4},
               {68, "STATFILT.DBF", 2}, {74, "STATIST.DBF", 1}};
  for (const Case& c : cases) {
    std::string table;
    int order = 0;
    // TagRowTarget returns false for a row without a tag.
    ASSERT_TRUE(app::TagRowTarget(c.row, &table, &order)) << c.row;
    EXPECT_EQ(table, c.table) << c.row;
    EXPECT_EQ(order, c.order) << c.row;
  }
  std::string table;
  int order = 0;
  // These rows carry no tag, so TagRowTarget refuses each of them.
  for (int row : {3, 4, 7, 16, 17, 75, 76, 80}) EXPECT_FALSE(app::TagRowTarget(row, &table, &order)) << row;
}

}  // namespace
}  // namespace dbs::test
