// Pictures of the desktop program's windows for looking at them: the main
// dialog from its template with the table list, field list, meter, mode
// selector and button bar; the tag report; the help list; a record browse
// over a million rows; the progress box; the error dialog. Written as PNG
// files to the build folder's tests/gui/screenshots.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QtTest>

#include "tests/gui/gui_test_util.h"
#include "ui/main_window.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/toolkit.h"
#ifdef DBS_HAVE_APP
#include "app/program_state.h"
#endif

using namespace dbs;
using dbs::test::W;
using dbs::test::WhenModal;

namespace {

// DBS_SCREENSHOT_DIR is a string literal given at build time; every picture is written here as its
// name plus .png.
const QString kDir = QStringLiteral(DBS_SCREENSHOT_DIR);

// With the application built, every row of app::TableListRows with its four strings; otherwise a
// single sample row in the same four-column shape.
ui::Rows TableList() {
  ui::Rows rows;
#ifdef DBS_HAVE_APP
  for (const app::TableListRow& r : app::TableListRows())
    rows.push_back({Value::Char(r[0]), Value::Char(r[1]), Value::Char(r[2]), Value::Char(r[3])});
#else
  rows.push_back({Value::Char("1)  PRODUKT.DBF "), Value::Char("  PRODUKTE-DATEI"), Value::Char("MEMO"),
                  Value::Char("")});
#endif
  return rows;
}


// Saves what `w` shows and returns the picture.
QImage Save(QWidget* w, const QString& name) {
  // mkpath creates the folder and its parents and also succeeds when they exist, so any test may
  // be the first to save.
  QDir().mkpath(kDir);
  // The result of save is not checked; callers check the returned image instead, which stays valid
  // even when the file could not be written.
  QImage image = w->grab().toImage();
  image.save(kDir + "/" + name + ".png");
  return image;
}

// Shows `dialog`, takes its picture once it is up, and closes it.
QImage Shoot(ui::Dialog& dialog, const QString& name, std::function<void()> on_start = nullptr) {
  QImage image;
  // The cast holds only because initTestCase installs the Qt toolkit, so every dialog made here is
  // a QtDialog.
  auto* qd = static_cast<ui::qt::QtDialog&>(dialog).widget();
  // Activate returns only after End; singleShot(0) defers the grab until the modal loop is
  // processing events, so the dialog is shown and laid out, and image, captured by reference, is
  // set before it is returned.
  dialog.Activate([&] {
    if (on_start) on_start();
    QTimer::singleShot(0, qd, [&] {
      image = Save(qd, name);
      dialog.End();
    });
  });
  return image;
}

// Samples every second pixel in each direction; any area of the colour at least 2 x 2 pixels
// always contains one sampled pixel, while a line one pixel thin can be missed.
bool HasColour(const QImage& image, const QColor& c) {
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (image.pixelColor(x, y) == c) return true;
  return false;
}

}  // namespace

// Each slot builds one dialog, shows it once and saves its picture; the checks only ask that a
// picture was taken, plus colours or a size where stated.
class ScreensTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ui::qt::QtToolkit> toolkit_;
  // Makes toolkit_ the one used by calls that are not handed a toolkit, such as MSGMETER and
  // SYSREFRESH in progressBox.
  std::unique_ptr<ui::ScopedToolkit> scope_;

 private slots:
  void initTestCase() {
    toolkit_ = std::make_unique<ui::qt::QtToolkit>();
    scope_ = std::make_unique<ui::ScopedToolkit>(toolkit_.get());
  }
  void cleanupTestCase() {
    // The scope goes first so it never refers to a toolkit already destroyed.
    scope_.reset();
    toolkit_.reset();
  }

  void mainDialog() {
    ui::Rows tables = TableList();
    ui::Rows fields;
    // Four parallel arrays, read together by the same index, give each of the twelve rows its
    // name, type, length and decimals.
    const char* names[] = {"ARCHIV_NR", "SCHULNAME1", "SCHULNAME2", "STRASSESCH", "PLZSCHULE", "ORTSCHULE",
                           "TELEFONSCH", "RUECKRUF", "SCHUELER", "VK_PREIS", "VERFOLGUNG", "NOTIZ"};
    const char* types[] = {"C", "C", "C", "C", "C", "C", "C", "D", "N", "N", "L", "M"};
    int lens[] = {5, 32, 32, 30, 5, 30, 20, 8, 5, 8, 1, 10};
    int decs[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0};
    for (int i = 0; i < 12; ++i) {
      // The length is right-aligned in three places after five blanks: 5 becomes five blanks, two
      // blanks and "5"; 32 becomes six blanks and "32"; both are eight characters.
      std::string len = std::to_string(lens[i]);
      fields.push_back({Value::Char(names[i]), Value::Char(types[i]),
                        Value::Char("     " + std::string(3 - len.size(), ' ') + len),
                        Value::Char("      " + std::to_string(decs[i]))});
    }
    double percent = 40;
    int mode = 1;
    ui::MainDialogBindings b;
    b.table_rows = &tables;
    b.field_rows = &fields;
    b.get_mode = [&] { return mode; };
    b.set_mode = [&](int v) { mode = v; };
    b.get_percent = [&] { return percent; };
    ui::MainDialog main(*toolkit_, b);
    QImage image;
    auto* qd = static_cast<ui::qt::QtDialog&>(main.dialog()).widget();
    main.Run([&] {
      // Moving to row 18 and focusing the list puts a current cell in the picture, which the check
      // for the colour 0, 0, 128 relies on.
      main.table_list().GoToRow(18);
      main.table_list().SetFocus();
      // As it looks on a screen large enough for its template.
      qd->resize(static_cast<ui::qt::QtDialog&>(main.dialog()).design_size());
      QTimer::singleShot(0, qd, [&] {
        image = Save(qd, "main_dialog");
        // Close ends Run, which returns only after the picture is saved.
        main.Close();
      });
    });
    QVERIFY(!image.isNull());
    QVERIFY(HasColour(image, QColor(0, 128, 0)));    // column 1 of both lists
    QVERIFY(HasColour(image, QColor(128, 0, 0)));    // MEMO
    QVERIFY(HasColour(image, QColor(0, 0, 128)));    // INDEX, and the current cell
  }

  void tagReport() {
    ui::DialogSpec spec;
    spec.rect = ui::Rect::TextSpan(2, 2, 20, 105);
    spec.caption = "Informationen und Strukturaufbau der FOXPRO-CDX-Indexdateien";
    auto dialog = toolkit_->NewDialog(spec);
    ui::Rows rows;
    const char* tags[][3] = {{"FAKT1", "UPPER(archiv_nr) + DESCEND(STR(jahrgang)) ", "UNIQUE"},
                             {"FAKT2", "UPPER(archiv_nr) + DESCEND(STR(jahrgang)) ", " "},
                             {"FAKT3", "STR(jahrgang) + rechng_nr + archiv_nr", "UNIQUE"},
                             {"FAKT4", "STR(jahrgang) + rechng_nr + archiv_nr", " "},
                             {"FAKT5", "STR(jahrgang) + retzrest + monat + raten_typ", " "},
                             {"FAKT6", "archiv_nr + rate_zuord + raten_typ", " "}};
    // Seven cells per row in the column order below; rows 3 and 4 (i 2 and 3) are marked AB, the
    // others AUF.
    for (int i = 0; i < 6; ++i)
      rows.push_back({Value::Char(std::to_string(i + 1)), Value::Char("FAKTURA"), Value::Char(tags[i][0]),
                      Value::Char(tags[i][1]), Value::Char(tags[i][2]), Value::Char(""),
                      Value::Char(i == 2 || i == 3 ? "AB" : "AUF")});
    ui::ArrayBrowseSpec b;
    b.rect = ui::Rect::TextAt(0.5, 0.5, 400, 100);
    b.rows = &rows;
    b.horizontal_scroll = true;  // as the program's report: its columns are wider than the browse
    // One column per row cell; their widths add up to 782, about twice the browse's 400.
    b.columns = {{"Order", 40, {}},     {"Prim.-Index", 70, {}}, {"Sec.-Index", 70, {}}, {"Ausdruck", 300, {}},
                 {"Gleich", 52, {}},    {"Bedingung", 190, {}},  {"Auf / Ab", 60, {}}};
    dialog->AddArrayBrowse(b);
    // Shoot ends the dialog from its timer, so this button is shown but never pressed.
    dialog->AddPushButton({ui::Rect::TextAt(6.3, 25, 80, 18), "&Ende", [&] { dialog->End(); }, false});
    QVERIFY(!Shoot(*dialog, "tag_report").isNull());
  }

  void helpList() {
    std::vector<std::string> lines = {" ", "Das Programm SERVICE verarbeitet NTX und CDX - Dateien. ",
                                      "Ein Aufruf mit dem Parameter < Auto > führt im Hintergrund einen kompletten",
                                      "Index-Aufbau durch.",
                                      "Die Auswahl NTX => CDX wird gewählt, wenn die alten DBT-Dateien ",
                                      "noch nicht konvertiert wurden. Die dazugehörenden CDX-Indexdateien "};
    for (std::string& l : lines) l = W(l);
    int selection = 1;
    ui::DialogSpec spec;
    spec.rect = ui::Rect::TextSpan(20, 20, 55, 110);
    spec.caption = "Hilfe zum SERVICE-Programm";
    spec.font = ui::FontSpec{"", -20};
    spec.resizable = true;
    auto dialog = toolkit_->NewDialog(spec);
    // The list keeps pointers to lines and selection, so both must outlive the dialog; they are
    // locals that live until Shoot returns.
    ui::ListBox* list = dialog->AddListBox({ui::Rect::Pixels(4, 3, 100, 100), &lines, &selection, {}});
    ui::PushButton* ok = dialog->AddPushButton({ui::Rect::Pixels(78, 176, 36, 13), "&Ende", [&] { dialog->End(); }, true});
    // The list keeps its corner at 4, 3 and grows with the dialog: at 400 x 300 it becomes 383 x
    // 231.
    dialog->OnResize([&](int w, int h) {
      list->Move(ui::Rect::Pixels(4, 3, w - 17, h - 69));
      ok->Move(ui::Rect::Pixels(h - 57, w - 84, 72, 30));
    });
    QVERIFY(!Shoot(*dialog, "help_list").isNull());
  }

  void recordBrowse() {
    ui::RecordSource src;
    // pos is the cursor in a virtual table of n rows: line builds the current row from pos alone,
    // so no row is stored.
    int64_t pos = 0;
    const int64_t n = 1000000;
    src.headers = {"ARCHIV_NR", "SCHULNAME1", "PLZSCHULE", "ORTSCHULE", "RUECKRUF", "SCHUELER"};
    src.line = [&] {
      char nr[32];
      // Seven digits with leading zeros: pos 0 gives 0000001 and the last pos, 999999, gives
      // 1000000.
      std::snprintf(nr, sizeof nr, "%07lld", static_cast<long long>(pos + 1));
      return std::vector<std::string>{nr, W(pos % 2 ? "Grundschule Am Mühlbach" : "Städtisches Gymnasium Süd"),
                                      std::to_string(10000 + pos % 89999), W(pos % 3 ? "München" : "Köln"),
                                      "23.12.2007", std::to_string(100 + pos % 900)};
    };
    src.go_top = [&] { pos = 0; };
    src.go_bottom = [&] { pos = n - 1; };
    // The move stops at the first or last row and returns how far it really went: at 999998,
    // skip(5) goes to 999999 and returns 1; at 0, skip(-3) returns 0.
    src.skip = [&](int64_t k) {
      int64_t to = std::clamp<int64_t>(pos + k, 0, n - 1);
      int64_t moved = to - pos;
      pos = to;
      return moved;
    };
    src.row_count = [&] { return n; };
    ui::DialogSpec spec;
    spec.rect = ui::Rect::TextSpan(2, 2, 46, 125);
    spec.caption = "Browse =>    Datei : ZEKKART      Index => UPPER(schulname1 + telefonsch)";
    spec.centred = false;
    auto dialog = toolkit_->NewDialog(spec);
    dialog->AddStaticText({ui::Rect::TextAt(0.1, 1.4, 60, 16), "Felder", false, false});
    dialog->AddRecordBrowse({ui::Rect::TextAt(1, 1, 470, 280), src, {}});
    dialog->AddPushButton({ui::Rect::TextAt(17, 40, 50, 20), "&Ende", [&] { dialog->End(); }, false});
    QVERIFY(!Shoot(*dialog, "record_browse").isNull());
  }

  void progressBox() {
    QImage image;
    // The picture is taken inside the callback, while the progress box is modal; 500 of a total of
    // 1250 puts the meter at 40 percent, and SYSREFRESH runs first so the new value and text are
    // painted before the grab.
    ui::MSGMETER(
        [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox&, bool&) {
          meter.SetTotal(1250);
          meter.Set(500);
          text.SetText("Anpassung PRODUKT.DBF => 500");
          ui::SYSREFRESH();
          image = Save(QApplication::activeModalWidget(), "progress_box");
        },
        "Datei : ", W("Es werden : 1250 CDX - Datensätze erzeugt ..."));
    QVERIFY(!image.isNull());
  }

  void errorDialog() {
    ui::ErrorDialogSpec s;
    s.caption = "Zek32  Fehlermeldungen";
    s.bitmap = "Ende_5";
    s.message = "   Fehler Beschreibung : (DOS Error 32) DBFCDX/1001  Open error: C:\\DATEN\\FAKTURA.DBF\r\n";
    s.log_button_caption = W("FEHLER_1.log - Datei öffnen");
    s.log_path = "/tmp/FEHLER_1.log";
    s.stack_label = "&Stack Liste :";
    s.stack_lines = {"   Aufruf von : access => NET_USE(41)", "   Aufruf von : app => NEU_IND3(17)",
                     "   Aufruf von : app => NEUINDEX1(64)", "   Aufruf von : app => MAIN(120)"};
    s.buttons = {{"&neuer Versuch", ui::ErrorChoice::kRetry, ui::ButtonSlot::kLeft, false},
                 {"&Abbruch", ui::ErrorChoice::kNone, ui::ButtonSlot::kMiddle, true},
                 {"&alter Zustand", ui::ErrorChoice::kDefault, ui::ButtonSlot::kRight, false}};
    s.footer = {"Schicken Sie uns bitte die : < FEHLER_1.log bis 10  >  DATEIEN ",
                "Fax: 0000 / 000 00 00   E-Mail: support@example.invalid",
                "um den / die aufgetretenen Fehler  zu beheben !!!"};
    QImage image;
    // The watcher must be set up before ShowErrorDialog, which returns only when the box is
    // closed; the callback saves the box and closes it, and ran tells afterwards whether it ran at
    // all.
    auto ran = WhenModal([&](QWidget* w) {
      image = Save(w, "error_dialog");
      w->close();
    });
    toolkit_->ShowErrorDialog(s);
    QVERIFY(*ran);
    // The dialog's size is fixed at 400 x 410 pixels, whatever its contents.
    QCOMPARE(image.size(), QSize(400, 410));
  }
};

// QTEST_MAIN supplies main: it creates the application and runs the slots in order, initTestCase
// first and cleanupTestCase last.
QTEST_MAIN(ScreensTest)
#include "screens_test.moc"
