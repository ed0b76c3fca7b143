// The desktop program's windows on a 1024 x 768 screen (Qt's offscreen
// platform with a screen of that size): the main dialog fits it with every
// bar button, every dialog can be resized and its lists grow with it, the
// bar's buttons are reached with Tab and Alt, and the unrecoverable-error box
// of a damaged index shows with the error log written.
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>

#include "tests/gui/gui_test_util.h"
#include "ui/main_window.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"
#ifdef DBS_HAVE_APP
#include "app/inspect.h"
#include "app/program_state.h"
#include "app/tag_builders.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/workarea/api.h"
#include "errors/error_sys.h"
#include "platform/paths.h"
#endif

using namespace dbs;
using dbs::test::ButtonOf;
using dbs::test::WhenModal;
using ui::qt::QtArrayBrowse;
using ui::qt::QtButtonBar;
using ui::qt::QtDialog;

namespace {

// The main dialog with stand-in actions that note which button ran.
struct MainUnderTest {
  ui::Rows tables;
  ui::Rows fields = {{Value::Char(" "), Value::Char(" "), Value::Integer(0), Value::Integer(0)}};
  int mode = 1;
  std::vector<int> pressed;
  std::unique_ptr<ui::MainDialog> main;

  explicit MainUnderTest(ui::Toolkit& tk) {
    for (int i = 1; i <= 81; ++i)
      tables.push_back({Value::Char("row " + std::to_string(i)), Value::Char(""), Value::Char(""), Value::Char("")});
    ui::MainDialogBindings b;
    b.table_rows = &tables;
    b.field_rows = &fields;
    b.get_mode = [this] { return mode; };
    b.set_mode = [this](int v) { mode = v; };
    b.get_percent = [] { return 0.0; };
    for (int i = 0; i < 7; ++i) b.buttons[static_cast<size_t>(i)] = [this, i] { pressed.push_back(i + 1); };
    main = std::make_unique<ui::MainDialog>(tk, b);
  }
  QWidget* window() { return static_cast<QtDialog&>(main->dialog()).widget(); }
  QWidget* control(const char* name) { return window()->findChild<QWidget*>(name); }
};

QRect InWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

}  // namespace

class SmallScreenTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ui::qt::QtToolkit> toolkit_;

 private slots:
  void initTestCase() {
    toolkit_ = std::make_unique<ui::qt::QtToolkit>();
    ui::SetToolkit(toolkit_.get());
    QScreen* s = QGuiApplication::primaryScreen();
    QVERIFY(s);
    QCOMPARE(s->geometry().size(), QSize(1024, 768));
  }
  void cleanupTestCase() {
    ui::SetToolkit(nullptr);
    toolkit_.reset();
  }

  // The whole main dialog, button bar included, is on the screen; the lists
  // follow the dialog when the user makes it larger.
  void mainDialogFitsAndGrows() {
    MainUnderTest m(*toolkit_);
    QRect frame, screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize client, natural = static_cast<QtDialog&>(m.main->dialog()).design_size();
    std::vector<QRect> buttons;
    bool tl_reachable = false;
    QRect table0, table1, fields0, fields1, meter0, meter1, single0, single1;
    m.main->Run([&] {
      QTimer::singleShot(0, m.window(), [&] {
        QWidget* w = m.window();
        frame = w->frameGeometry();
        client = w->size();
        // A picture to look at, beside those of screens_test.
        QDir().mkpath(QStringLiteral(DBS_SCREENSHOT_DIR));
        w->grab().save(QStringLiteral(DBS_SCREENSHOT_DIR "/main_dialog_1024x768.png"));
        auto* bar = static_cast<QtButtonBar*>(m.main->bar());
        for (int i = 1; i <= 8; ++i)
          if (bar->ButtonVisible(i)) buttons.push_back(InWindow(bar->button(i)));
        // Narrower than its columns, the table list scrolls sideways: its
        // MEMO and INDEX columns stay within reach.
        auto* tl = static_cast<QTableView*>(m.control("tableList"));
        const int columns = tl->horizontalHeader()->length();
        tl_reachable = columns <= tl->viewport()->width() ||
                       (tl->horizontalScrollBar()->isVisible() &&
                        tl->horizontalScrollBar()->maximum() + tl->viewport()->width() >= columns);
        table0 = m.control("tableList")->geometry();
        fields0 = m.control("fieldList")->geometry();
        meter0 = m.control("meter")->geometry();
        single0 = m.control("single")->geometry();
        w->resize(w->size() + QSize(100, 50));
        table1 = m.control("tableList")->geometry();
        fields1 = m.control("fieldList")->geometry();
        meter1 = m.control("meter")->geometry();
        single1 = m.control("single")->geometry();
        m.main->Close();
      });
    });
    // The template is larger than this screen in the font's units or not:
    // either way the window is on the screen, with all seven buttons.
    QVERIFY2(screen.contains(frame), qPrintable(QString("frame %1,%2 %3x%4").arg(frame.x()).arg(frame.y())
                                                     .arg(frame.width()).arg(frame.height())));
    QVERIFY(client.width() <= natural.width() && client.height() <= natural.height());
    QCOMPARE(buttons.size(), size_t{7});
    QVERIFY(tl_reachable);
    for (const QRect& b : buttons) QVERIFY(QRect(QPoint(0, 0), client).contains(b));
    // The table list takes the growth; the field list moves right and grows
    // in height; meter and mode selector stay at the bottom.
    QCOMPARE(table1.size(), table0.size() + QSize(100, 50));
    QCOMPARE(table1.topLeft(), table0.topLeft());
    QCOMPARE(fields1, QRect(fields0.topLeft() + QPoint(100, 0), fields0.size() + QSize(0, 50)));
    QCOMPARE(meter1, QRect(meter0.topLeft() + QPoint(0, 50), meter0.size() + QSize(100, 0)));
    QCOMPARE(single1, single0.translated(100, 50));
    QVERIFY(table0.right() < fields0.left());
    QVERIFY(table0.bottom() < meter0.top());
  }

  // The seven buttons of the bar take the focus with Tab, and each has its
  // Alt shortcut.
  void barButtonsHaveTabStopsAndAltShortcuts() {
    MainUnderTest m(*toolkit_);
    std::vector<QString> tabbed;
    m.main->Run([&] {
      QTimer::singleShot(0, m.window(), [&] {
        QWidget* w = m.window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* bar = static_cast<QtButtonBar*>(m.main->bar());
        m.control("tableList")->setFocus();
        for (int i = 0; i < 12; ++i) {
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          if (auto* b = qobject_cast<QToolButton*>(QApplication::focusWidget())) tabbed.push_back(b->text());
        }
        for (Qt::Key k : {Qt::Key_A, Qt::Key_S, Qt::Key_K, Qt::Key_I, Qt::Key_T, Qt::Key_F})
          QTest::keyClick(w, k, Qt::AltModifier);
        // Space presses the button that has the focus.
        bar->button(5)->setFocus();
        QTest::keyClick(bar->button(5), Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);  // Ende
      });
    });
    QVERIFY(!m.main->dialog().Active());
    std::vector<QString> distinct;
    for (const QString& t : tabbed)
      if (std::find(distinct.begin(), distinct.end(), t) == distinct.end()) distinct.push_back(t);
    QCOMPARE(distinct, (std::vector<QString>{"Index\n&Aufbau", "&Struktur\nAnpassung", "NTX > CDX\n&Konvert.", "&Infos",
                                             "Index\n&Test", "&Feld\nInfos", "&Ende"}));
    // A shortcut clicks its button a moment later (Qt animates it); Space at once.
    std::sort(m.pressed.begin(), m.pressed.end());
    QCOMPARE(m.pressed, (std::vector<int>{1, 2, 3, 4, 5, 5, 6}));
  }

#ifdef DBS_HAVE_APP
  // The tag report shows every tag with its whole key expression, and grows
  // with its dialog.
  void tagReportShowsEveryTagWhole() {
    app::ProgramState st = app::NewProgramState("/tmp");
    const char* keys[] = {"LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)",
                          "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)",
                          "STR(jahrgang) + rechng_nr + archiv_nr", "STR(jahrgang) + rechng_nr + archiv_nr",
                          "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)",
                          "LOWER(archiv_nr) + rate_zuord + raten_typ"};
    for (int i = 0; i < 6; ++i)
      st.TERMARRAY.push_back(
          {std::to_string(i + 1), "FAKTURA", "FAKT" + std::to_string(i + 1), keys[i], " ", "", "AUF"});
    int rows_in_sight = 0, key_width = 0, key_needed = 0;
    QSize view0, view1;
    auto ran = WhenModal([&](QWidget* w) {
      auto* view = w->findChild<QTableView*>();
      QVERIFY(view);
      QTest::qWait(0);
      for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->rowViewportPosition(r) + view->rowHeight(r) <= view->viewport()->height()) ++rows_in_sight;
      key_width = view->columnWidth(3);
      for (const char* k : keys) key_needed = std::max(key_needed, view->fontMetrics().horizontalAdvance(k));
      view0 = view->size();
      w->resize(w->size() + QSize(120, 60));
      view1 = view->size();
      ButtonOf(w, QStringLiteral("&Ende"))->click();
    });
    app::ZEIGE_CDX(st);
    QVERIFY(*ran);
    QCOMPARE(rows_in_sight, 6);
    QVERIFY2(key_width >= key_needed, qPrintable(QString("%1 < %2").arg(key_width).arg(key_needed)));
    QCOMPARE(view1, view0 + QSize(120, 60));
  }

  // The record browse of "Index Test" fills its dialog and grows with it.
  void recordBrowseFillsItsDialog() {
    QTemporaryDir dir;
    std::string table = dir.path().toStdString() + "/T.DBF";
    QVERIFY(DBCREATE(table, {{"NAME", "C", 20, 0}, {"N", "N", 5, 0}}, "DBFCDX"));
    DBCLOSEALL();
    QVERIFY(DBUSEAREA(true, "DBFCDX", table, "", true));
    for (int i = 0; i < 40; ++i) {
      QVERIFY(DBAPPEND());
      FIELDPUT(1, Value::Char("Satz " + std::to_string(i)));
    }
    app::ProgramState st = app::NewProgramState(dir.path().toStdString());
    QSize client, view0, view1, client1;
    auto ran = WhenModal([&](QWidget* w) {
      auto* view = w->findChild<QTableView*>();
      QVERIFY(view);
      client = w->size();
      view0 = view->size();
      w->resize(w->size() + QSize(-200, 40));
      client1 = w->size();
      view1 = view->size();
      ButtonOf(w, QStringLiteral("&Ende"))->click();
    });
    app::BROWSE3(st);
    DBCLOSEALL();
    QVERIFY(*ran);
    QVERIFY2(view0.width() >= client.width() - 20 && view0.height() >= client.height() - 60,
             qPrintable(QString("%1x%2 in %3x%4").arg(view0.width()).arg(view0.height()).arg(client.width())
                            .arg(client.height())));
    QCOMPARE(view1, view0 + (client1 - client));
  }

  // The unrecoverable failure of an index file: the stop box titled with
  // its number names the check, the file and "Index Aufbau", and the error
  // log is written. (The program then ends; that is tested headless.)
  void unrecoverableIndexFailureShowsItsBox() {
    QTemporaryDir logs;
    ErrorSysOptions o;
    o.log_directory = logs.path().toStdString();
    SetErrorSysOptions(o);
    ERRORSYS();
    cdx::UnrecoverableHook hook = cdx::SetUnrecoverableHook(nullptr);
    QVERIFY(hook);
    QString title, text;
    bool critical = false;
    auto ran = WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      title = box->windowTitle();
      text = box->text();
      critical = box->icon() == QMessageBox::Critical;
      ButtonOf(box, QStringLiteral("OK"))->click();
    });
    cdx::UnrecoverableError e;
    e.number = 9201;
    e.title = "Unrecoverable error 9201: ";
    e.text = "Index page 1536: leaf counts do not add up";
    e.file = "/daten/FAKTURA.CDX";
    hook(e);
    SetErrorSysOptions({});
    QVERIFY(*ran);
    QCOMPARE(title, QStringLiteral("Unrecoverable error 9201: "));
    QVERIFY(critical);
    QCOMPARE(text, QString::fromUtf8("Index page 1536: leaf counts do not add up\n\n"
                                     "Die Indexdatei\n/daten/FAKTURA.CDX\n"
                                     "ist beschädigt. \"Index Aufbau\" baut sie neu auf.\n\n"
                                     "Der Fehler steht in FEHLER_1.log.\nDas Programm wird beendet."));
    QFile log(logs.path() + "/FEHLER_1.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Error DBFCDX/9201  Index page 1536: leaf counts do not add up: /daten/FAKTURA.CDX"));
  }
#endif
};

// The offscreen platform with one screen of 1024 x 768 pixels.
int main(int argc, char** argv) {
  QTemporaryDir config_dir;
  const QString config = config_dir.path() + "/screen.json";
  {
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return 2;
    f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 768,
                "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
  }
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
  QApplication app(argc, argv);
  SmallScreenTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "small_screen_test.moc"
