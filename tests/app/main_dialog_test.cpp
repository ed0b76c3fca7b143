// The program's start and the main dialog's button actions, played through
// MAIN: global settings, the guards and alerts of the buttons, the change
// callback, and the completeness check at the end.
#include <gtest/gtest.h>

#include "app/dat_test.h"
#include "app/main_dialog.h"
#include "app/texts.h"
#include "engine/core/settings.h"
#include "tests/app/app_fixture.h"

namespace dbs::test {
namespace {

// Runs the whole program through MAIN with a scripted main dialog, and gives the scripts short
// access to its button bar and table list.
class MainTest : public AppTest {
 protected:
  // Runs MAIN with `user` playing the main dialog; every file of the
  // completeness check is there, so it stays silent.
  void RunMain(std::function<void(ui::HeadlessDialog&)> user) {
    // Only missing files get a placeholder, so files a test made itself keep their content.
    for (const app::ExpectedFile& f : app::ExpectedFiles())
      if (!Exists(f.file)) WriteFileBytes(At(f.file), "x");
    tk_.PlayDialog(std::move(user));
    // MAIN takes a program path inside the test directory and returns 0 on a regular end.
    EXPECT_EQ(app::MAIN(Dir() + "/dbservice"), 0);
  }
  // at(0) throws if the dialog has no button bar or no array browse, which ends the test.
  static ui::HeadlessButtonBar& Bar(ui::HeadlessDialog& d) { return *d.button_bars().at(0); }
  static ui::HeadlessArrayBrowse& TableList(ui::HeadlessDialog& d) { return *d.array_browses().at(0); }
};

TEST_F(MainTest, StartSettingsAndDialog) {
  // Resetting first makes the checks below see what MAIN sets, not what an earlier test left
  // behind.
  ResetSettings();
  RunMain([](ui::HeadlessDialog& d) {
    EXPECT_EQ(d.spec().resource, "INDEX");
    EXPECT_EQ(d.Caption(), "Datenbank-Service und  NTX ==>> CDX Konvertierung         ==>>  Version 2a");
    ASSERT_EQ(d.button_bars().size(), 1u);
    // The bar has eight buttons, and the seventh is hidden.
    EXPECT_EQ(Bar(d).Count(), 8);
    EXPECT_FALSE(Bar(d).ButtonVisible(7));
    EXPECT_EQ(TableList(d).RowCount(), 81);
    EXPECT_EQ(U(TableList(d).Cell(60, 2)), "  SCHULTRÄGER-DATEI");
    // Button 8 ends the dialog, so MAIN goes on to its closing steps.
    Bar(d).Press(8);
  });
  // After MAIN returns, the settings it made at start remain: German dates with century, epoch
  // 2000, exact, soft seek, shared opening by default, and DBFCDX as the driver.
  const Settings& s = GetSettings();
  EXPECT_EQ(s.date_format, "DD.MM.YYYY");
  EXPECT_TRUE(s.century);
  EXPECT_EQ(s.epoch, 2000);
  EXPECT_TRUE(s.exact);
  EXPECT_TRUE(s.soft_seek);
  EXPECT_TRUE(s.shared_default);
  EXPECT_EQ(RDDSETDEFAULT(), "DBFCDX");
  EXPECT_TRUE(tk_.boxes().empty());
}

TEST_F(MainTest, RightAfterStartIndexBuildWorksOnGroupOne) {
  MakeGroupTable("1", 3);
  tk_.AnswerYesNo(true);
  RunMain([this](ui::HeadlessDialog& d) {
    CloseReports(1);
    // No row was chosen, so button 1 builds the index of group one, PRODUKT.
    Bar(d).Press(1);
    // The dialog caption keeps the last tag built.
    EXPECT_EQ(d.Caption(), "Index-Aufbau Datei :   PROD2.cdx");
    Bar(d).Press(8);
  });
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + U(app::txt::kPrompt),
                                               "ACHTUNG | Der Gruppen-Index wurde aufgebaut !"}));
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(MainTest, RowsOfNoGroupRefuseTheProcessingButtons) {
  RunMain([](ui::HeadlessDialog& d) {
    // Rows 2, 7 and 81 belong to no group. Buttons 1 to 3 each refuse them, giving three rows
    // times three buttons, nine boxes.
    for (int row : {2, 7, 81}) {
      TableList(d).GoToRow(row);
      for (int button : {1, 2, 3}) Bar(d).Press(button);
    }
    Bar(d).Press(8);
  });
  EXPECT_EQ(Boxes(), std::vector<std::string>(9, "ACHTUNG | Sie haben keine Dateigruppe gewählt !"));
}

TEST_F(MainTest, KomplettIsResetForAStructureRun) {
  tk_.AnswerYesNo(false);
  int shown_after = 0;
  RunMain([&](ui::HeadlessDialog& d) {
    TableList(d).GoToRow(62);  // group "10"
    d.radio_groups().at(0)->Click(2);
    // With Komplett chosen on group 10, button 2 first warns and resets the setting, then asks,
    // and the No answer cancels.
    Bar(d).Press(2);
    shown_after = d.radio_groups().at(0)->Shown();
    Bar(d).Press(8);
  });
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "ACHTUNG | Keine KOMPLETT-Einstellung \r\nfür diese Auswahl !\r\nDie Einstellung wird "
                         "zurückgesetzt !",
                         "? INDEX / STRUKTUR - Aufbau : ZEKTRAG.DBF | " + U(app::txt::kPrompt),
                         "Achtung ! | INDEX-Aufbau abgebrochen !"}));
  // The radio group still shows " Komplett" until the next refresh.
  EXPECT_EQ(shown_after, 2);
}

TEST_F(MainTest, GroupsWithoutTagsOnlyTakeStructureRuns) {
  // Two No answers, one for each of the two questions asked.
  tk_.AnswerYesNo({false, false});
  RunMain([](ui::HeadlessDialog& d) {
    TableList(d).GoToRow(78);  // group "15"
    Bar(d).Press(1);           // nothing at all
    // Buttons 2 and 3 each ask for a run on STAFFEL, and each is cancelled by No.
    Bar(d).Press(2);
    Bar(d).Press(3);
    Bar(d).Press(8);
  });
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : STAFFEL.DBF | " + U(app::txt::kPrompt),
                                               "Achtung ! | INDEX-Aufbau abgebrochen !",
                                               "? INDEX / STRUKTUR - Aufbau : STAFFEL.DBF | " + U(app::txt::kPrompt),
                                               "Achtung ! | INDEX-Aufbau abgebrochen !"}));
}

TEST_F(MainTest, IndexTestAfterKomplettUsesTheRowUnderTheCursor) {
  // Creates every table with two records each.
  MakeAllTables(2);
  tk_.AnswerYesNo(true);
  std::string browse_caption;
  bool free_after_build = false, held_while_browsed = false, free_after_test = false;
  RunMain([&](ui::HeadlessDialog& d) {
    TableList(d).GoToRow(18);  // FAKT1
    d.radio_groups().at(0)->Click(2);
    // Expects thirteen reports from the complete build, the count checked below.
    CloseReports(13);
    Bar(d).Press(1);
    // While the program stays open, no action keeps a table from others.
    free_after_build = FreeForOthers("FAKTURA.DBF") && FreeForOthers("STATIST.DBF");
    // The browse script is queued before button 5, so it plays when the index test opens its
    // browse.
    tk_.PlayDialog([&](ui::HeadlessDialog& browse) {
      browse_caption = browse.Caption();
      held_while_browsed = !FreeForOthers("FAKTURA.DBF");
      browse.End();
    });
    // Button 5 tests the tag of row 18, the row under the cursor.
    Bar(d).Press(5);
    free_after_test = FreeForOthers("FAKTURA.DBF");
    Bar(d).Press(8);
  });
  EXPECT_TRUE(free_after_build);
  EXPECT_TRUE(held_while_browsed);
  EXPECT_TRUE(free_after_test);
  EXPECT_EQ(reports_.size(), 13u);
  // The caption shows the key expression of FAKT1, the tag under the cursor.
  EXPECT_EQ(browse_caption, "Browse =>    Datei : FAKTURA      Index => "
                            "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)");
  EXPECT_EQ(Boxes().back(), "ACHTUNG | Die Index-Dateien wurden komplett neu aufgebaut !");
}

TEST_F(MainTest, IndexTestOnRowFifteenRefuses) {
  MakeGroupTable("2", 1);
  RunMain([](ui::HeadlessDialog& d) {
    TableList(d).GoToRow(15);  // ZEKKART7, not marked "INDEX"
    Bar(d).Press(5);
    Bar(d).Press(8);
  });
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"ACHTUNG | Sie haben keinen INDEX gewählt !"}));
}

TEST_F(MainTest, FieldInfosFillTheFieldList) {
  MakeGroupTable("6", 1);
  std::vector<std::string> names;
  RunMain([&](ui::HeadlessDialog& d) {
    // Button 6 fills the second array browse with the field names of the group of row 37.
    TableList(d).GoToRow(37);
    Bar(d).Press(6);
    ui::HeadlessArrayBrowse& fields = *d.array_browses().at(1);
    for (int r = 1; r <= fields.RowCount(); ++r) names.push_back(fields.Cell(r, 1));
    // The field list received the focus at least once.
    EXPECT_GE(fields.focus_count(), 1);
    Bar(d).Press(8);
  });
  std::vector<std::string> expected;
  for (const FieldSpec& f : app::StructureOfGroup("6")->fields) expected.push_back(f.name);
  EXPECT_EQ(names, expected);
}

TEST_F(MainTest, CompletenessCheckRunsWhenTheDialogCloses) {
  // Without placeholders, the check at the close reports the fifteen missing files plus the
  // summary.
  tk_.PlayDialog([](ui::HeadlessDialog& d) { d.End(); });
  app::MAIN(Dir() + "/dbservice");
  ASSERT_EQ(tk_.boxes().size(), 16u);
  EXPECT_EQ(Boxes().back(), "ACHTUNG | Der CDX-Index-Aufbau / Konvertierung ist nicht komplett !");
}

TEST_F(MainTest, StartPutsAnInterruptedReplacementInOrder) {
  // Leaves a new K_STAT.DBF, an old A_STATIST.DBF and a K_STAT.ERS, but no STATIST.DBF.
  WriteFileBytes(At("K_STAT.DBF"), "new");
  WriteFileBytes(At("A_STATIST.DBF"), "old");
  WriteFileBytes(At("K_STAT.ERS"), "x");
  RunMain([](ui::HeadlessDialog& d) { d.End(); });
  // At start the old copy comes back as STATIST.DBF, the new table stays, and K_STAT.ERS is
  // removed.
  EXPECT_EQ(Bytes(At("STATIST.DBF")), "old");
  EXPECT_EQ(Bytes(At("K_STAT.DBF")), "new");
  EXPECT_FALSE(Exists("K_STAT.ERS"));
  // The start shows exactly one box, and its text contains "rückgängig".
  ASSERT_EQ(tk_.boxes().size(), 1u);
  EXPECT_NE(U(tk_.boxes()[0].text).find("rückgängig"), std::string::npos);
}

}  // namespace
}  // namespace dbs::test
