// The Qt toolkit's dialogs and controls: the INDEX template, radio group,
// array browse (headers, colours, current row, black dividers), record
// browse over a million rows read a window at a time, over a work area, and
// its header click; button bar, meter, list box, push button, static text;
// the start and resize callbacks of a dialog.
#include <QHeaderView>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QScreen>
#include <QtTest>

#include "engine/workarea/api.h"
#include "tests/gui/gui_test_util.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"

using namespace dbs;
using namespace dbs::ui::qt;
using dbs::test::ButtonOf;
using dbs::test::W;
using dbs::test::WhenModal;

namespace {

// A source of `n` rows "row 1" .. "row n" that counts what is read.
struct FakeSource {
  // skip clamps every position into 0 .. n-1, so n is also the furthest a browse can actually
  // move, whatever row_count claims.
  int64_t n = 0;        // rows there are
  // row_count returns this value rather than n, so a test can make the source promise more rows
  // than skip can reach.
  int64_t reported = 0; // rows the source claims
  // Zero-based index of the current row; line() labels it pos + 1, so pos 4 reads as "row 5",
  // "name 5".
  int64_t pos = 0;
  // lines counts each call of line(), and skipped adds up the absolute distance each skip really
  // moved; the tests bound both to prove that a browse reads only a window.
  int64_t lines = 0, skipped = 0;
  // Every callback captures this, so the FakeSource must outlive the returned source and any
  // browse built on it.
  ui::RecordSource Source() {
    ui::RecordSource s;
    s.headers = {"NR", "NAME"};
    // Reads the current row without moving, which leaves all positioning to go_top, go_bottom and
    // skip.
    s.line = [this] {
      ++lines;
      return std::vector<std::string>{"row " + std::to_string(pos + 1), "name " + std::to_string(pos + 1)};
    };
    s.go_top = [this] { pos = 0; };
    s.go_bottom = [this] { pos = n - 1; };
    // A move can fall short at either end: at pos 88 of n = 90, k = 10 targets 98, clamps to 89,
    // returns 1 and adds only 1 to skipped.
    s.skip = [this](int64_t k) {
      int64_t to = std::clamp<int64_t>(pos + k, 0, n - 1);
      int64_t moved = to - pos;
      skipped += moved < 0 ? -moved : moved;
      pos = to;
      return moved;
    };
    // Reports the claimed count, not n, so a browse learns of missing rows only when a skip comes
    // back short.
    s.row_count = [this] { return reported; };
    return s;
  }
};

// Asks the model for the display text of one cell; for a record browse this can itself make the
// source read rows.
QString Cell(QTableView* v, int row, int col) { return v->model()->index(row, col).data().toString(); }

// Lets the view lay out and draw, as it does when shown.
void Draw(QWidget* w) {
  // Pending layout events run first so the grab paints at the final size; painting makes the view
  // request data for its visible rows, and the second pass handles what that queues.
  QCoreApplication::processEvents();
  (void)w->grab();
  QCoreApplication::processEvents();
}

// The largest client area a dialog starts with on this screen: its free
// area less the room of a window frame.
QSize ScreenRoom() { return QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(16, 48); }

// A plain pixel-sized dialog at the origin with no resource set, so it holds only the controls a
// test adds.
ui::DialogSpec At(int w, int h) {
  ui::DialogSpec s;
  s.rect = ui::Rect::Pixels(0, 0, w, h);
  s.caption = "Test";
  return s;
}

}  // namespace

// QtTest runs each private slot as one test in declaration order, between initTestCase and
// cleanupTestCase.
class ControlsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QtToolkit> toolkit_;
  // scope_ is built from toolkit_'s pointer, so it is created after it and released before it.
  std::unique_ptr<ui::ScopedToolkit> scope_;

 private slots:
  // Runs once before the first test; every test makes its dialogs through toolkit_.
  void initTestCase() {
    toolkit_ = std::make_unique<QtToolkit>();
    scope_ = std::make_unique<ui::ScopedToolkit>(toolkit_.get());
  }
  void cleanupTestCase() {
    // The scope goes first so it never holds a pointer to a destroyed toolkit.
    scope_.reset();
    toolkit_.reset();
  }

  // The template is found by the lower-case name "index", while the dialog tests ask for "INDEX".
  void indexTemplateIsReadByName() {
    auto t = LoadDialogTemplate("index");
    QVERIFY(t);
    QCOMPARE(t->rect.size(), QSize(667, 412));
    // The template rect is in dialog units, not pixels; the dialog tests convert it with the
    // font's scale.
    QVERIFY(t->dialog_units);
    QCOMPARE(t->font_family, QStringLiteral("MS Sans Serif"));
    QCOMPARE(t->font_point_size, 8);
    // Expected id, widget class, rect in dialog units and text of each control; the radio texts
    // keep their leading blank.
    struct Want {
      int id;
      const char* cls;
      QRect rect;
      const char* text;
    } want[] = {{110, "QTableView", {4, 5, 457, 379}, ""},   {120, "QTableView", {466, 5, 156, 379}, ""},
                {130, "QProgressBar", {4, 391, 457, 14}, ""}, {140, "QRadioButton", {499, 393, 41, 12}, " Einzeln"},
                {141, "QRadioButton", {544, 393, 45, 12}, " Komplett"}};
    // Exactly five controls, so the table below covers every one of them.
    QCOMPARE(t->controls.size(), size_t(5));
    for (const Want& w : want) {
      const TemplateControl* c = t->Control(w.id);
      QVERIFY2(c, qPrintable(QString::number(w.id)));
      QCOMPARE(c->widget_class, QString(w.cls));
      QCOMPARE(c->rect, w.rect);
      QCOMPARE(c->text, QString(w.text));
    }
    // An unknown name and a truncated XML document both give an empty result rather than a partial
    // template.
    QVERIFY(!LoadDialogTemplate("NOSUCH"));
    QVERIFY(!ParseDialogTemplate("<ui><widget class=\"QDialog\" name=\"X\"><property name=\"geometry\">"));
  }

  void templateDialogPlacesItsControls() {
    ui::DialogSpec spec;
    spec.resource = "INDEX";
    spec.caption = W("Datenbank-Service und  NTX ==>> CDX Konvertierung         ==>>  Version 2a");
    auto d = toolkit_->NewDialog(spec);
    auto& qd = static_cast<QtDialog&>(*d);
    // Every expected geometry below is converted with the same scale, so the test does not depend
    // on the font metrics of the machine.
    const UnitScale s = ScaleOf(DialogFont());
    // Laid out at its template's size, started no larger than the screen
    // (with room for the window's frame).
    const QSize natural = DialogUnitsToPixels(QRect(0, 0, 667, 412), s).size();
    QCOMPARE(qd.design_size(), natural);
    // boundedTo limits width and height separately, so only the dimension that is too large is cut
    // down.
    QCOMPARE(qd.widget()->size(), natural.boundedTo(ScreenRoom()));
    QCOMPARE(qd.widget()->windowTitle(), QStringLiteral("Datenbank-Service und  NTX ==>> CDX Konvertierung         ==>>  Version 2a"));
    QCOMPARE(d->Caption(), spec.caption);
    ui::Rows rows = {{Value::Char("a")}};
    ui::ArrayBrowseSpec b;
    b.id = 110;
    b.rows = &rows;
    // Bound to id 110, the browse takes that template control's rect; the spec gives no rect of
    // its own.
    b.columns = {{"A", 0, std::nullopt}};
    auto* browse = static_cast<QtArrayBrowse*>(d->AddArrayBrowse(b));
    QCOMPARE(browse->view()->geometry(), DialogUnitsToPixels(QRect(4, 5, 457, 379), s));
    double percent = 25;
    // The meter polls its getter: it reads 25 when created and sees 60 only after Refresh;
    // comparing value * 100 / maximum keeps the check independent of the bar's range.
    auto* meter = dynamic_cast<QtMeter*>(d->AddMeter(130, {}, [&] { return percent; }, 100));
    QVERIFY(meter);
    QCOMPARE(meter->bar()->geometry(), DialogUnitsToPixels(QRect(4, 391, 457, 14), s));
    QCOMPARE(meter->bar()->value() * 100 / meter->bar()->maximum(), 25);
    percent = 60;
    meter->Refresh();
    QCOMPARE(meter->bar()->value() * 100 / meter->bar()->maximum(), 60);
    // The radio buttons are looked up by object name, not by their ids 140 and 141.
    auto* single = qd.widget()->findChild<QRadioButton*>("single");
    auto* complete = qd.widget()->findChild<QRadioButton*>("complete");
    QVERIFY(single && complete);
    QCOMPARE(single->text(), QStringLiteral(" Einzeln"));
    QCOMPARE(complete->text(), QStringLiteral(" Komplett"));
    QCOMPARE(complete->geometry(), DialogUnitsToPixels(QRect(544, 393, 45, 12), s));
    // The field list was not bound: it is shown all the same.
    d->Activate([&] { QTimer::singleShot(0, qd.widget(), [&] { d->End(); }); });
    QVERIFY(qd.widget()->findChild<QTableView*>("fieldList"));
  }

  // Ids 140 and 141 stand for values 1 and 2 by their position in the list; the group shows the
  // getter's value and writes clicks through the setter.
  void radioGroupFollowsItsVariable() {
    ui::DialogSpec spec;
    spec.resource = "INDEX";
    auto d = toolkit_->NewDialog(spec);
    int mode = 2, sets = 0;
    auto* g = static_cast<QtRadioGroup*>(d->AddRadioGroup({{140, 141}, [&] { return mode; }, [&](int v) {
                                                            mode = v;
                                                            ++sets;
                                                          }}));
    QCOMPARE(g->buttons().size(), size_t(2));
    QVERIFY(g->buttons()[1]->isChecked());
    QCOMPARE(g->Shown(), 2);
    // A user click calls the setter exactly once and updates Shown at the same time.
    g->buttons()[0]->click();
    QCOMPARE(mode, 1);
    QCOMPARE(sets, 1);
    QCOMPARE(g->Shown(), 1);
    mode = 2;  // changed by the program: shown after the next refresh
    QCOMPARE(g->Shown(), 1);
    QVERIFY(g->buttons()[0]->isChecked());
    g->Refresh();
    QVERIFY(g->buttons()[1]->isChecked());
    QCOMPARE(g->Shown(), 2);
  }

  void arrayBrowseHeadersColoursAndCurrentRow() {
    auto d = toolkit_->NewDialog(At(700, 400));
    ui::Rows rows;
    // Thirty rows of four columns: a text, a text with an umlaut converted by W, an integer and a
    // constant text.
    for (int i = 1; i <= 30; ++i)
      rows.push_back({Value::Char("T" + std::to_string(i)), Value::Char(W("Schulträger")), Value::Integer(i),
                      Value::Char("INDEX")});
    int changes = 0;
    ui::ArrayBrowseSpec b;
    b.rect = ui::Rect::Pixels(5, 5, 600, 300);
    b.rows = &rows;
    // The assertions below read each pair as (foreground, background) with red in the low byte:
    // 32768 = 128·256 gives (0,128,0), 128 gives (128,0,0), 8388608 = 128·65536 gives (0,0,128),
    // and 16777215 gives white.
    b.columns = {{"Datenbank / Index" + std::string(18, ' '), 0, ui::ColorPair{16777215, 32768}},
                 {"Ausdruck", 0, std::nullopt},
                 {"MEMO    ", 0, ui::ColorPair{16777215, 128}},
                 {"INDEX   ", 70, ui::ColorPair{16777215, 8388608}}};
    // on_change counts only changes of the current row; building the browse does not fire it.
    b.on_change = [&] { ++changes; };
    auto* browse = static_cast<QtArrayBrowse*>(d->AddArrayBrowse(b));
    QTableView* v = browse->view();
    QAbstractItemModel* m = v->model();
    // Header text keeps its blank padding unchanged.
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Datenbank / Index" + QString(18, ' ')));
    QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), QStringLiteral("INDEX   "));
    QCOMPARE(Cell(v, 0, 1), QString::fromUtf8("Schulträger"));
    // Row index 4 holds i = 5; the integer column is shown as text and, per the check below,
    // aligned right.
    QCOMPARE(Cell(v, 4, 2), QStringLiteral("5"));
    QCOMPARE(m->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 128, 0));
    QCOMPARE(m->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255));
    QCOMPARE(m->index(0, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(128, 0, 0));
    QCOMPARE(m->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(0, 0, 128));
    // A column without colours has no background at all, leaving the view's default.
    QVERIFY(!m->index(0, 1).data(Qt::BackgroundRole).isValid());
    QVERIFY(m->index(0, 2).data(Qt::TextAlignmentRole).value<int>() & Qt::AlignRight);
    // Blank-padded headers widen their columns; a given width is kept.
    QVERIFY(v->columnWidth(0) > v->fontMetrics().horizontalAdvance("Datenbank / Index") +
                                    10 * v->fontMetrics().horizontalAdvance(' '));
    QCOMPARE(v->columnWidth(3), 70);
    QCOMPARE(v->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(v->selectionBehavior(), QAbstractItemView::SelectItems);

    // CurrentRow is one-based: the first row counts as 1.
    QCOMPARE(browse->CurrentRow(), 1);
    QCOMPARE(changes, 0);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_Down);
    QCOMPARE(browse->CurrentRow(), 2);
    QCOMPARE(changes, 1);
    // Moving across columns keeps the row, so on_change stays silent.
    QTest::keyClick(v, Qt::Key_Right);  // same row: no change
    QCOMPARE(changes, 1);
    // GoToRow clamps to the row count: 99 becomes 30, one change.
    browse->GoToRow(99);
    QCOMPARE(browse->CurrentRow(), 30);
    QCOMPARE(changes, 2);
    // The rows vector is shared with the browse; after shrinking it, Refresh clamps the current
    // row to 10 without calling on_change, and an empty vector gives row 0.
    rows.resize(10);
    browse->Refresh();
    QCOMPARE(browse->CurrentRow(), 10);
    QCOMPARE(changes, 2);
    rows.clear();
    browse->Refresh();
    QCOMPARE(browse->CurrentRow(), 0);
  }

  void arrayBrowseDrawsColumnsAndBlackDividers() {
    // Drawn once with full-height dividers and once without, to compare the empty area below the
    // rows.
    for (bool full : {true, false}) {
      auto d = toolkit_->NewDialog(At(500, 300));
      ui::Rows rows = {{Value::Char("a"), Value::Char("b")}, {Value::Char("c"), Value::Char("d")}};
      ui::ArrayBrowseSpec b;
      b.rect = ui::Rect::Pixels(0, 0, 400, 250);
      b.rows = &rows;
      b.columns = {{"Eins", 100, ui::ColorPair{16777215, 32768}}, {"Zwei", 100, std::nullopt}};
      b.full_height_dividers = full;
      auto* browse = static_cast<QtArrayBrowse*>(d->AddArrayBrowse(b));
      // Moving the current row away from row 1 keeps the selection highlight off the pixels
      // checked below.
      browse->GoToRow(2);  // the highlight leaves row 1 in its own colours
      QTableView* v = browse->view();
      QImage image = v->viewport()->grab().toImage();
      const int row_h = v->rowHeight(0);
      // x = 50 lies inside the first column, which is 100 pixels wide; y is the middle of row 1.
      QCOMPARE(image.pixelColor(50, row_h / 2), QColor(0, 128, 0));     // column 1, row 1
      // x = 99 is the last pixel of the first column, where its divider is drawn.
      QCOMPARE(image.pixelColor(99, row_h / 2), QColor(Qt::black));     // divider after column 1
      QCOMPARE(image.pixelColor(50, row_h - 1), QColor(Qt::black));     // divider below row 1
      // Two rows down plus 40 pixels lies in the empty area, where dividers appear only when
      // full_height_dividers is set.
      const int below = 2 * row_h + 40;                                  // under the last row
      QCOMPARE(image.pixelColor(99, below) == QColor(Qt::black), full);
      QCOMPARE(image.pixelColor(199, below) == QColor(Qt::black), full);
    }
  }

  void recordBrowseReadsOnlyAWindowOfAMillionRows() {
    FakeSource f;
    f.n = f.reported = 1000000;
    auto d = toolkit_->NewDialog(At(600, 400));
    // A rect, the fake source and no header handler.
    auto* rb = static_cast<QtRecordBrowse*>(d->AddRecordBrowse({ui::Rect::Pixels(10, 10, 470, 280), f.Source(), {}}));
    QTableView* v = rb->view();
    // Shown so the viewport has a real size, which decides how many rows the first paint asks for.
    static_cast<QtDialog&>(*d).widget()->show();
    Draw(v);
    // The row count comes from row_count alone; none of the million rows has to be read for it.
    QCOMPARE(v->model()->rowCount(), 1000000);
    QCOMPARE(v->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAME"));
    QCOMPARE(Cell(v, 0, 0), QStringLiteral("row 1"));
    QCOMPARE(Cell(v, 5, 1), QStringLiteral("name 6"));
    QCOMPARE(v->indexAt(QPoint(5, 1)).row(), 0);
    // kBlock is the model's read window; after the first paint at most one block may have been
    // read or skipped.
    const int64_t block = RecordWindowModel::kBlock;
    QVERIFY2(f.lines <= block, qPrintable(QString::number(f.lines)));
    QVERIFY2(f.skipped <= block, qPrintable(QString::number(f.skipped)));

    // Allowing skipped only three blocks means the model reached the end by going to the bottom
    // and stepping back, not by skipping 999999 rows from the top.
    v->scrollToBottom();
    Draw(v);
    const int last_visible = v->indexAt(QPoint(5, v->viewport()->height() - 3)).row();
    QCOMPARE(last_visible, 999999);
    QCOMPARE(Cell(v, 999999, 0), QStringLiteral("row 1000000"));
    QVERIFY2(f.lines <= 3 * block, qPrintable(QString::number(f.lines)));
    QVERIFY2(f.skipped <= 3 * block, qPrintable(QString::number(f.skipped)));  // from the bottom, not the top

    // Reaching the middle costs one skip of about half the rows from an end, hence the bound of
    // 500000 plus some blocks.
    v->scrollTo(v->model()->index(500000, 0), QAbstractItemView::PositionAtTop);
    Draw(v);
    QCOMPARE(Cell(v, 500000, 0), QStringLiteral("row 500001"));
    QCOMPARE(Cell(v, 500001, 1), QStringLiteral("name 500002"));
    QVERIFY2(f.lines <= 5 * block, qPrintable(QString::number(f.lines)));
    QVERIFY2(f.skipped <= 500000 + 5 * block, qPrintable(QString::number(f.skipped)));
    // The model's own count of reads must match the number of line() calls the source saw.
    QVERIFY(rb->model()->reads().lines == f.lines);
  }

  void recordBrowseMeetsTheEndEarly() {
    FakeSource f;
    f.n = 90;
    // After scrolling to the bottom, skip comes back short at row 90, and the model lowers its row
    // count to what really exists.
    f.reported = 100;  // counted before someone else removed rows
    auto d = toolkit_->NewDialog(At(600, 400));
    auto* rb = static_cast<QtRecordBrowse*>(d->AddRecordBrowse({ui::Rect::Pixels(10, 10, 470, 280), f.Source(), {}}));
    static_cast<QtDialog&>(*d).widget()->show();
    rb->view()->scrollToBottom();
    Draw(rb->view());
    Draw(rb->view());
    QCOMPARE(rb->view()->model()->rowCount(), 90);
    QCOMPARE(Cell(rb->view(), 89, 0), QStringLiteral("row 90"));
    // Refresh asks row_count again, so a source that is now empty leaves no rows.
    f.n = f.reported = 0;
    rb->Refresh();
    QCOMPARE(rb->view()->model()->rowCount(), 0);
  }

  void recordBrowseHeaderClick() {
    FakeSource f;
    f.n = f.reported = 3;
    auto d = toolkit_->NewDialog(At(600, 400));
    int clicked = 0;
    auto* rb = static_cast<QtRecordBrowse*>(
        d->AddRecordBrowse({ui::Rect::Pixels(10, 10, 470, 280), f.Source(), [&](int c) { clicked = c; }}));
    static_cast<QtDialog&>(*d).widget()->show();
    QHeaderView* h = rb->view()->horizontalHeader();
    // Five pixels into section 1 so the click lands inside the section, not on its border.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, h->height() / 2));
    QCOMPARE(clicked, 2);

    // Without a handler: the information box "Column action".
    auto d2 = toolkit_->NewDialog(At(600, 400));
    auto* rb2 = static_cast<QtRecordBrowse*>(d2->AddRecordBrowse({ui::Rect::Pixels(10, 10, 470, 280), f.Source(), {}}));
    static_cast<QtDialog&>(*d2).widget()->show();
    QString text, title;
    // WhenModal handles the next modal window, reads the box's text and title, and clicks OK so
    // that mouseClick can return; *ran tells whether it did.
    auto ran = WhenModal([&](QWidget* w) {
      text = qobject_cast<QMessageBox*>(w)->text();
      title = w->windowTitle();
      ButtonOf(w, "OK")->click();
    });
    QHeaderView* h2 = rb2->view()->horizontalHeader();
    QTest::mouseClick(h2->viewport(), Qt::LeftButton, {}, QPoint(5, h2->height() / 2));
    QVERIFY(*ran);
    QCOMPARE(text, QStringLiteral("Column action"));
    QCOMPARE(title, QStringLiteral("Information"));
  }

  void recordBrowseOverTheCurrentWorkArea() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("KUNDEN.DBF").toStdString();
    // Three fields given as name, type, length and decimals: two character fields and a four-digit
    // numeric one.
    QVERIFY(DBCREATE(path, std::vector<FieldSpec>{{"ARCHIV_NR", "C", 5, 0}, {"ORT", "C", 12, 0}, {"ANZAHL", "N", 4, 0}},
                     "DBF"));
    // The opened table becomes the current work area, which the browse reads later when it gets no
    // source.
    QVERIFY(DBUSEAREA(true, "DBF", path, "KUNDEN", false));
    const char* orte[] = {"Köln", "München", "Berlin"};
    // Records 10001 to 10003 with a city each and ANZAHL 10, 20, 30.
    for (int i = 0; i < 3; ++i) {
      QVERIFY(DBAPPEND());
      FIELDPUT(1, Value::Char("1000" + std::to_string(i + 1)));
      FIELDPUT(2, Value::Char(W(orte[i])));
      FIELDPUT(3, Value::Integer(10 * (i + 1)));
    }
    DBCOMMIT();
    auto d = toolkit_->NewDialog(At(600, 400));
    // With no source the browse takes its columns from the current work area: the headers are the
    // field names.
    auto* rb = static_cast<QtRecordBrowse*>(d->AddRecordBrowse({ui::Rect::Pixels(10, 10, 470, 280), std::nullopt, {}}));
    QTableView* v = rb->view();
    QCOMPARE(v->model()->columnCount(), 3);
    QCOMPARE(v->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ARCHIV_NR"));
    QCOMPARE(v->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("ANZAHL"));
    QCOMPARE(v->model()->rowCount(), 3);
    QCOMPARE(Cell(v, 0, 0), QStringLiteral("10001"));
    // Character and numeric fields come padded to their width, hence trimmed.
    QCOMPARE(Cell(v, 1, 1).trimmed(), QString::fromUtf8("München"));
    QCOMPARE(Cell(v, 2, 2).trimmed(), QStringLiteral("30"));
    QCOMPARE(Cell(v, 2, 0), QStringLiteral("10003"));
    // The dialog and its browse go before DBCLOSEALL, so the browse never reads a closed area.
    d.reset();
    DBCLOSEALL();
  }

  void buttonBarDockedAtTheRightEdge() {
    auto d = toolkit_->NewDialog(At(700, 800));
    auto& qd = static_cast<QtDialog&>(*d);
    std::vector<int> pressed;
    ui::ButtonBarSpec spec;
    // button(i), HideButton and ButtonVisible take one-based numbers.
    const char* bitmaps[] = {"AKTUALIS_5", "AKTUALIS_5", "AKTUALIS_5", "INFO_5", "SERVICE_5", "INFO_5", "NULL_5", "ENDE_5"};
    const char* captions[] = {"Index\r\nAufbau", "Struktur\r\nAnpassung", "NTX > CDX\r\nKonvert.", "Infos",
                              "Index\r\nTest", "Feld\r\nInfos", "", "Ende"};
    // Each callback copies its own i and shares pressed by reference, recording one-based numbers
    // in click order.
    for (int i = 0; i < 8; ++i) spec.buttons.push_back({bitmaps[i], captions[i], [&pressed, i] { pressed.push_back(i + 1); }});
    auto* bar = static_cast<QtButtonBar*>(d->AddButtonBar(spec));
    QCOMPARE(bar->Count(), 8);
    QCOMPARE(bar->button(1)->size(), QSize(55, 85));
    // A "\r\n" in a caption becomes a plain line break on the button.
    QCOMPARE(bar->button(1)->text(), QStringLiteral("Index\nAufbau"));
    QCOMPARE(bar->button(3)->text(), QStringLiteral("NTX > CDX\nKonvert."));
    QVERIFY(!bar->button(5)->icon().isNull());
    // The bar is docked to the right edge: QRect::right() is left + width - 1, so it equals the
    // dialog's width minus 1.
    QCOMPARE(bar->widget()->geometry().right(), qd.widget()->width() - 1);
    QCOMPARE(bar->widget()->height(), qd.widget()->height());
    const int slot7 = bar->button(7)->y();
    bar->HideButton(7);
    QVERIFY(!bar->ButtonVisible(7));
    QVERIFY(bar->ButtonVisible(8));
    // Buttons after a hidden one move up into its slot.
    QCOMPARE(bar->button(8)->y(), slot7);  // no gap where the hidden one was
    bar->button(8)->click();
    bar->button(1)->click();
    QCOMPARE(pressed, (std::vector<int>{8, 1}));
    qd.widget()->show();
    // After a resize the bar follows the new right edge, 900 - 1.
    qd.widget()->setFixedSize(900, 700);
    QCOMPARE(bar->widget()->geometry().right(), 899);
  }

  void listBoxButtonsAndTexts() {
    // The list reads the items vector and writes a one-based selection through pointers, so the
    // selection 1 shows as list row 0.
    std::vector<std::string> items = {" ", W("Die Auswahl NTX => CDX wird gewählt"), "Index-Aufbau durch."};
    int selection = 1, double_clicks = 0, pressed = 0;
    auto d = toolkit_->NewDialog(At(400, 300));
    auto* list = static_cast<QtListBox*>(d->AddListBox({ui::Rect::Pixels(4, 3, 300, 200), &items, &selection,
                                                        [&] { ++double_clicks; }}));
    QCOMPARE(list->list()->count(), 3);
    QCOMPARE(list->list()->item(1)->text(), QString::fromUtf8("Die Auswahl NTX => CDX wird gewählt"));
    QCOMPARE(list->list()->currentRow(), 0);
    // Selecting list row 2 writes 3 back to selection at once.
    list->list()->setCurrentRow(2);
    QCOMPARE(selection, 3);
    QCOMPARE(list->Selection(), 3);
    // The signal is emitted directly with item 1, which sets selection 2 and runs the double-click
    // handler once.
    emit list->list()->itemDoubleClicked(list->list()->item(1));
    QCOMPARE(selection, 2);
    QCOMPARE(double_clicks, 1);
    // Select clamps to the three items: 9 becomes 3.
    list->Select(9);
    QCOMPARE(selection, 3);

    // Per the geometry check, Rect::Pixels takes y first and then x here: (78, 176, 36, 13) puts
    // the button at x 176, y 78; the final true makes it the default button.
    auto* button = static_cast<QtPushButton*>(d->AddPushButton({ui::Rect::Pixels(78, 176, 36, 13), "&Ende",
                                                                 [&] { ++pressed; }, true}));
    QCOMPARE(button->button()->text(), QStringLiteral("&Ende"));
    QVERIFY(button->button()->isDefault());
    QCOMPARE(button->button()->geometry(), QRect(176, 78, 36, 13));
    button->button()->click();
    QCOMPARE(pressed, 1);

    // With both flags false the "&" is dropped from the shown text; with both true it is shown as
    // written.
    ui::StaticText* plain = d->AddStaticText({ui::Rect::Pixels(0, 0, 100, 20), "&Felder", false, false});
    ui::StaticText* raw = d->AddStaticText({ui::Rect::Pixels(0, 0, 100, 20), "A & B", true, true});
    auto label = [](ui::StaticText* t) { return static_cast<QLabel*>(static_cast<QtStaticText*>(t)->widget())->text(); };
    QCOMPARE(label(plain), QStringLiteral("Felder"));
    QCOMPARE(label(raw), QStringLiteral("A & B"));
    // SetText shows the converted text, and Text gives back the same W string.
    raw->SetText(W("Größe"));
    QCOMPARE(label(raw), QString::fromUtf8("Größe"));
    QCOMPARE(raw->Text(), W("Größe"));
    raw->Hide();
    QVERIFY(!raw->Visible());
  }

  void dialogStartResizeAndEnd() {
    ui::DialogSpec spec;
    // The span from 2 to 20 is 18 text rows and from 2 to 105 is 103 columns, which at 8 by 16
    // pixels give the size checked below.
    spec.rect = ui::Rect::TextSpan(2, 2, 20, 105);
    spec.caption = "Informationen";
    auto d = toolkit_->NewDialog(spec);
    auto* qd = static_cast<QtDialog&>(*d).widget();
    int starts = 0;
    bool visible_at_start = true, active_inside = false;
    std::vector<QSize> sizes;
    // Every size report is recorded; the last one must match the widget's final size.
    d->OnResize([&](int w, int h) { sizes.emplace_back(w, h); });
    // The start callback runs once, before the window is shown, while the dialog already counts as
    // active.
    d->Activate([&] {
      ++starts;
      visible_at_start = qd->isVisible();
      active_inside = d->Active();
      d->SetCaption(W("Index-Aufbau Datei :   FAKT1.cdx über"));
      // End is queued, so the dialog shows, enters its loop and only then ends; after that Active
      // is false.
      QTimer::singleShot(0, qd, [&] { d->End(); });
    });
    QCOMPARE(starts, 1);
    QVERIFY(!visible_at_start);
    QVERIFY(active_inside);
    QVERIFY(!d->Active());
    QVERIFY(!sizes.empty());
    QCOMPARE(sizes.back(), qd->size());
    // Text columns and rows of the screen, no larger than the screen.
    QCOMPARE(qd->size(), QSize(103 * 8, 18 * 16).boundedTo(ScreenRoom()));
    QCOMPARE(d->Caption(), W("Index-Aufbau Datei :   FAKT1.cdx über"));
    // Ended from the start callback: never shown.
    bool shown = false;
    // Calling End directly inside the start callback makes Activate return without showing the
    // window, and the timer queued after it never fires.
    d->Activate([&] {
      d->End();
      QTimer::singleShot(0, qd, [&] { shown = true; });
    });
    QVERIFY(!shown);  // no event loop ran
    QVERIFY(!qd->isVisible());
    QVERIFY(!d->Active());
  }
};

// Creates the application and runs every test slot of ControlsTest.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
