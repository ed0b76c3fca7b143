// The main dialog over the Qt toolkit with stand-in actions: caption,
// lists, meter, mode selector and the eight bar buttons.
#include <QHeaderView>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "tests/gui/gui_test_util.h"
#include "ui/main_window.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_toolkit.h"

using namespace dbs;
using namespace dbs::ui::qt;

// The whole check runs inside one MainDialog::Run: the timer body clicks, moves and types while
// the dialog is modal, and the locals captured by reference carry the outcome out to the
// comparisons after Run returns.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QtToolkit> toolkit_;

 private slots:
  // One toolkit serves every slot; it is built before the first dialog and dropped after the last.
  void initTestCase() { toolkit_ = std::make_unique<QtToolkit>(); }
  void cleanupTestCase() { toolkit_.reset(); }

  void boundToTheProgramState() {
    ui::Rows tables, fields = {{Value::Char(" "), Value::Char(" "), Value::Integer(0), Value::Integer(0)}};
    for (int i = 1; i <= 81; ++i)
      tables.push_back({Value::Char("row " + std::to_string(i)), Value::Char(""), Value::Char(""), Value::Char("")});
    int mode = 1;
    double percent = 0;
    std::vector<int> rows_seen, pressed;
    ui::MainDialogBindings b;
    b.table_rows = &tables;
    b.field_rows = &fields;
    b.get_mode = [&] { return mode; };
    b.set_mode = [&](int v) { mode = v; };
    b.get_percent = [&] { return percent; };
    b.on_table_row = [&](int row) { rows_seen.push_back(row); };
    // Each action captures its own i by value and records i + 1, so pressed holds 1-based button
    // numbers; slot 7 gets an action too, but its button is hidden and never clicked.
    for (int i = 0; i < 7; ++i) b.buttons[static_cast<size_t>(i)] = [&pressed, i] { pressed.push_back(i + 1); };
    ui::MainDialog main(*toolkit_, b);
    auto& qd = static_cast<QtDialog&>(main.dialog());
    QCOMPARE(qd.widget()->windowTitle(), QString(ui::kMainDialogCaption));

    auto* tl = static_cast<QtArrayBrowse&>(main.table_list()).view();
    auto* fl = static_cast<QtArrayBrowse&>(main.field_list()).view();
    QCOMPARE(tl->model()->rowCount(), 81);
    // Header texts are padded with blanks to the column's width in characters, here 35 and 120.
    QCOMPARE(tl->model()->headerData(0, Qt::Horizontal).toString(), QString("Datenbank / Index").leftJustified(35));
    QCOMPARE(tl->model()->headerData(1, Qt::Horizontal).toString(), QString("Ausdruck").leftJustified(120));
    QCOMPARE(tl->model()->index(0, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(128, 0, 0));
    QCOMPARE(fl->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Dez.   "));
    QCOMPARE(fl->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 128, 0));

    std::vector<bool> visible;
    std::vector<QString> captions;
    // Run returns only once the dialog is closed; singleShot(0) delays the body until the dialog's
    // event loop runs, so the widgets are up when they are clicked.
    main.Run([&] {
      QTimer::singleShot(0, qd.widget(), [&] {
        auto* bar = static_cast<QtButtonBar*>(main.bar());
        for (int i = 1; i <= 8; ++i) {
          visible.push_back(bar->ButtonVisible(i));
          captions.push_back(bar->button(i)->text());
        }
        for (int i = 1; i <= 8; ++i)
          if (bar->ButtonVisible(i) && i != 8) bar->button(i)->click();
        // GoToRow reports 18 through on_table_row and the Down key then moves to 19, which gives
        // rows_seen {18, 19}.
        main.table_list().GoToRow(18);
        tl->setFocus();
        QTest::keyClick(tl, Qt::Key_Down);
        // The meter reads get_percent only when refreshed, so the new 40 shows after Refresh.
        percent = 40;
        main.meter().Refresh();
        qd.widget()->findChild<QRadioButton*>("complete")->click();
        bar->button(8)->click();  // Ende closes the dialog
      });
    });
    QVERIFY(!main.dialog().Active());
    QCOMPARE(visible, (std::vector<bool>{true, true, true, true, true, true, false, true}));
    // The underlined letters are the Alt shortcuts.
    QCOMPARE(captions, (std::vector<QString>{"Index\n&Aufbau", "&Struktur\nAnpassung", "NTX > CDX\n&Konvert.",
                                             "&Infos", "Index\n&Test", "&Feld\nInfos", "", "&Ende"}));
    QCOMPARE(pressed, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(rows_seen, (std::vector<int>{18, 19}));
    QCOMPARE(mode, 2);
    auto* meter = qd.widget()->findChild<QProgressBar*>("meter");
    // Scaled to percent so the check holds for any maximum: 400 of 1000 and 40 of 100 both give
    // 40.
    QCOMPARE(meter->value() * 100 / meter->maximum(), 40);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
