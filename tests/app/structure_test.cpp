// Structure adjustment and conversion end to end: the structure step's
// boxes and copy, the replacement of the table by its work table, the tags
// built afterwards, and every way the step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/structure_step.h"
#include "app/texts.h"
#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "tests/app/app_fixture.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::test {
namespace {

// Runs app::NEUINDEX1 through the fixture's toolkit, which supplies scripted yes/no answers and
// meter cancellation and records the boxes shown. Each test then checks the result flag, the box
// texts in order, and the files left in the data directory and the KONVERT subfolder. Adjust and
// Convert differ only in lKONVERT. Adjustment works on the table in the data directory; conversion
// reads old-layout tables from KONVERT through DBFNTX. ReadAll closes all areas before reading, so
// call it only once the step's own areas are no longer needed.
const std::string kPromptText = U(app::txt::kPrompt);

// The list is taken by value, so the caller's list is untouched. Every field with that name is
// dropped, and an absent name returns the list unchanged.
std::vector<FieldSpec> Without(std::vector<FieldSpec> fields, const std::string& name) {
  fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const FieldSpec& f) { return f.name == name; }),
               fields.end());
  return fields;
}

// Each field whose name matches `with` is overwritten in place. If no name matches, the list comes
// back unchanged and nothing is appended.
std::vector<FieldSpec> Replaced(std::vector<FieldSpec> fields, const FieldSpec& with) {
  for (FieldSpec& f : fields)
    if (f.name == with.name) f = with;
  return fields;
}

// All records of `path` (opened with `driver`), each field as value text by name.
std::vector<std::map<std::string, Value>> ReadAll(const std::string& path, const std::string& driver,
                                                  std::vector<bool>* deleted = nullptr) {
  std::vector<std::map<std::string, Value>> out;
  DBCLOSEALL();  // the tag builder leaves its table open exclusively
  // The selected area is saved here and restored before returning, so the caller's current area is
  // the same afterwards whether or not the open worked.
  int saved = SELECT();
  DBSELECTAREA(240);
  // auto_open is switched off only around this one open and is turned back on right after it, even
  // when the open fails.
  GetSettings().auto_open = false;
  bool ok = DBUSEAREA(false, driver, path, "", true, true);
  GetSettings().auto_open = true;
  EXPECT_TRUE(ok) << path;
  if (ok) {
    // The loop walks from record 1 to EOF, so rows come in record number order. Deleted records
    // are included, which lets callers compare deletion marks by position.
    for (DBGOTO(Value::Integer(1)); !DBEOF(); DBSKIP()) {
      std::map<std::string, Value> rec;
      // Values are keyed by field name rather than position, so tables with different structures
      // can be compared field by field.
      for (int i = 1; i <= FCOUNT(); ++i) rec[FIELDNAME(i)] = FIELDGET(i);
      out.push_back(rec);
      // When `deleted` is given, entry i holds the mark of row i of the result.
      if (deleted) deleted->push_back(DELETED());
    }
    // The area is closed only when the open worked. On failure the result is empty and the EXPECT
    // above has already reported the path.
    DBCLOSEAREA();
  }
  DBSELECTAREA(saved);
  return out;
}

// Each entry is the name plus either "dir" or the file size. As a set, listings compare regardless
// of directory order, though equal sizes do not prove equal contents.
std::set<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  platform::Env::Default()->ListDirectory(dir, &names);
  std::set<std::string> out;
  for (const std::string& n : names) {
    std::string p = platform::JoinPath(dir, n);
    out.insert(n + ":" + (std::filesystem::is_directory(p) ? "dir" : std::to_string(FileSize(p))));
  }
  return out;
}

class StructureTest : public AppTest {
 protected:
  // Sets the group, asks for a structure step without conversion, and stores the step's boolean
  // result for the test to check.
  void Adjust(const std::string& group) {
    st_.flagx = group;
    st_.lStrukt = true;
    st_.lKONVERT = false;
    result_ = app::NEUINDEX1(st_, nullptr, nullptr);
  }
  void Convert(const std::string& group) {
    st_.flagx = group;
    st_.lStrukt = true;
    st_.lKONVERT = true;
    result_ = app::NEUINDEX1(st_, nullptr, nullptr);
  }
  bool result_ = false;
};

TEST_F(StructureTest, AdjustmentCopiesEveryRecordByFieldName) {
  const app::TableStructure* s = app::StructureOfGroup("1");
  // An older structure: KURZBEZ missing, an extra field, PRODUKT wider.
  std::vector<FieldSpec> old = Without(s->fields, "KURZBEZ");
  old.push_back({"ALTFELD", "C", 5, 0});
  old = Replaced(old, {"PRODUKT", "C", 80, 0});
  // Each PRODUKT value is 70 'p' plus the record number, for example 71 characters for record 1.
  // That is longer than the new field, so the copy must cut it to 60 characters, as checked below.
  MakeTable(At("PRODUKT.DBF"), old, 5, "DBFCDX", [](const FieldSpec& f, int rec) {
    if (f.name == "PRODUKT") return Value::Char(std::string(70, 'p') + std::to_string(rec));
    return GeneratedValue(f, rec);
  });
  // Record 2 is marked deleted.
  DBSELECTAREA(230);
  ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", At("PRODUKT.DBF"), "", false));
  DBGOTO(Value::Integer(2));
  DBDELETE();
  DBCLOSEAREA();
  DBSELECTAREA(1);
  // The source is read by the same helper, so before and after rows line up by record number.
  auto before = ReadAll(At("PRODUKT.DBF"), "DBFCDX");
  tk_.AnswerYesNo(true);
  CloseReports(1);

  Adjust("1");

  EXPECT_TRUE(result_);
  EXPECT_TRUE(st_.lStrukt);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                         "% Es werden : 5 CDX - Datensätze erzeugt ... | Datei : ",
                         "% Sicherung der Datei < PRODUKT.DBF > | Datei : PRODUKT.DBF",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < PRODUKT.DBF > \r\nwurde angepaßt !",
                         "ACHTUNG | Die Struktur und der Gruppen-Index wurden aufgebaut !"}));
  // The second box is the progress meter: one total of 5, then one position per copied record, 1
  // to 5.
  const ui::BoxRecord& meter = tk_.boxes()[1];
  EXPECT_EQ(meter.meter_totals, (std::vector<double>{5}));
  EXPECT_EQ(meter.meter_positions, (std::vector<double>{1, 2, 3, 4, 5}));
  ASSERT_EQ(meter.text_lines.size(), 6u);
  EXPECT_EQ(meter.text_lines[0], "Datei : ");
  EXPECT_EQ(meter.text_lines[5], "Anpassung PRODUKT.DBF => 5");
  EXPECT_GE(tk_.sys_refreshes(), 5);
  EXPECT_EQ(reports_.size(), 1u);

  std::vector<bool> deleted;
  auto after = ReadAll(At("PRODUKT.DBF"), "DBFCDX", &deleted);
  ASSERT_EQ(after.size(), 5u);
  // Same records, same numbers, and the record the user deleted stays deleted.
  EXPECT_EQ(deleted, (std::vector<bool>{false, true, false, false, false}));
  for (size_t r = 0; r < 5; ++r) {
    SCOPED_TRACE(r + 1);
    EXPECT_EQ(after[r].size(), s->fields.size());
    for (const FieldSpec& f : s->fields) {
      if (f.name == "KURZBEZ") {
        // KURZBEZ does not exist in the old table, so every record gets the field blank at its
        // full width of 50.
        EXPECT_EQ(after[r][f.name], Value::Char(std::string(50, ' ')));
      } else if (f.name == "PRODUKT") {
        EXPECT_EQ(after[r][f.name].str(), before[r][f.name].str().substr(0, 60));
      } else {
        EXPECT_EQ(after[r][f.name], before[r][f.name]) << f.name;
      }
    }
    EXPECT_EQ(after[r].count("ALTFELD"), 0u);
  }
  // Only the table, its memo file and its new index remain.
  for (const char* gone : {"K_PROD.DBF", "K_PROD.FPT", "K_PROD.ERS", "A_PRODUKT.DBF", "A_PRODUKT.FPT",
                           "A_PRODUKT.CDX"})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_TRUE(Exists("PRODUKT.FPT"));
  EXPECT_TRUE(Exists("PRODUKT.CDX"));
}

TEST_F(StructureTest, MissingTableAnsweredYesIsCreatedEmpty) {
  // Two yes answers: the first for the start prompt, the second for the question whether the
  // missing table should be created.
  tk_.AnswerYesNo({true, true});
  CloseReports(1);
  Adjust("9");
  EXPECT_TRUE(result_);
  std::string path = Shown("FILTER.DBF");
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : FILTER.DBF | " + kPromptText,
                         "? Fehler | Die Datei : \r\n" + path + "\r\nfehlt, soll die Datei neu erzeugt werden ?",
                         "% Sicherung der Datei < FILTER.DBF > | Datei : FILTER.DBF",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < FILTER.DBF > \r\nwurde angepaßt !",
                         "ACHTUNG | Die Struktur und der Gruppen-Index wurden aufgebaut !"}));
  EXPECT_TRUE(ReadAll(At("FILTER.DBF"), "DBFCDX").empty());
  EXPECT_TRUE(Exists("FILTER.CDX"));
  EXPECT_FALSE(Exists("K_FILTER.DBF"));
}

// Group 14 builds no tags, so the last box omits the group index and no CDX file appears.
TEST_F(StructureTest, MissingTableOfAGroupWithoutTags) {
  tk_.AnswerYesNo({true, true});
  Adjust("14");
  EXPECT_TRUE(result_);
  EXPECT_EQ(Boxes().back(), "ACHTUNG | Die Struktur wurde aufgebaut !");
  EXPECT_EQ(Boxes().size(), 5u);
  EXPECT_TRUE(Exists("USER.DBF"));
  EXPECT_FALSE(Exists("USER.CDX"));
}

TEST_F(StructureTest, MissingTableAnsweredNo) {
  // The second answer refuses to create the table, so the step aborts, resets lStrukt, and creates
  // neither the table nor a work table.
  tk_.AnswerYesNo({true, false});
  Adjust("9");
  EXPECT_FALSE(result_);
  EXPECT_FALSE(st_.lStrukt);
  std::vector<std::string> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[2], "ACHTUNG | Der Vorgang wurde abgebrochen !");
  EXPECT_EQ(boxes[3], "STRUKTUR-ANPASSUNG | Die Struktur der Datei < FILTER.DBF > \r\nkonnte nicht angepaßt werden !");
  EXPECT_FALSE(Exists("FILTER.DBF"));
  EXPECT_FALSE(Exists("K_FILTER.DBF"));
}

TEST_F(StructureTest, ConversionWithMissingSourcesListsThemAllAndChangesNothing) {
  // All old tables are built empty, then three sources are deleted. The error box lists every
  // missing file in one message, in this order.
  MakeAllOldTables(0);
  for (const char* f : {"ZEKKART.DBT", "ETIKETT.DBF", "SYSINFO.DBF"})
    ASSERT_TRUE(platform::Env::Default()->Delete(Konvert(f)).ok()) << f;
  MakeGroupTable("2", 2);
  // Both directories are listed before and after, to show that the refused conversion wrote,
  // renamed and deleted nothing in either place.
  auto dir_before = Listing(Dir());
  auto konvert_before = Listing(Konvert(""));
  tk_.AnswerYesNo(true);

  Convert("2");

  EXPECT_FALSE(result_);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : ZEKKART.DBF | " + kPromptText,
                         "FEHLER | Die Dateien : \r\nZEKKART.DBT\r\nETIKETT.DBF\r\nSYSINFO.DBF\r\n\r\n"
                         "im Unterordner  \\KONVERT  fehlen !",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < ZEKKART.DBF > \r\nkonnte nicht angepaßt werden !"}));
  EXPECT_EQ(Listing(Dir()), dir_before);
  EXPECT_EQ(Listing(Konvert("")), konvert_before);
}

TEST_F(StructureTest, FullConversionMovesMemosIntoTheNewLayout) {
  // Group 3 gets 60 records and the other groups empty tables. Conversion needs the whole set of
  // KONVERT sources, as the previous test shows.
  for (const app::TableStructure& s : app::TableStructures()) MakeOldTable(s.group, s.group == "3" ? 60 : 0);
  // Invoices deleted in the old layout stay deleted in the new one.
  const std::set<int> deleted_recnos = {1, 17, 60};
  DBSELECTAREA(230);
  ASSERT_TRUE(DBUSEAREA(false, "DBFNTX", Konvert("FAKTURA.DBF"), "", false));
  for (int r : deleted_recnos) {
    DBGOTO(Value::Integer(r));
    DBDELETE();
  }
  DBCLOSEAREA();
  DBSELECTAREA(1);
  // Old-layout files in the data directory stay where they are.
  WriteFileBytes(At("FAKTURA.NTX"), "old ntx");
  WriteFileBytes(At("FAKTURA.DBT"), "old dbt");
  // The KONVERT source bytes are kept to show that conversion reads the sources and never rewrites
  // them.
  std::string konvert_dbf = Bytes(Konvert("FAKTURA.DBF"));
  std::string konvert_dbt = Bytes(Konvert("FAKTURA.DBT"));
  auto source = ReadAll(Konvert("FAKTURA.DBF"), "DBFNTX");
  tk_.AnswerYesNo(true);
  CloseReports(1);

  Convert("3");

  EXPECT_TRUE(result_);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : FAKTURA.DBF | " + kPromptText,
                         "% Es werden : 60 CDX - Datensätze erzeugt ... | Datei : ",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < FAKTURA.DBF > \r\nwurde angepaßt !",
                         "ACHTUNG | Die Struktur und der Gruppen-Index wurden aufgebaut !"}));
  // Nothing is left open, and the new index passes the structural check.
  EXPECT_TRUE(FreeForOthers("FAKTURA.DBF"));
  ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", At("FAKTURA.DBF"), "", false));
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  ASSERT_NE(area, nullptr);
  ASSERT_FALSE(area->bags().empty());
  cdx::RecordKeys rk = area->RecordKeySource();
  cdx::VerifyOptions vo;
  // fresh_build tells the verifier that the bag was just built. Six tag summaries are expected for
  // this table's index.
  vo.fresh_build = true;
  std::vector<cdx::TagSummary> sums;
  auto findings = cdx::VerifyBag(*area->bags()[0].bag, &rk, vo, &sums);
  for (const auto& f : findings) ADD_FAILURE() << cdx::FormatFinding(f);
  for (const auto& f : PredecessorReaderFindings(*area->bags()[0].bag)) ADD_FAILURE() << cdx::FormatFinding(f);
  EXPECT_EQ(sums.size(), 6u);
  DBCLOSEALL();
  // Every value, memos included, equals the DBT source, and every record
  // keeps its number and its deletion mark.
  std::vector<bool> deleted;
  auto converted = ReadAll(At("FAKTURA.DBF"), "DBFCDX", &deleted);
  ASSERT_EQ(converted.size(), source.size());
  for (size_t r = 0; r < deleted.size(); ++r)
    EXPECT_EQ(deleted[r], deleted_recnos.count(static_cast<int>(r) + 1) == 1) << "record " << r + 1;
  int memos = 0;
  for (size_t r = 0; r < source.size(); ++r) {
    for (const auto& [name, v] : source[r]) {
      EXPECT_EQ(converted[r][name], v) << name << " in record " << r + 1;
      // Counts TEXT fields that carry real memo text, so the equality checks above cannot pass on
      // empty memos alone.
      if (name.rfind("TEXT", 0) == 0 && v.IsChar() && v.str().find("Memo") == 0) ++memos;
    }
  }
  EXPECT_GT(memos, 0);
  EXPECT_TRUE(Exists("FAKTURA.FPT"));
  EXPECT_EQ(Bytes(At("FAKTURA.NTX")), "old ntx");
  EXPECT_EQ(Bytes(At("FAKTURA.DBT")), "old dbt");
  EXPECT_EQ(Bytes(Konvert("FAKTURA.DBF")), konvert_dbf);
  EXPECT_EQ(Bytes(Konvert("FAKTURA.DBT")), konvert_dbt);
}

TEST_F(StructureTest, CancelInTheProgressBoxLeavesTheTableAsItWas) {
  MakeGroupTable("1", 5);
  WriteFileBytes(At("PRODUKT.CDX"), "old index");
  std::string dbf = Bytes(At("PRODUKT.DBF"));
  std::string fpt = Bytes(At("PRODUKT.FPT"));
  tk_.AnswerYesNo(true);
  // The meter is cancelled at its third refresh, in the middle of the five-record copy.
  tk_.CancelMeterAtRefresh(3);

  Adjust("1");

  EXPECT_FALSE(result_);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                         "% Es werden : 5 CDX - Datensätze erzeugt ... | Datei : ",
                         "Struktur-Anpassung | Vorgang beendet !",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < PRODUKT.DBF > \r\nkonnte nicht angepaßt werden !"}));
  EXPECT_TRUE(tk_.boxes()[1].cancelled);
  // After the cancel, the table, its memo file and the old CDX are byte for byte as before the
  // step.
  EXPECT_EQ(Bytes(At("PRODUKT.DBF")), dbf);
  EXPECT_EQ(Bytes(At("PRODUKT.FPT")), fpt);
  EXPECT_EQ(Bytes(At("PRODUKT.CDX")), "old index");
  // The cancelled copy leaves no work table behind.
  EXPECT_FALSE(Exists("K_PROD.DBF"));
  EXPECT_FALSE(Exists("K_PROD.FPT"));
  // The copy's error callback is gone again.
  EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
}

TEST_F(StructureTest, NumberThatNoLongerFitsIsACopyError) {
  const app::TableStructure* s = app::StructureOfGroup("1");
  // The old LEISTNR is N 5, and record 3 holds 12345, a number the new structure cannot take. The
  // copy therefore stops there with a copy error naming record 3.
  MakeTable(At("PRODUKT.DBF"), Replaced(s->fields, {"LEISTNR", "N", 5, 0}), 4, "DBFCDX",
            [](const FieldSpec& f, int rec) {
              if (f.name == "LEISTNR") return Value::Number(rec == 3 ? 12345 : rec, 5, 0);
              return GeneratedValue(f, rec);
            });
  std::string dbf = Bytes(At("PRODUKT.DBF"));
  tk_.AnswerYesNo(true);

  Adjust("1");

  EXPECT_FALSE(result_);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "? INDEX / STRUKTUR - Aufbau : PRODUKT.DBF | " + kPromptText,
                         "% Es werden : 4 CDX - Datensätze erzeugt ... | Datei : ",
                         "Kopieren ! | Kopier-Fehler im Datensatz : 3\r\nDatei : PRODUKT.DBF",
                         "STRUKTUR-ANPASSUNG | Die Struktur der Datei < PRODUKT.DBF > \r\nkonnte nicht angepaßt werden !"}));
  EXPECT_FALSE(tk_.boxes()[1].cancelled);
  // The copy error is reported in its own box, not through the error dialog handler.
  EXPECT_TRUE(tk_.error_dialogs().empty());
  EXPECT_EQ(Bytes(At("PRODUKT.DBF")), dbf);
  // The failed step leaves the work table K_PROD behind with three records, while PRODUKT.DBF
  // keeps its original bytes.
  EXPECT_EQ(ReadAll(At("K_PROD.DBF"), "DBFCDX").size(), 3u);
  EXPECT_EQ(GetErrorHandler(), ErrorDialogHandler());
}

TEST_F(StructureTest, FieldOfAnotherTypeFailsAtTheFirstRecord) {
  const app::TableStructure* s = app::StructureOfGroup("9");
  // NUMMER is made numeric here while the group structure has another type, so copying fails on
  // record 1.
  MakeTable(At("FILTER.DBF"), Replaced(s->fields, {"NUMMER", "N", 4, 0}), 3);
  tk_.AnswerYesNo(true);
  Adjust("9");
  EXPECT_FALSE(result_);
  ASSERT_GE(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2], "Kopieren ! | Kopier-Fehler im Datensatz : 1\r\nDatei : FILTER.DBF");
}

TEST_F(StructureTest, FieldWithAHyphenInItsNameIsCopied) {
  const app::TableStructure* s = app::StructureOfGroup("13");
  MakeTable(At("STATIST.DBF"), s->fields, 4, "DBFCDX", [](const FieldSpec& f, int rec) {
    // LIZ-GRUPPE gets 10 plus the record number, so records 1 to 4 must read back 11 to 14.
    if (f.name == "LIZ-GRUPPE") return Value::Number(10 + rec, f.len, f.dec);
    return GeneratedValue(f, rec);
  });
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Adjust("13");
  EXPECT_TRUE(result_);
  auto after = ReadAll(At("STATIST.DBF"), "DBFCDX");
  ASSERT_EQ(after.size(), 4u);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(after[r]["LIZ-GRUPPE"].number(), 11 + r);
}

// Text moves between character and memo fields in both directions: a
// memo text is cut to a character field's width.
TEST_F(StructureTest, TextMovesBetweenCharacterAndMemoFields) {
  const app::TableStructure* s = app::StructureOfGroup("1");
  // In the old layout TEXT1 is character 100 wide and KURZBEZ is memo. The conversion has to move
  // text both ways between character and memo fields.
  std::vector<FieldSpec> old = Replaced(Replaced(s->fields, {"TEXT1", "C", 100, 0}), {"KURZBEZ", "M", 10, 0});
  // The KONVERT folder is created here because group 1 is written directly into it, not through
  // MakeOldTable.
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(Konvert("")).ok());
  for (const app::TableStructure& t : app::TableStructures()) {
    if (t.group == "1")
      MakeTable(Konvert("PRODUKT.DBF"), old, 3, "DBFNTX", [](const FieldSpec& f, int rec) {
        if (f.name == "KURZBEZ") return Value::Char(std::string(70, 'k') + std::to_string(rec));
        if (f.name == "TEXT1") return Value::Char("kurz " + std::to_string(rec));
        return GeneratedValue(f, rec);
      });
    else
      MakeOldTable(t.group, 0);
  }
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Convert("1");
  EXPECT_TRUE(result_);
  auto after = ReadAll(At("PRODUKT.DBF"), "DBFCDX");
  ASSERT_EQ(after.size(), 3u);
  // Record 2's memo holds 70 'k' plus "2"; the character field keeps only the first 50 characters.
  EXPECT_EQ(after[1]["KURZBEZ"].str(), std::string(50, 'k'));
  // A character field's value is its whole width, blanks included.
  EXPECT_EQ(after[1]["TEXT1"].str(), "kurz 2" + std::string(94, ' '));
}

TEST_F(StructureTest, GroupTenAlsoReplacesTheBackupCopy) {
  MakeGroupTable("10", 2);
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("BACKUP")).ok());
  // For group 10, BACKUP/K_ZEKTR.DBF must replace BACKUP/S_ZEKTR.DBF and leave no A_S_ copy
  // behind.
  WriteFileBytes(At("BACKUP/S_ZEKTR.DBF"), "old backup");
  WriteFileBytes(At("BACKUP/K_ZEKTR.DBF"), "new backup");
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Adjust("10");
  EXPECT_TRUE(result_);
  EXPECT_EQ(Bytes(At("BACKUP/S_ZEKTR.DBF")), "new backup");
  EXPECT_FALSE(FileExists(At("BACKUP/K_ZEKTR.DBF")));
  EXPECT_FALSE(FileExists(At("BACKUP/A_S_ZEKTR.DBF")));
}

TEST_F(StructureTest, GroupTenKeepsTheBackupCopyWithoutANewOne) {
  MakeGroupTable("10", 1);
  ASSERT_TRUE(platform::Env::Default()->MakeDirectory(At("BACKUP")).ok());
  // With no K_ZEKTR.DBF in BACKUP, the existing S_ZEKTR.DBF keeps its bytes and the step still
  // succeeds.
  WriteFileBytes(At("BACKUP/S_ZEKTR.DBF"), "old backup");
  tk_.AnswerYesNo(true);
  CloseReports(1);
  Adjust("10");
  EXPECT_TRUE(result_);
  EXPECT_EQ(Bytes(At("BACKUP/S_ZEKTR.DBF")), "old backup");
}

}  // namespace
}  // namespace dbs::test
