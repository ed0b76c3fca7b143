// The Qt toolkit's boxes: message boxes, Yes/No, the wait box closing
// itself, the run box, the progress box with its Cancel button, the
// hourglass cursor and the error dialog.
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "tests/gui/gui_test_util.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/toolkit.h"

using namespace dbs;
using dbs::test::ButtonOf;
using dbs::test::W;
using dbs::test::WhenModal;

// Registers BoxKind with Qt's metatype system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(dbs::ui::BoxKind)

namespace {

// Presses the left mouse button on `w` through the event queue, so that it
// arrives only when someone dispatches events.
void PostClick(QWidget* w) {
  // The widget's centre, in local and in global coordinates, for the mouse events.
  QPointF at(w->width() / 2.0, w->height() / 2.0);
  QPointF global = w->mapToGlobal(at);
  // Press and release are posted, not sent, so the click lands only when SYSREFRESH or a running
  // loop dispatches the queue; the progress tests depend on this.
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                                                 Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                 Qt::NoButton, Qt::NoModifier));
}

// Builds the dialog spec by hand with the same button rules ButtonRules checks: both flags put
// retry left, cancel in the middle as default and keep right; one flag puts that button right as
// default; neither leaves cancel alone. The message holds "&" and backslashes to check that they
// show literally.
ui::ErrorDialogSpec ErrorSpec(bool retry, bool keep) {
  ui::ErrorDialogSpec s;
  s.caption = "Zek32  Fehlermeldungen";
  s.bitmap = "Ende_5";
  s.message = "   Fehler Beschreibung : Error DBFCDX/1012  Corruption detected: C:\\DATEN\\FAKTURA.CDX & mehr\r\n";
  s.log_button_caption = W("FEHLER_4.log - Datei öffnen");
  s.log_path = "/data/FEHLER_4.log";
  s.stack_label = "&Stack Liste :";
  s.stack_lines = {"   Aufruf von : NEU_IND3 => ORDCREATE(12)", "   Aufruf von : MAIN => NEUINDEX1(88)"};
  ui::ErrorDialogButton cancel{"&Abbruch", ui::ErrorChoice::kNone, ui::ButtonSlot::kMiddle, false};
  ui::ErrorDialogButton again{"&neuer Versuch", ui::ErrorChoice::kRetry, ui::ButtonSlot::kRight, false};
  ui::ErrorDialogButton old{"&alter Zustand", ui::ErrorChoice::kDefault, ui::ButtonSlot::kRight, false};
  if (retry && keep) {
    again.slot = ui::ButtonSlot::kLeft;
    cancel.is_default = true;
    s.buttons = {again, cancel, old};
  } else if (retry || keep) {
    (retry ? again : old).is_default = true;
    s.buttons = {cancel, retry ? again : old};
  } else {
    cancel.is_default = true;
    s.buttons = {cancel};
  }
  s.footer = {"Schicken Sie uns bitte die : < FEHLER_1.log bis 10  >  DATEIEN ", "Fax 0000 / 00 00 00",
              "um den / die aufgetretenen Fehler  zu beheben !!!"};
  return s;
}

}  // namespace

class BoxesTest : public QObject {
  Q_OBJECT

 private:
  // Collects the paths handed to open_text_file, so pressing the log button records a path instead
  // of opening a file.
  std::vector<std::string> opened_;
  std::unique_ptr<ui::qt::QtToolkit> toolkit_;
  std::unique_ptr<ui::ScopedToolkit> scope_;

 private slots:
  // One toolkit is installed for all the tests. Cleanup drops the scope before the toolkit, so it
  // is uninstalled before it is destroyed.
  void initTestCase() {
    ui::qt::QtToolkitOptions o;
    o.open_text_file = [this](const std::string& path) { opened_.push_back(path); };
    o.refresh_interval_ms = 0;  // every SYSREFRESH dispatches
    toolkit_ = std::make_unique<ui::qt::QtToolkit>(o);
    scope_ = std::make_unique<ui::ScopedToolkit>(toolkit_.get());
  }
  void cleanupTestCase() {
    scope_.reset();
    toolkit_.reset();
  }

  // Maps each box kind to the icon it must show; MSGALERT and NMSGBOX both show the warning icon.
  void messageBoxesShowTextAndCaption_data() {
    QTest::addColumn<ui::BoxKind>("kind");
    QTest::addColumn<int>("icon");
    QTest::newRow("MSGALERT") << ui::BoxKind::kAlert << int(QMessageBox::Warning);
    QTest::newRow("NMSGBOX") << ui::BoxKind::kNMsgBox << int(QMessageBox::Warning);
    QTest::newRow("MSGINFO") << ui::BoxKind::kInfo << int(QMessageBox::Information);
    QTest::newRow("MSGSTOP") << ui::BoxKind::kStop << int(QMessageBox::Critical);
  }
  void messageBoxesShowTextAndCaption() {
    QFETCH(ui::BoxKind, kind);
    QFETCH(int, icon);
    QString text, title;
    int shown_icon = -1;
    // WhenModal runs the callback once the box is modal, and *ran reports whether it did; clicking
    // OK ends the box so the call below returns.
    auto ran = WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      QVERIFY(box);
      text = box->text();
      title = box->windowTitle();
      shown_icon = box->icon();
      QAbstractButton* ok = ButtonOf(box, "OK");
      QVERIFY(ok);
      ok->click();
    });
    const std::string msg = W("Keine KOMPLETT-Einstellung \r\nfür diese Auswahl !\r\nDie Einstellung wird zurückgesetzt !");
    switch (kind) {
      case ui::BoxKind::kAlert: ui::MSGALERT(msg, "ACHTUNG"); break;
      case ui::BoxKind::kNMsgBox: ui::NMSGBOX(msg, "ACHTUNG"); break;
      case ui::BoxKind::kInfo: ui::MSGINFO(msg, "ACHTUNG"); break;
      default: ui::MSGSTOP(msg, "ACHTUNG"); break;
    }
    QVERIFY(*ran);
    // CRLF in the text is shown as a plain newline.
    QCOMPARE(text, QString::fromUtf8("Keine KOMPLETT-Einstellung \nfür diese Auswahl !\nDie Einstellung wird zurückgesetzt !"));
    QCOMPARE(title, QStringLiteral("ACHTUNG"));
    QCOMPARE(shown_icon, icon);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // Without a caption MSGINFO uses "Information" and MSGSTOP uses "Stop"; MSGINFO(42, true) turns
  // both values into text, giving the title ".T." and the text "42".
  void defaultCaptionsAndShownValues() {
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
      auto ran = WhenModal([&](QWidget* w) {
        seen << w->windowTitle() + "|" + qobject_cast<QMessageBox*>(w)->text();
        ButtonOf(w, "OK")->click();
      });
      if (i == 0) ui::MSGINFO("Vorgang beendet !");
      if (i == 1) ui::MSGSTOP("Incorrect parameter passed to function MsgList");
      if (i == 2) ui::MSGINFO(42, true);
      QVERIFY(*ran);
    }
    QCOMPARE(seen, QStringList({"Information|Vorgang beendet !", "Stop|Incorrect parameter passed to function MsgList",
                                ".T.|42"}));
  }

  // Only the yes button returns true; Escape and the close box both count as no.
  void yesNoIsTrueOnlyForYes_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("expected");
    QTest::newRow("Ja") << "&Ja" << true;
    QTest::newRow("Nein") << "&Nein" << false;
    QTest::newRow("Escape") << "" << false;
    QTest::newRow("close box") << "close" << false;
  }
  void yesNoIsTrueOnlyForYes() {
    QFETCH(QString, press);
    QFETCH(bool, expected);
    QString text, title;
    auto ran = WhenModal([&](QWidget* w) {
      text = qobject_cast<QMessageBox*>(w)->text();
      title = w->windowTitle();
      if (press.isEmpty())
        QTest::keyClick(w, Qt::Key_Escape);
      else if (press == "close")
        w->close();
      else
        ButtonOf(w, press)->click();
    });
    bool answer = ui::MSGYESNO(W("Öffnen EXCLUSIVE  von C:\\DATEN\\PRODUKT.DBF zur Zeit nicht möglich! Noch einmal probieren?"),
                               "Netzwerk-Fehler -> ADMIN !");
    QVERIFY(*ran);
    QCOMPARE(answer, expected);
    QCOMPARE(text, QString::fromUtf8("Öffnen EXCLUSIVE  von C:\\DATEN\\PRODUKT.DBF zur Zeit nicht möglich! Noch einmal probieren?"));
    QCOMPARE(title, QStringLiteral("Netzwerk-Fehler -> ADMIN !"));
  }

  void waitBoxClosesItselfAfterItsTime() {
    QString text, title, name;
    QElapsedTimer clock;
    // The callback only reads the box and does not close it, so the return below comes from the
    // box's own 0.15 s timer.
    auto ran = WhenModal([&](QWidget* w) {
      name = w->objectName();
      title = w->windowTitle();
      text = w->findChild<QLabel*>("text")->text();
    });
    clock.start();
    ui::MSGWAIT("Bitte warten ...\r\nDer Index wird gelesen", "Hinweis", 0.15);
    qint64 elapsed = clock.elapsed();
    QVERIFY(*ran);
    QCOMPARE(name, QStringLiteral("waitBox"));
    QCOMPARE(title, QStringLiteral("Hinweis"));
    QCOMPARE(text, QStringLiteral("Bitte warten ...\nDer Index wird gelesen"));
    // Requiring 140 rather than 150 ms leaves room for timer granularity.
    QVERIFY2(elapsed >= 140, qPrintable(QString::number(elapsed)));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // During the action the run box is visible and the event loop counts as running; afterwards both
  // are false again.
  void runBoxIsShownWhileTheActionRuns() {
    bool visible_inside = false, loop_inside = false;
    QString text, title;
    QVERIFY(!toolkit_->EventLoopRunning());
    ui::MSGRUN("Die Datei wird gelesen ...", "Bitte warten", [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "runBox" && w->isVisible()) {
          visible_inside = true;
          title = w->windowTitle();
          text = w->findChild<QLabel*>("text")->text();
        }
      loop_inside = toolkit_->EventLoopRunning();
    });
    QVERIFY(visible_inside);
    QVERIFY(loop_inside);
    QCOMPARE(title, QStringLiteral("Bitte warten"));
    QCOMPARE(text, QStringLiteral("Die Datei wird gelesen ..."));
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!(w->objectName() == "runBox" && w->isVisible()));
    QVERIFY(!toolkit_->EventLoopRunning());
  }

  // The copy loop's shape: end flag, meter, text line, SYSREFRESH per record.
  void progressBoxCancelStopsTheLoop() {
    int stopped_at = 0;
    QString caption, line;
    // The click is posted at record 3 and dispatched by that record's SYSREFRESH (interval 0), so
    // end is already set when record 4 would start and stopped_at stays 3. The text line still
    // shows record 3.
    bool cancelled = ui::MSGMETER(
        [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox& box, bool& end) {
          meter.SetTotal(1000000);
          text.SetText("Datei : ");
          caption = ui::qt::ToQt(box.Caption());
          auto* window = QApplication::activeModalWidget();
          QPushButton* cancel = window->findChild<QPushButton*>("cancel");
          for (int n = 1; n <= 1000000; ++n) {
            if (end) break;
            stopped_at = n;
            meter.Set(n);
            text.SetText("Anpassung PRODUKT.DBF => " + std::to_string(n));
            if (n == 3) PostClick(cancel);  // the user clicks while record 3 is copied
            ui::SYSREFRESH();
          }
          line = window->findChild<QLabel*>("textLine")->text();
        },
        "Datei : ", W("Es werden : 1000000 CDX - Datensätze erzeugt ..."));
    QVERIFY(cancelled);
    QCOMPARE(stopped_at, 3);
    QCOMPARE(caption, QString::fromUtf8("Es werden : 1000000 CDX - Datensätze erzeugt ..."));
    QCOMPARE(line, QStringLiteral("Anpassung PRODUKT.DBF => 3"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  // With the default interval a tight loop repaints its box far less often
  // than it calls SYSREFRESH, and a click still ends it.
  void progressBoxInATightLoop() {
    // A second toolkit with default options, installed only for this test; its default refresh
    // interval means SYSREFRESH dispatches only now and then.
    ui::qt::QtToolkit paced;
    ui::ScopedToolkit scope(&paced);
    // Counts the paint events of the text line; returning false lets each event through.
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    int stopped_at = 0;
    bool cancelled = ui::MSGMETER(
        [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox&, bool& end) {
          auto* window = QApplication::activeModalWidget();
          window->findChild<QLabel*>("textLine")->installEventFilter(&counter);
          meter.SetTotal(10000000);
          for (int n = 1; n <= 10000000 && !end; ++n) {
            stopped_at = n;
            meter.Set(n);
            text.SetText("Anpassung ZEKKART.DBF => " + std::to_string(n));
            if (n == 3) PostClick(window->findChild<QPushButton*>("cancel"));
            ui::SYSREFRESH();
          }
        },
        "Datei : ");
    QVERIFY(cancelled);
    // The click is dispatched some time after record 3, but before the loop could finish.
    QVERIFY(stopped_at > 3 && stopped_at < 10000000);
    // Fewer paints than a tenth of the records proves that most refreshes did not repaint.
    QVERIFY2(counter.paints * 10 < stopped_at, qPrintable(QString("%1 paints, %2 records").arg(counter.paints).arg(stopped_at)));
  }

  void progressBoxRunsToTheEndWithoutCancel() {
    int meter_value = -1, meter_max = -1;
    QString title, first_line, cancel_text;
    // With default options the title is "Please, wait" and the cancel button reads "&Cancel". The
    // bar runs from 0 to 1000, so the last Set(1) of a total of 3 gives 1000 / 3, which truncates
    // to 333.
    bool cancelled = ui::MSGMETER(
        [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox&, bool& end) {
          auto* window = QApplication::activeModalWidget();
          title = window->windowTitle();
          first_line = window->findChild<QLabel*>("textLine")->text();
          cancel_text = window->findChild<QPushButton*>("cancel")->text();
          meter.SetTotal(3);
          for (int remaining = 3; remaining >= 1 && !end; --remaining) {
            text.SetText("verbleibende Versuche : " + std::to_string(remaining) + ". Versuch...");
            meter.Set(remaining);
            ui::SYSREFRESH();
          }
          auto* bar = window->findChild<QProgressBar*>("meter");
          meter_value = bar->value();
          meter_max = bar->maximum();
        },
        "verbleibende Versuche : 3. Versuch...");
    QVERIFY(!cancelled);
    QCOMPARE(title, QStringLiteral("Please, wait"));
    QCOMPARE(first_line, QStringLiteral("verbleibende Versuche : 3. Versuch..."));
    QCOMPARE(cancel_text, QStringLiteral("&Cancel"));
    QCOMPARE(meter_max, 1000);
    QCOMPARE(meter_value, 333);  // 1 of 3
  }

  void progressBoxCloseBoxCountsAsCancel() {
    int rounds = 0;
    bool cancelled = ui::MSGMETER(
        [&](ui::Meter&, ui::TextLine&, ui::ProgressBox&, bool& end) {
          QWidget* window = QApplication::activeModalWidget();
          // The close event is dispatched by the first SYSREFRESH and sets end, so the loop runs
          // exactly once.
          QCoreApplication::postEvent(window, new QCloseEvent());
          while (!end && rounds < 1000) {
            ++rounds;
            ui::SYSREFRESH();
          }
          QVERIFY(window->isVisible());  // only the action ends the box
        },
        "Datei : ");
    QVERIFY(cancelled);
    QCOMPARE(rounds, 1);
  }

  void hourglassUntilTheProgramWaitsAgain() {
    // CURSORWAIT sets a wait cursor as the override cursor, and SYSREFRESH keeps it. Only when the
    // program sits idle in an event loop for about 30 ms is the override removed.
    ui::CURSORWAIT();
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui::SYSREFRESH();  // working on: the hourglass stays
    QVERIFY(QGuiApplication::overrideCursor());
    QEventLoop idle;
    QTimer::singleShot(30, &idle, &QEventLoop::quit);
    idle.exec();
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  }

  void errorDialogShowsTheReport() {
    QString title, message, log_text, label, footer1, footer3;
    QStringList stack;
    int current = -1;
    bool has_bitmap = false;
    opened_.clear();
    auto ran = WhenModal([&](QWidget* w) {
      title = w->windowTitle();
      message = w->findChild<QLabel*>("message")->text();
      auto* log = w->findChild<QPushButton*>("logButton");
      log_text = log->text();
      label = w->findChild<QLabel*>("stackLabel")->text();
      auto* list = w->findChild<QListWidget*>("stack");
      for (int i = 0; i < list->count(); ++i) stack << list->item(i)->text();
      current = list->currentRow();
      footer1 = w->findChild<QLabel*>("footer1")->text();
      footer3 = w->findChild<QLabel*>("footer3")->text();
      has_bitmap = !w->findChild<QLabel*>("bitmap")->pixmap().isNull();
      // Pressing the log button passes the spec's log path to open_text_file, which records it in
      // opened_.
      log->click();
      // left to right: retry, cancel, keep
      auto* again = ButtonOf(w, "&neuer Versuch");
      auto* cancel = ButtonOf(w, "&Abbruch");
      auto* keep = ButtonOf(w, "&alter Zustand");
      QVERIFY(again && cancel && keep);
      QVERIFY(again->x() < cancel->x() && cancel->x() < keep->x());
      QVERIFY(qobject_cast<QPushButton*>(cancel)->isDefault());
      QVERIFY(cancel->y() > list->y() + list->height());
      // Resizable: the list takes what the dialog gains, the buttons stay
      // below it.
      const QSize list_before = list->size();
      // The list grows by exactly what the dialog gains, and the buttons stay below it and inside
      // the window.
      w->resize(w->width() + 200, w->height() + 150);
      QCOMPARE(list->size(), list_before + QSize(200, 150));
      QVERIFY(cancel->y() > list->y() + list->height());
      QVERIFY(cancel->y() + cancel->height() < w->height());
      again->click();
    });
    // ShowErrorDialog returns the choice of the pressed button, here retry.
    ui::ErrorChoice c = toolkit_->ShowErrorDialog(ErrorSpec(true, true));
    QVERIFY(*ran);
    QCOMPARE(c, ui::ErrorChoice::kRetry);
    QCOMPARE(title, QStringLiteral("Zek32  Fehlermeldungen"));
    QCOMPARE(message, QStringLiteral("   Fehler Beschreibung : Error DBFCDX/1012  Corruption detected: "
                                     "C:\\DATEN\\FAKTURA.CDX & mehr\n"));
    QCOMPARE(log_text, QString::fromUtf8("FEHLER_4.log - Datei öffnen"));
    QCOMPARE(label, QStringLiteral("&Stack Liste :"));
    QCOMPARE(stack, QStringList({"   Aufruf von : NEU_IND3 => ORDCREATE(12)", "   Aufruf von : MAIN => NEUINDEX1(88)"}));
    QCOMPARE(current, 0);
    QCOMPARE(footer1, QStringLiteral("Schicken Sie uns bitte die : < FEHLER_1.log bis 10  >  DATEIEN "));
    QCOMPARE(footer3, QStringLiteral("um den / die aufgetretenen Fehler  zu beheben !!!"));
    QVERIFY(has_bitmap);
    QCOMPARE(opened_, std::vector<std::string>{"/data/FEHLER_4.log"});
  }

  void errorDialogChoices_data() {
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("keep") << true << true << "&alter Zustand" << int(ui::ErrorChoice::kDefault)
                          << QStringList{"&neuer Versuch", "&Abbruch", "&alter Zustand"};
    QTest::newRow("cancel") << true << true << "&Abbruch" << int(ui::ErrorChoice::kNone)
                            << QStringList{"&neuer Versuch", "&Abbruch", "&alter Zustand"};
    QTest::newRow("close box") << false << true << "close" << int(ui::ErrorChoice::kNone)
                               << QStringList{"&Abbruch", "&alter Zustand"};
    QTest::newRow("only cancel") << false << false << "&Abbruch" << int(ui::ErrorChoice::kNone)
                                 << QStringList{"&Abbruch"};
    QTest::newRow("retry alone") << true << false << "&neuer Versuch" << int(ui::ErrorChoice::kRetry)
                                 << QStringList{"&Abbruch", "&neuer Versuch"};
  }
  void errorDialogChoices() {
    QFETCH(bool, retry);
    QFETCH(bool, keep);
    QFETCH(QString, press);
    QFETCH(int, expected);
    QFETCH(QStringList, buttons);
    QStringList shown;
    auto ran = WhenModal([&](QWidget* w) {
      // Choice buttons are told apart by the "choice_" name prefix and sorted by x, so the list
      // reads left to right.
      QList<QPushButton*> all = w->findChildren<QPushButton*>();
      std::sort(all.begin(), all.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
      for (QPushButton* b : all)
        if (b->objectName().startsWith("choice_")) shown << b->text();
      // Closing the window counts as kNone, the same as cancel.
      if (press == "close")
        w->close();
      else
        ButtonOf(w, press)->click();
    });
    ui::ErrorChoice c = toolkit_->ShowErrorDialog(ErrorSpec(retry, keep));
    QVERIFY(*ran);
    QCOMPARE(int(c), expected);
    QCOMPARE(shown, buttons);
  }

  void windowTitlesAndLoopWhileABoxIsShown() {
    std::vector<std::string> titles;
    bool loop = false;
    auto ran = WhenModal([&](QWidget* w) {
      // While the box is shown its title is among the top-level window titles and the event loop
      // counts as running; both are read inside the callback for that reason.
      titles = toolkit_->TopLevelWindowTitles();
      loop = toolkit_->EventLoopRunning();
      ButtonOf(w, "OK")->click();
    });
    ui::MSGINFO("x", W("Größe"));
    QVERIFY(*ran);
    QVERIFY(loop);
    QVERIFY(std::find(titles.begin(), titles.end(), W("Größe")) != titles.end());
    QVERIFY(!toolkit_->EventLoopRunning());
  }
};

QTEST_MAIN(BoxesTest)
#include "boxes_test.moc"
