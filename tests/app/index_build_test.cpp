// Index builds through NEUINDEX1 and the tag builders: one group, all
// groups, the memo-file stop of the chain, a refused open, the caption and
// meter that follow each tag, and the CDX files that result.
#include <gtest/gtest.h>

#include "app/tag_builders.h"
#include "app/texts.h"
#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/expr/expr.h"
#include "platform/process.h"
#include "tests/app/app_fixture.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::test {
namespace {

const std::string kPromptText = U(app::txt::kPrompt);

// The structural bag of `table` passes the structural check, every key
// matching its record, and reads the same through a reader that keeps no
// fill bytes.
void ExpectSoundIndex(const std::string& table) {
  int saved = SELECT();
  DBSELECTAREA(200);
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", table, "", true, true)) << table;
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  ASSERT_NE(area, nullptr) << table;
  ASSERT_FALSE(area->bags().empty()) << table;
  cdx::RecordKeys rk = area->RecordKeySource();
  cdx::VerifyOptions vo;
  vo.fresh_build = true;
  area->bags()[0].bag->LockRead();
  auto findings = cdx::VerifyBag(*area->bags()[0].bag, &rk, vo);
  for (const auto& f : findings) ADD_FAILURE() << table << ": " << cdx::FormatFinding(f);
  for (const auto& f : PredecessorReaderFindings(*area->bags()[0].bag))
    ADD_FAILURE() << table << ": " << cdx::FormatFinding(f);
  area->bags()[0].bag->UnlockRead();
  DBCLOSEAREA();
  DBSELECTAREA(saved);
}

// Report rows as the catalogue says they must read.
std::vector<std::vector<std::string>> ExpectedReport(const std::string& group, const std::string& bag) {
  std::vector<std::vector<std::string>> rows;
  const app::TagGroup* g = app::TagGroupOfGroup(group);
  int n = 0;
  for (const app::TagDef& t : g->tags) {
    ++n;
    rows.push_back({std::to_string(n), bag, t.name, NormalizeKeyText(t.key_text), t.unique ? "UNIQUE" : " ", "",
                    t.descending ? "AB" : "AUF"});
  }
  return rows;
}

TEST_F(AppTest, IndexBuildOfOneGroup) {
  MakeGroupTable("3", 40);
  st_.flagx = "3";
  tk_.AnswerYesNo(true);
  CloseReports(1);
  auto main = tk_.NewDialog(ui::DialogSpec{"INDEX", {}, app::txt::kMainCaption, std::nullopt, false, true});
  auto* headless = dynamic_cast<ui::HeadlessDialog*>(main.get());
  RecordingMeter meter(&st_.NPROZENT);

  EXPECT_TRUE(app::NEUINDEX1(st_, main.get(), &meter));

  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : FAKTURA.DBF | " + kPromptText,
                                               "ACHTUNG | Der Gruppen-Index wurde aufgebaut !"}));
  EXPECT_EQ(st_.cDATEI, "FAKTURA.DBF");
  EXPECT_EQ(meter.shown, (std::vector<int>{0, 17, 34, 51, 68, 84, 100, 0}));
  std::vector<std::string> captions(headless->caption_history().begin() + 1, headless->caption_history().end());
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "Index-Aufbau Datei :   FAKT1.cdx", "Index-Aufbau Datei :   FAKT2.cdx",
                          "Index-Aufbau Datei :   FAKT3.cdx", "Index-Aufbau Datei :   FAKT4.cdx",
                          "Index-Aufbau Datei :   FAKT5.cdx", "Index-Aufbau Datei :   FAKT6.cdx"}));
  ASSERT_EQ(reports_.size(), 1u);
  ASSERT_EQ(reports_[0].size(), 6u);
  std::string bag = reports_[0][0][1];
  EXPECT_NE(bag.find("FAKTURA"), std::string::npos) << bag;
  EXPECT_EQ(reports_[0], ExpectedReport("3", bag));
  EXPECT_EQ(st_.TERMARRAY.size(), 6u);
  // The table is closed again: another program can have it to itself.
  EXPECT_TRUE(FreeForOthers("FAKTURA.DBF"));
  EXPECT_TRUE(FreeForOthers("FAKTURA.CDX"));
  ExpectSoundIndex(At("FAKTURA.DBF"));
  EXPECT_TRUE(Exists("FAKTURA.CDX"));
}

TEST_F(AppTest, IndexBuildOfAllGroupsShowsThirteenReports) {
  MakeAllTables(6);
  // The prompt names the group chosen in the list although all are built.
  st_.flagx = "7";
  st_.nKomplett = 2;
  tk_.AnswerYesNo(true);
  CloseReports(13);
  auto main = tk_.NewDialog(ui::DialogSpec{});
  auto* headless = dynamic_cast<ui::HeadlessDialog*>(main.get());
  RecordingMeter meter(&st_.NPROZENT);

  EXPECT_TRUE(app::NEUINDEX1(st_, main.get(), &meter));

  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : SOFTWARE.DBF | " + kPromptText,
                                               "ACHTUNG | Die Index-Dateien wurden komplett neu aufgebaut !"}));
  ASSERT_EQ(reports_.size(), 13u);
  for (int g = 1; g <= 13; ++g) {
    const app::TagGroup* tg = app::TagGroupOfGroup(std::to_string(g));
    SCOPED_TRACE(tg->table);
    ASSERT_FALSE(reports_[g - 1].empty());
    EXPECT_EQ(reports_[g - 1], ExpectedReport(tg->group, reports_[g - 1][0][1]));
    EXPECT_TRUE(Exists(tg->cdx_file));
  }
  // The caption keeps the last tag built; the meter ends at 0.
  EXPECT_EQ(headless->Caption(), "Index-Aufbau Datei :   STATIST1.cdx");
  EXPECT_EQ(meter.shown.back(), 0);
  EXPECT_EQ(st_.NPROZENT, 0);
  EXPECT_TRUE(FreeForOthers("STATIST.DBF"));
  ExpectSoundIndex(At("STATIST.DBF"));
  // The groups without tags got no index file.
  EXPECT_FALSE(Exists("USER.CDX"));
}

TEST_F(AppTest, MissingMemoFileStopsTheChain) {
  MakeAllTables(2);
  ASSERT_TRUE(platform::Env::Default()->Delete(At("TERMIN.FPT")).ok());
  WriteFileBytes(At("TERMIN.CDX"), "old index");
  st_.nKomplett = 2;
  tk_.AnswerYesNo(true);
  CloseReports(4);

  EXPECT_FALSE(app::NEUINDEX1(st_, nullptr, nullptr));

  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                                               "Konvertierung notwendig | Die Datei : TERMIN.fpt  fehlt !",
                                               "ACHTUNG | Die Index-Dateien wurden nicht komplett aufgebaut !"}));
  EXPECT_EQ(reports_.size(), 4u);
  EXPECT_EQ(Bytes(At("TERMIN.CDX")), "old index");
  EXPECT_TRUE(Exists("ANGEBOT.CDX"));
  EXPECT_FALSE(Exists("SYSHILFE.CDX"));
}

TEST_F(AppTest, MissingFirstMemoFileTouchesNothing) {
  MakeAllTables(1);
  ASSERT_TRUE(platform::Env::Default()->Delete(At("PRODUKT.FPT")).ok());
  WriteFileBytes(At("PRODUKT.CDX"), "old index");
  st_.nKomplett = 2;
  tk_.AnswerYesNo(true);

  EXPECT_FALSE(app::NEUINDEX1(st_, nullptr, nullptr));

  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                                               "Konvertierung notwendig | Die Datei : PRODUKT.fpt  fehlt !",
                                               "ACHTUNG | Die Index-Dateien wurden nicht komplett aufgebaut !"}));
  EXPECT_EQ(Bytes(At("PRODUKT.CDX")), "old index");
  for (const app::TagGroup& g : app::TagCatalogue()) {
    if (g.group != "1") {
      EXPECT_FALSE(Exists(g.cdx_file)) << g.cdx_file;
    }
  }
}

TEST_F(AppTest, NoAnswerChangesNothing) {
  MakeGroupTable("1", 3);
  WriteFileBytes(At("PRODUKT.CDX"), "old index");
  tk_.AnswerYesNo(false);
  EXPECT_FALSE(app::NEUINDEX1(st_, nullptr, nullptr));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                                               "Achtung ! | INDEX-Aufbau abgebrochen !"}));
  EXPECT_EQ(Bytes(At("PRODUKT.CDX")), "old index");
}

TEST_F(AppTest, GroupsWithoutTagsHaveNoIndexBuild) {
  for (const char* g : {"14", "15", "16"}) {
    for (int mode : {1, 2}) {
      st_.flagx = g;
      st_.nKomplett = mode;
      EXPECT_FALSE(app::NEUINDEX1(st_, nullptr, nullptr));
    }
  }
  EXPECT_TRUE(tk_.boxes().empty());
}

TEST_F(AppTest, EmptyTableGetsAllItsTags) {
  MakeGroupTable("7", 0);
  st_.flagx = "7";
  tk_.AnswerYesNo(true);
  CloseReports(1);
  EXPECT_TRUE(app::NEUINDEX1(st_, nullptr, nullptr));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], ExpectedReport("7", reports_[0][0][1]));
}

// The keys of TERMIN1 hold the date as year, month, day, while the tag
// stores the text with dtoc.
TEST_F(AppTest, TerminKeysUseTheEvaluatorNotTheStoredText) {
  const app::TableStructure* s = app::StructureOfGroup("5");
  MakeTable(At("TERMIN.DBF"), s->fields, 3, "DBFCDX", [](const FieldSpec& f, int rec) {
    if (f.name == "RUECKRUF")  // 31.01.2001, 01.02.2000, 15.12.1999: by day first these sort differently
      return Value::Date(rec == 1   ? JulianFromYmd(2001, 1, 31)
                         : rec == 2 ? JulianFromYmd(2000, 2, 1)
                                    : JulianFromYmd(1999, 12, 15));
    if (f.name == "TERMIN_VON") return Value::Char("X");
    if (f.name == "DRINGEND") return Value::Number(1, f.len, f.dec);
    return GeneratedValue(f, rec);
  });
  st_.flagx = "5";
  tk_.AnswerYesNo(true);
  CloseReports(1);
  EXPECT_TRUE(app::NEUINDEX1(st_, nullptr, nullptr));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0][0][3], "LOWER(TERMIN_VON) + dtoc(RUECKRUF) + str(DRINGEND)");
  EXPECT_EQ(reports_[0][0][6], "AB");
  // Descending by year, month, day: 2001, 2000, 1999.
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", At("TERMIN.DBF"), "", true, true));
  ORDSETFOCUS(OrderRef::Number(1));
  std::vector<uint32_t> order;
  for (DBGOTOP(); !DBEOF(); DBSKIP()) order.push_back(RECNO());
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
  DBCLOSEAREA();
}

// A build of a large table keeps the windows alive: it dispatches pending
// window messages while it reads the records and writes the keys, not only
// when a tag is done.
TEST_F(AppTest, IndexBuildDispatchesWindowMessagesAsItGoes) {
  MakeGroupTable("3", 2500);
  st_.flagx = "3";
  CloseReports(1);
  ASSERT_TRUE(app::NEU_IND(st_, 3, nullptr, nullptr));
  // Six tags, each reading 2500 records and writing up to 2500 keys: at
  // least two dispatches for each.
  EXPECT_GE(tk_.sys_refreshes(), 6 * 2 * 2);
}

TEST_F(AppTest, RefusedOpenKeepsTheOldIndex) {
  MakeGroupTable("9", 2);
  WriteFileBytes(At("FILTER.CDX"), "old index");
  // Another user holds the table.
  DBSELECTAREA(200);
  GetSettings().auto_open = false;
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", At("FILTER.DBF"), "HOLDER", true));
  GetSettings().auto_open = true;
  DBSELECTAREA(1);
  st_.flagx = "9";
  tk_.AnswerYesNo(false);  // no further attempt

  EXPECT_FALSE(app::NEU_IND(st_, 9, nullptr, nullptr));

  ASSERT_EQ(tk_.boxes().size(), 2u);
  EXPECT_EQ(U(tk_.boxes()[0].text), "Öffnen EXCLUSIVE  von " + platform::ToUpperAscii(At("FILTER.DBF")) +
                                        " zur Zeit nicht möglich! Noch einmal probieren?");
  EXPECT_EQ(U(tk_.boxes()[1].text), "Die Datei : FILTER.DBF konnte nicht geöffnet werden !\r\n"
                                    "Der Index wurde nicht aufgebaut !");
  EXPECT_EQ(Bytes(At("FILTER.CDX")), "old index");
  EXPECT_TRUE(st_.TERMARRAY.empty());
}

}  // namespace
}  // namespace dbs::test
