// What a replacement replaces is kept: the table's files before a
// structure adjustment or conversion go to a dated folder of SICHERUNG, one
// generation per table, and the restore puts the newest one back.
#include <gtest/gtest.h>

#include <ctime>

#include "app/kept_generation.h"
#include "app/restore.h"
#include "app/texts.h"
#include "tests/app/app_fixture.h"

namespace dbs::test {
namespace {

const std::string kPromptText = U(app::txt::kPrompt);

// The folder name of a generation of `base` at `seconds`, by the C library's
// own local time.
std::string Stamp(const std::string& base, int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  const std::tm tm = *std::localtime(&t);  // the test runs on one thread
  char buf[32];
  std::strftime(buf, sizeof buf, "_%Y%m%d_%H%M%S", &tm);
  return base + buf;
}

class KeptGenerationTest : public AppTest {
 protected:
  void Run(const std::string& group, bool convert) {
    st_.flagx = group;
    st_.nKomplett = 1;
    st_.lStrukt = true;
    st_.lKONVERT = convert;
    result_ = app::NEUINDEX1(st_, nullptr, nullptr);
  }
  // The generation folders of SICHERUNG, by name.
  std::vector<std::string> Folders() const {
    std::vector<std::string> names;
    platform::Env::Default()->ListDirectory(At("SICHERUNG"), &names);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Kept(const std::string& generation, const std::string& file) const {
    return Bytes(At("SICHERUNG/" + generation + "/" + file));
  }
  // Appends one record to `table` with `field` set to `text`.
  void AppendRecord(const std::string& table, const std::string& field, const std::string& text) {
    DBSELECTAREA(220);
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", At(table), "", false));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT(FIELDPOS(field), Value::Char(text));
    DBCLOSEAREA();
    DBSELECTAREA(1);
  }
  bool result_ = false;
};

// The story: NTX > CDX Konvert. run a second time copies the old
// KONVERT table over the live one. The live table, with what was changed
// since the first conversion, is kept and comes back with the restore.
TEST_F(KeptGenerationTest, SecondConversionKeepsTheLiveTableAndRestoreBringsItBack) {
  MakeAllOldTables(3);
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Run("1", true);
  ASSERT_TRUE(result_);
  const int64_t first = env_.WallClockSeconds();
  // Nothing was there to keep before the first conversion.
  EXPECT_TRUE(Folders().empty());

  AppendRecord("PRODUKT.DBF", "PRODUKT", "seit der Konvertierung erfasst");
  const std::string dbf = Bytes(At("PRODUKT.DBF")), fpt = Bytes(At("PRODUKT.FPT")), cdx = Bytes(At("PRODUKT.CDX"));
  env_.SetWallClock(first + 3600);
  tk_.ClearRecords();
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Run("1", true);
  ASSERT_TRUE(result_);
  const std::string gen = Stamp("PRODUKT", first + 3600);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                         "% Es werden : 3 CDX - Datensätze erzeugt ... | Datei : ",
                         "% Sicherung der Datei < PRODUKT.DBF > | Datei : PRODUKT.DBF",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < PRODUKT.DBF > \r\nwurde angepaßt !",
                         "ACHTUNG | Die Struktur und der Gruppen-Index wurden aufgebaut !"}));
  const ui::BoxRecord& keep = tk_.boxes()[2];
  EXPECT_EQ(keep.text_lines.front(), "Sicherung von PRODUKT.DBF => SICHERUNG");
  ASSERT_FALSE(keep.meter_positions.empty());
  EXPECT_EQ(keep.meter_positions.back(), keep.meter_totals.back());
  EXPECT_EQ(keep.meter_totals.back(), static_cast<double>(dbf.size() + fpt.size() + cdx.size()));
  // The conversion replaced the table; the kept generation holds it as it was.
  EXPECT_NE(Bytes(At("PRODUKT.DBF")), dbf);
  ASSERT_EQ(Folders(), std::vector<std::string>{gen});
  EXPECT_EQ(Kept(gen, "PRODUKT.DBF"), dbf);
  EXPECT_EQ(Kept(gen, "PRODUKT.FPT"), fpt);
  EXPECT_EQ(Kept(gen, "PRODUKT.CDX"), cdx);

  tk_.ClearRecords();
  tk_.AnswerYesNo(true);
  st_.flagx = "1";
  EXPECT_TRUE(app::RestoreKeptGeneration(st_));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? SICHERUNG zurückholen : PRODUKT.DBF | " + kPromptText,
                         "% Rückholung der Datei < PRODUKT.DBF > | Datei : PRODUKT.DBF",
                         "SICHERUNG | Die Datei < PRODUKT.DBF > wurde zurückgeholt aus der Sicherung < " + gen +
                             " >"}));
  EXPECT_EQ(Bytes(At("PRODUKT.DBF")), dbf);
  EXPECT_EQ(Bytes(At("PRODUKT.FPT")), fpt);
  EXPECT_EQ(Bytes(At("PRODUKT.CDX")), cdx);
  for (const char* gone : {"K_PROD.DBF", "K_PROD.FPT", "K_PROD.ERS", "A_PRODUKT.DBF", "PRODUKT.IAB"})
    EXPECT_FALSE(Exists(gone)) << gone;
  // The generation stays: the restore can be repeated.
  EXPECT_EQ(Folders(), std::vector<std::string>{gen});
  EXPECT_TRUE(FreeForOthers("PRODUKT.DBF"));
}

// One generation per table, the newest by its name; another table's
// generation is left alone.
TEST_F(KeptGenerationTest, OneGenerationPerTableNamedByTheMoment) {
  MakeGroupTable("9", 2);
  MakeGroupTable("12", 1);
  const int64_t t0 = env_.WallClockSeconds();
  for (const char* g : {"9", "12", "9", "9"}) {
    tk_.AnswerYesNo(true);
    CloseReports(1);
    Run(g, false);
    ASSERT_TRUE(result_) << g;
  }
  // Three adjustments of FILTER within one second: the later ones count on.
  std::vector<std::string> folders = Folders();
  EXPECT_EQ(folders, (std::vector<std::string>{Stamp("ETIKETT", t0), Stamp("FILTER", t0) + "_3"}));

  const std::string before = Bytes(At("FILTER.DBF"));
  env_.SetWallClock(t0 + 86400 + 61);
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Run("9", false);
  ASSERT_TRUE(result_);
  EXPECT_EQ(Folders(), (std::vector<std::string>{Stamp("ETIKETT", t0), Stamp("FILTER", t0 + 86400 + 61)}));
  EXPECT_EQ(Kept(Stamp("FILTER", t0 + 86400 + 61), "FILTER.DBF"), before);
  std::vector<app::KeptGeneration> gens = app::KeptGenerations(Dir(), "filter.dbf");
  ASSERT_EQ(gens.size(), 1u);
  // The files under the names they had beside the table.
  EXPECT_EQ(gens[0].files, (std::vector<std::string>{"FILTER.DBF", "FILTER.cdx"}));
}

// Which folders count as generations of a table, and which is the newest.
TEST_F(KeptGenerationTest, GenerationsAreFoundByNameOldestFirst) {
  for (const char* name : {"FAKTURA_20240305_140709", "FAKTURA_20240305_140709_2", "faktura_20231231_235959",
                           "FAKTURA_20240305_140709_10", "FAKTURA.NEU", "FAKTURA_2024", "FAKTURAX_20240305_140709",
                           "FAKTURA_20240305_1407099", "FAKTURA_20240305_140709_1", "FAKTURA_2024030x_140709",
                           "ANGEBOT_20250101_000000"})
    ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("SICHERUNG")).ok() &&
                platform::Env::Default()->MakeDirectory(At(std::string("SICHERUNG/") + name)).ok());
  WriteFileBytes(At("SICHERUNG/FAKTURA_20250101_000000"), "a file, not a folder");
  std::vector<std::string> names;
  for (const app::KeptGeneration& g : app::KeptGenerations(Dir(), "FAKTURA.DBF")) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"faktura_20231231_235959", "FAKTURA_20240305_140709",
                                             "FAKTURA_20240305_140709_2", "FAKTURA_20240305_140709_10"}));
  // The next one sorts after the newest, also when the clock was put back.
  EXPECT_EQ(app::NextGenerationName(Dir(), "FAKTURA.DBF", 2'000'000'000), Stamp("FAKTURA", 2'000'000'000));
  EXPECT_EQ(app::NextGenerationName(Dir(), "FAKTURA.DBF", 86400), "FAKTURA_20240305_140709_11");
  EXPECT_EQ(app::NextGenerationName(Dir(), "ANWENDER.DBF", 86400), Stamp("ANWENDER", 86400));
}

// Nothing is replaced without the kept generation: a copy that fails or is
// cancelled leaves the table, its index and the previous generation as they
// were, and no work table.
TEST_F(KeptGenerationTest, NoReplacementWithoutTheKeptGeneration) {
  MakeGroupTable("3", 4);
  WriteFileBytes(At("FAKTURA.CDX"), "old index");
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("SICHERUNG")).ok());
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("SICHERUNG/FAKTURA_20200101_120000")).ok());
  WriteFileBytes(At("SICHERUNG/FAKTURA_20200101_120000/FAKTURA.DBF"), "older generation");
  const std::string dbf = Bytes(At("FAKTURA.DBF")), fpt = Bytes(At("FAKTURA.FPT"));
  auto unchanged = [&](const std::string& when) {
    EXPECT_FALSE(result_) << when;
    EXPECT_EQ(Bytes(At("FAKTURA.DBF")), dbf) << when;
    EXPECT_EQ(Bytes(At("FAKTURA.FPT")), fpt) << when;
    EXPECT_EQ(Bytes(At("FAKTURA.CDX")), "old index") << when;
    EXPECT_FALSE(Exists("K_FAKT.DBF")) << when;
    EXPECT_FALSE(Exists("K_FAKT.FPT")) << when;
    EXPECT_EQ(Folders(), std::vector<std::string>{"FAKTURA_20200101_120000"}) << when;
    EXPECT_EQ(Kept("FAKTURA_20200101_120000", "FAKTURA.DBF"), "older generation") << when;
  };

  // The copy of the memo file fails (disk full).
  env_.FailAlwaysForName(platform::FaultOp::kWrite, "FAKTURA.FPT", platform::oserr::kDiskFull);
  tk_.AnswerYesNo(true);
  Run("3", false);
  env_.Clear();
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : FAKTURA.DBF | " + kPromptText,
                         "% Es werden : 4 CDX - Datensätze erzeugt ... | Datei : ",
                         "% Sicherung der Datei < FAKTURA.DBF > | Datei : FAKTURA.DBF",
                         "STRUKTUR-ANPASSUNG | Die Datei < FAKTURA.DBF > konnte nicht gesichert werden !\r\nEs wurde "
                         "nichts ersetzt, die Datei bleibt unverändert.\r\n( Kopieren von FAKTURA.fpt (Fehler 112) )",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < FAKTURA.DBF > \r\nkonnte nicht angepaßt "
                         "werden !"}));
  unchanged("failed copy");

  // Cancel in the box of the copy.
  tk_.ClearRecords();
  tk_.AnswerYesNo(true);
  tk_.CancelMeterAtRefresh(0);  // the structure step's copy runs to its end
  tk_.CancelMeterAtRefresh(1);
  Run("3", false);
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[3], "Struktur-Anpassung | Vorgang beendet !");
  unchanged("cancelled");
}

// The restore refuses what it cannot do, and changes nothing then.
TEST_F(KeptGenerationTest, RestoreWithoutACompleteGenerationChangesNothing) {
  MakeGroupTable("2", 2);
  const std::string dbf = Bytes(At("ZEKKART.DBF"));
  st_.flagx = "2";
  EXPECT_FALSE(app::RestoreKeptGeneration(st_));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "SICHERUNG | Für die Datei < ZEKKART.DBF > gibt es im Unterordner SICHERUNG keine "
                         "Sicherung !"}));

  // A generation of a table with memo fields that lacks its memo file.
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("SICHERUNG")).ok());
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("SICHERUNG/ZEKKART_20240101_080000")).ok());
  WriteFileBytes(At("SICHERUNG/ZEKKART_20240101_080000/ZEKKART.DBF"), "kept");
  tk_.ClearRecords();
  EXPECT_FALSE(app::RestoreKeptGeneration(st_));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"SICHERUNG | Die Sicherung < ZEKKART_20240101_080000 > ist "
                                               "unvollständig :\r\nDie Datei ZEKKART.FPT  fehlt !"}));

  // The user does not confirm.
  WriteFileBytes(At("SICHERUNG/ZEKKART_20240101_080000/ZEKKART.FPT"), "kept memos");
  tk_.ClearRecords();
  tk_.AnswerYesNo(false);
  EXPECT_FALSE(app::RestoreKeptGeneration(st_));
  EXPECT_EQ(Boxes().back(), "ACHTUNG | Der Vorgang wurde abgebrochen !");
  EXPECT_EQ(Bytes(At("ZEKKART.DBF")), dbf);
  EXPECT_FALSE(Exists("K_ZEKK.DBF"));
}

// A generation kept without an index (the table had none) gets its tags
// built anew after the restore.
TEST_F(KeptGenerationTest, RestoreBuildsTheTagsOfAGenerationWithoutIndex) {
  MakeGroupTable("12", 3);
  const std::string dbf = Bytes(At("ETIKETT.DBF"));
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Run("12", false);
  ASSERT_TRUE(result_);
  ASSERT_EQ(app::KeptGenerations(Dir(), "ETIKETT.DBF").back().files, std::vector<std::string>{"ETIKETT.DBF"});

  tk_.ClearRecords();
  tk_.AnswerYesNo(true);
  CloseReports(1);
  st_.flagx = "12";
  EXPECT_TRUE(app::RestoreKeptGeneration(st_));
  EXPECT_EQ(reports_.size(), 2u);
  EXPECT_EQ(Bytes(At("ETIKETT.DBF")).substr(32), dbf.substr(32));
  EXPECT_TRUE(Exists("ETIKETT.CDX"));
  EXPECT_FALSE(Exists("ETIKETT.IAB"));
}

// A process killed while it took a generation leaves a .NEU folder; the
// next start removes it and leaves the complete generation alone.
TEST_F(KeptGenerationTest, UnfinishedGenerationIsRemovedAtTheNextStart) {
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("SICHERUNG")).ok());
  for (const char* d : {"SICHERUNG/FAKTURA.NEU", "SICHERUNG/FAKTURA_20240101_080000"}) {
    ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At(d)).ok());
    WriteFileBytes(At(std::string(d) + "/FAKTURA.DBF"), d);
  }
  EXPECT_TRUE(app::RecoverReplacements(st_));
  EXPECT_TRUE(tk_.boxes().empty());
  EXPECT_EQ(Folders(), std::vector<std::string>{"FAKTURA_20240101_080000"});
}

}  // namespace
}  // namespace dbs::test
