// The desktop program's own flows on real data directories: the main dialog
// the program shows, over the Qt toolkit, driven by mouse clicks on its
// table list, mode selector and button bar, with every box and dialog that
// opens answered the way a user answers it, and the files on disk checked
// afterwards.
//
// - "Index Aufbau" of one group and of all groups on a demo data directory
//   whose index files are out of date: the boxes, the caption and meter
//   following each tag, the tag reports, and the rebuilt CDX files compared
//   key by key with their records.
// - "Index Aufbau" of a large table dispatches queued events while it
//   builds, so that the main window repaints.
// - "Struktur Anpassung" stopped by Cancel in its progress box: the copy
//   ends at the record being copied, the table stays as it was and the work
//   table is removed.
// - "Index Test" on a table of 200 000 records: the record browse shows the
//   first and the last records in the tag's order and reads only the
//   records it shows.
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/main_dialog.h"
#include "app/program_state.h"
#include "app/structures.h"
#include "app/tags.h"
#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "errors/error_sys.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "platform/paths.h"
#include "tests/gui/gui_test_util.h"
#include "tools/demo/demo_data.h"
#include "tools/demo/table_writer.h"
#include "ui/qt/browse.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/value_text.h"

using namespace dbs;
using dbs::test::ButtonOf;

namespace {

const QString kPrompt = QString::fromUtf8(
    "ACHTUNG !!! Wenn Sie diesen Vorgang durchführen ,\n"
    "darf kein weiterer Anwender im Netz sein. Wollen Sie den \n"
    "Vorgang fortsetzen ?");
const QString kReportCaption = QStringLiteral("Informationen und Strukturaufbau der FOXPRO-CDX-Indexdateien");

QString Q(const std::string& cp1252) { return ui::qt::ToQt(cp1252); }

// Lets a window lay out and draw, as it does when it is on the screen.
void Draw(QWidget* w) {
  QCoreApplication::processEvents();
  (void)w->grab();
  QCoreApplication::processEvents();
}

// Plays the user in every modal window other than the main dialog: notes
// each box as "caption | text" ("? " before a question, "% " before a
// progress box), answers questions with "&Ja", confirms alerts with "OK",
// notes the rows of each tag report and closes it with "&Ende". Progress
// boxes and record browses are handed to the test's own callbacks. Any
// other window is noted as unexpected and closed.
class User {
 public:
  User() {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  void set_main(QWidget* main) { main_ = main; }

  std::function<void(QWidget* box)> on_progress;  // on every look while a progress box is shown
  std::function<void(QDialog* dialog)> on_browse;  // must close the browse
  // Called when a tag report is shown, before it is closed.
  std::function<void(QWidget* report)> on_report;

  QStringList boxes;
  std::vector<std::vector<QStringList>> reports;

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    // The main dialog (the template "INDEX") is the user's to drive.
    if (!w || w == main_ || w->objectName() == u"INDEX" || !w->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      const bool question = box->objectName() == u"yesNoBox";
      boxes << (question ? QStringLiteral("? ") : QString()) + box->windowTitle() + " | " + box->text();
      Click(w, ButtonOf(box, question ? QStringLiteral("&Ja") : QStringLiteral("OK")));
      return;
    }
    if (w->objectName() == u"progressBox") {
      if (w != progress_) boxes << "% " + w->windowTitle();
      progress_ = w;
      if (on_progress) on_progress(w);
      return;
    }
    if (w->windowTitle() == kReportCaption) {
      std::vector<QStringList> rows;
      if (auto* view = w->findChild<QTableView*>()) {
        for (int r = 0; r < view->model()->rowCount(); ++r) {
          QStringList row;
          for (int c = 0; c < view->model()->columnCount(); ++c) row << view->model()->index(r, c).data().toString();
          rows.push_back(row);
        }
      }
      reports.push_back(rows);
      boxes << QStringLiteral("report");
      if (on_report) on_report(w);
      Click(w, ButtonOf(w, QStringLiteral("&Ende")));
      return;
    }
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && w->windowTitle().startsWith(QStringLiteral("Browse =>")) && on_browse) {
      boxes << w->windowTitle();
      on_browse(dialog);
      if (w->isVisible()) dialog->reject();
      return;
    }
    boxes << "unexpected: " + w->windowTitle();
    if (dialog)
      dialog->reject();
    else
      w->close();
  }

  void Click(QWidget* window, QAbstractButton* button) {
    if (button) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      boxes << "no button in: " + window->windowTitle();
      if (auto* d = qobject_cast<QDialog*>(window)) d->reject();
    }
  }

  QTimer timer_;
  QWidget* main_ = nullptr;
  QWidget* progress_ = nullptr;
};

// Notes every caption a window takes.
class TitleLog : public QObject {
 public:
  QStringList titles;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::WindowTitleChange) titles << static_cast<QWidget*>(o)->windowTitle();
    return false;
  }
};

// The main dialog as the user sees it.
struct Screen {
  QDialog* main = nullptr;
  QTableView* tables = nullptr;
  ui::qt::QtButtonBar* bar = nullptr;
  QRadioButton* komplett = nullptr;
  QProgressBar* meter = nullptr;
  // What the user saw of the main dialog: every caption it took, the one it
  // had when it was closed, every value of the main meter (of 1000).
  QStringList titles;
  QString final_title;
  QList<int> meter_values;

  // Clicks row `row` (from 1) of the table list.
  void ClickRow(int row) {
    QModelIndex at = tables->model()->index(row - 1, 0);
    tables->scrollTo(at);
    Draw(tables);
    QTest::mouseClick(tables->viewport(), Qt::LeftButton, {}, tables->visualRect(at).center());
  }
  // Clicks button `n` (from 1) of the button bar.
  void ClickButton(int n) { QTest::mouseClick(bar->button(n), Qt::LeftButton); }
};

// Runs the main dialog the program shows for the data directory of `st`,
// with the Qt toolkit, until it is closed. `script` plays the user once the
// dialog is up; afterwards the dialog is closed with its "Ende" button if
// it is still open.
void RunProgram(app::ProgramState& st, User& user, const std::function<void(Screen&)>& script, Screen* out = nullptr) {
  app::MainWindow w;
  w.state = &st;
  Screen s;
  TitleLog titles;
  QTimer start;
  start.setInterval(1);
  QObject::connect(&start, &QTimer::timeout, [&] {
    if (!w.dialog) return;
    auto* qd = static_cast<ui::qt::QtDialog*>(w.dialog);
    if (!qd->widget()->isVisible() || QApplication::activeModalWidget() != qd->widget()) return;
    start.stop();
    s.main = qd->widget();
    s.tables = static_cast<ui::qt::QtArrayBrowse*>(w.table_list)->view();
    for (const auto& c : qd->controls())
      if (auto* bar = dynamic_cast<ui::qt::QtButtonBar*>(c.get())) s.bar = bar;
    s.komplett = static_cast<ui::qt::QtRadioGroup*>(w.radio)->buttons().at(1);
    s.meter = dynamic_cast<ui::qt::QtMeter*>(w.meter)->bar();
    s.main->installEventFilter(&titles);
    QObject::connect(s.meter, &QProgressBar::valueChanged, s.meter, [&s](int v) { s.meter_values << v; });
    user.set_main(s.main);
    Draw(s.main);
    script(s);
    s.titles = titles.titles;
    s.final_title = s.main->windowTitle();
    if (w.dialog && w.dialog->Active()) s.ClickButton(8);
  });
  start.start();
  app::RunMainDialog(w);
  user.set_main(nullptr);
  s.main = nullptr;  // gone with the dialog
  s.tables = nullptr;
  s.bar = nullptr;
  s.komplett = nullptr;
  s.meter = nullptr;
  if (out) *out = s;
}

std::string Upper(std::string s) { return platform::ToUpperAscii(s); }

// A path in `dir` whatever the letter case of the file on disk.
std::string InDir(const QTemporaryDir& dir, const std::string& name) {
  return platform::ResolveCaseInsensitive(platform::JoinPath(dir.path().toStdString(), name));
}

// The structural check of the CDX file of table `path`, every key compared
// with the key its tag builder makes of the record: the findings, and the
// names of the tags in `tags`.
QStringList IndexFindings(const std::string& path, QStringList* tags = nullptr) {
  QStringList out;
  if (!DBUSEAREA(true, "DBFCDX", path, "", true)) return {"cannot open " + QString::fromStdString(path)};
  auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
  if (!area || area->bags().empty()) {
    DBCLOSEAREA();
    return {"no index: " + QString::fromStdString(path)};
  }
  if (tags) {
    tags->clear();
    for (int n = 1; !ORDNAME(n).empty(); ++n) *tags << QString::fromStdString(ORDNAME(n));
  }
  // A tag whose keys are built with another expression than the text it
  // stores (TERMIN1: DTOS, stored as dtoc) is compared with the keys of
  // that expression.
  cdx::Bag& bag = *area->bags()[0].bag;
  for (auto& tag : bag.tags()) {
    const app::TagDef* def = app::FindTag(tag->name);
    if (def && !def->key_eval.empty()) {
      tag->key_eval = CompileKeyEvaluator(def->key_eval);
      tag->key_field = 0;
    }
  }
  cdx::RecordKeys rk = area->RecordKeySource();
  cdx::VerifyOptions vo;
  vo.fresh_build = true;
  for (const cdx::Finding& f : cdx::VerifyBag(bag, &rk, vo))
    out << QString::fromStdString(cdx::FormatFinding(f));
  DBCLOSEAREA();
  return out;
}

QStringList TagNames(const app::TagGroup& g) {
  QStringList names;
  for (const app::TagDef& t : g.tags) names << QString::fromStdString(t.name);
  return names;
}

// A demo data directory: every table with `records` records (FAKTURA with
// `faktura`), the index files as in a directory that needs its rebuild.
bool MakeDemo(const QTemporaryDir& dir, uint32_t records, uint32_t faktura, demo::CdxMode cdx) {
  demo::Options o;
  o.records = records;
  o.faktura = faktura;
  o.cdx = cdx;
  o.konvert = false;
  o.backup = false;
  demo::Report report;
  std::string error;
  if (!demo::Generate(dir.path().toStdString(), o, &report, &error)) {
    qWarning("%s", error.c_str());
    return false;
  }
  return true;
}

std::string Bytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

// Counts the reads of table files (.DBF) made through the engine's files.
class CountingEnv final : public platform::Env {
 public:
  explicit CountingEnv(platform::Env* base) : base_(base) {}
  int64_t table_reads() const { return table_reads_; }

  platform::Status Open(const std::string& path, const platform::OpenOptions& opts,
                        std::unique_ptr<platform::File>* out) override {
    platform::Status s = base_->Open(path, opts, out);
    if (s.ok()) *out = std::make_unique<CountingFile>(std::move(*out), IsTable(path) ? &table_reads_ : nullptr);
    return s;
  }
  platform::Status Create(const std::string& path, platform::Share share, std::unique_ptr<platform::File>* out) override {
    return base_->Create(path, share, out);
  }
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  platform::Status Delete(const std::string& path) override { return base_->Delete(path); }
  platform::Status Rename(const std::string& from, const std::string& to) override { return base_->Rename(from, to); }
  platform::Status CreateTemp(const std::string& dir, const std::string& prefix, std::string* name,
                              std::unique_ptr<platform::File>* out) override {
    return base_->CreateTemp(dir, prefix, name, out);
  }
  platform::Status MakeDirectory(const std::string& path) override { return base_->MakeDirectory(path); }
  platform::Status RemoveEmptyDirectory(const std::string& path) override { return base_->RemoveEmptyDirectory(path); }
  int64_t WallClockSeconds() override { return base_->WallClockSeconds(); }
  platform::Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    return base_->ListDirectory(dir, names);
  }
  std::string Resolve(const std::string& path) override { return base_->Resolve(path); }
  uint64_t NowMillis() override { return base_->NowMillis(); }
  void SleepMillis(uint64_t ms) override { base_->SleepMillis(ms); }

 private:
  static bool IsTable(const std::string& path) { return Upper(path).ends_with(".DBF"); }

  class CountingFile final : public platform::File {
   public:
    CountingFile(std::unique_ptr<platform::File> f, int64_t* reads) : f_(std::move(f)), reads_(reads) {}
    platform::Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
      if (reads_) ++*reads_;
      return f_->Read(offset, buf, n, got);
    }
    platform::Status Write(uint64_t offset, const void* buf, size_t n, size_t* put) override {
      return f_->Write(offset, buf, n, put);
    }
    platform::Status Size(uint64_t* size) override { return f_->Size(size); }
    platform::Status Truncate(uint64_t size) override { return f_->Truncate(size); }
    platform::Status Sync() override { return f_->Sync(); }
    platform::Status Lock(uint64_t offset, uint64_t length, platform::LockType type, platform::LockWait wait) override {
      return f_->Lock(offset, length, type, wait);
    }
    platform::Status Unlock(uint64_t offset, uint64_t length) override { return f_->Unlock(offset, length); }
    const std::string& Path() const override { return f_->Path(); }

   private:
    std::unique_ptr<platform::File> f_;
    int64_t* reads_;
  };

  platform::Env* base_;
  int64_t table_reads_ = 0;
};

}  // namespace

class MainFlowsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ui::qt::QtToolkit> toolkit_;
  std::unique_ptr<ui::ScopedToolkit> scope_;
  QTemporaryDir logs_;

 private slots:
  void initTestCase() {
    toolkit_ = std::make_unique<ui::qt::QtToolkit>();
    scope_ = std::make_unique<ui::ScopedToolkit>(toolkit_.get());
    // As in the program: the error handler first, then the settings.
    ErrorSysOptions o;
    o.log_directory = logs_.path().toStdString();
    SetErrorSysOptions(o);
    ERRORSYS();
    app::ApplyGlobalSettings();
  }
  void cleanupTestCase() {
    DBCLOSEALL();
    scope_.reset();
    toolkit_.reset();
  }
  void cleanup() { DBCLOSEALL(); }

  // Rows of the table list set the file group, then button 1 rebuilds the
  // group's index: FAKTURA, whose index file lacks the last quarter of its
  // records.
  void indexBuildOfOneGroup() {
    QTemporaryDir dir;
    QVERIFY(MakeDemo(dir, 20, 400, demo::CdxMode::kStale));
    const std::string faktura = InDir(dir, "FAKTURA.DBF");
    QVERIFY(!IndexFindings(faktura).isEmpty());  // out of date before
    const std::string produkt_cdx = Bytes(InDir(dir, "PRODUKT.CDX"));

    app::ProgramState st = app::NewProgramState(dir.path().toStdString());
    User user;
    struct Step {
      int row;
      std::string flagx;
      bool index;
    };
    std::vector<Step> steps;
    QString caption_at_report;
    bool report_scrolls = false, last_column_whole = false, main_lists_fixed = false;
    Screen s;
    RunProgram(
        st, user,
        [&](Screen& sc) {
          // Until the user moves, group "1" is chosen.
          steps.push_back({0, st.flagx, st.lINDEX});
          for (int row : {16, 17, 20, 15, 1, 22}) {
            sc.ClickRow(row);
            steps.push_back({st.nPOSIT, st.flagx, st.lINDEX});
          }
          user.on_report = [&](QWidget* report) {
            caption_at_report = sc.main->windowTitle();
            // The report's seven columns are wider than its browse: it
            // scrolls sideways, and at the right end the last column is
            // whole.
            auto* view = report->findChild<QTableView*>();
            Draw(report);
            QScrollBar* bar = view->horizontalScrollBar();
            report_scrolls = bar->isVisible() && bar->maximum() > 0;
            bar->setValue(bar->maximum());
            Draw(report);
            const int last = view->model()->columnCount() - 1;
            last_column_whole = view->columnViewportPosition(last) >= 0 &&
                                view->columnViewportPosition(last) + view->columnWidth(last) <= view->viewport()->width();
          };
          // The main dialog's lists scroll sideways only when the dialog is
          // narrower than its template (a small screen).
          main_lists_fixed = sc.tables->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff ||
                             sc.tables->horizontalHeader()->length() > sc.tables->viewport()->width();
          sc.ClickButton(1);
        },
        &s);

    // The change of the current row.
    std::vector<std::tuple<int, std::string, bool>> seen, want = {
        {0, "1", false}, {16, " ", false}, {17, "3", false}, {20, "3", true}, {15, "2", false}, {1, " ", false},
        {22, "3", true}};
    for (const Step& x : steps) seen.emplace_back(x.row, x.flagx, x.index);
    QCOMPARE(seen, want);

    // The boxes, as the program shows them.
    QCOMPARE(user.boxes, (QStringList{"? INDEX / STRUKTUR - Aufbau : FAKTURA.DBF | " + kPrompt, "report",
                                      "ACHTUNG | Der Gruppen-Index wurde aufgebaut !"}));
    // The caption follows each tag and keeps the last one.
    QCOMPARE(s.titles,
             (QStringList{"Index-Aufbau Datei :   FAKT1.cdx", "Index-Aufbau Datei :   FAKT2.cdx",
                          "Index-Aufbau Datei :   FAKT3.cdx", "Index-Aufbau Datei :   FAKT4.cdx",
                          "Index-Aufbau Datei :   FAKT5.cdx", "Index-Aufbau Datei :   FAKT6.cdx"}));
    QCOMPARE(caption_at_report, QStringLiteral("Index-Aufbau Datei :   FAKT6.cdx"));
    QVERIFY(report_scrolls);
    QVERIFY(last_column_whole);
    QVERIFY(main_lists_fixed);
    QCOMPARE(s.final_title, QStringLiteral("Index-Aufbau Datei :   FAKT6.cdx"));
    // The meter after each tag, then back to 0 (in thousandths).
    QCOMPARE(s.meter_values, (QList<int>{170, 340, 510, 680, 840, 1000, 0}));

    // The tag report, read back from the new file.
    QCOMPARE(user.reports.size(), size_t{1});
    const std::vector<QStringList>& report = user.reports[0];
    QCOMPARE(report.size(), size_t{6});
    const QString bag = report[0][1];
    QVERIFY2(bag.toUpper().contains("FAKTURA"), qPrintable(bag));
    const QString k12 = "LOWER(archiv_nr) + DESCEND(str(jahrgang) + STR(monat) + rechng_nr)";
    const QString k34 = "STR(jahrgang) + rechng_nr + archiv_nr";
    QCOMPARE(report, (std::vector<QStringList>{
                         {"1", bag, "FAKT1", k12, "UNIQUE", "", "AUF"},
                         {"2", bag, "FAKT2", k12, " ", "", "AUF"},
                         {"3", bag, "FAKT3", k34, "UNIQUE", "", "AB"},
                         {"4", bag, "FAKT4", k34, " ", "", "AB"},
                         {"5", bag, "FAKT5", "STR(jahrgang) + STR(RETZREST) + STR(monat) + raten_typ + STR(abteilung)",
                          " ", "", "AUF"},
                         {"6", bag, "FAKT6", "LOWER(archiv_nr) + rate_zuord + raten_typ", " ", "", "AUF"}}));

    // On disk: a new FAKTURA index whose every key matches its record; the
    // other groups' files untouched.
    DBCLOSEALL();
    QStringList tags;
    QCOMPARE(IndexFindings(faktura, &tags), QStringList{});
    QCOMPARE(tags, (QStringList{"FAKT1", "FAKT2", "FAKT3", "FAKT4", "FAKT5", "FAKT6"}));
    QVERIFY(Bytes(InDir(dir, "PRODUKT.CDX")) == produkt_cdx);
    QCOMPARE(st.NPROZENT, 0);
  }

  // " Komplett": every group from the first on, thirteen reports, whatever
  // row is chosen; the missing, stale and current index files all rebuilt.
  void indexBuildOfAllGroups() {
    QTemporaryDir dir;
    QVERIFY(MakeDemo(dir, 12, 12, demo::CdxMode::kMixed));
    QVERIFY(!IndexFindings(InDir(dir, "ZEKKART.DBF")).isEmpty());
    app::ProgramState st = app::NewProgramState(dir.path().toStdString());
    User user;
    Screen s;
    int mode_shown = 0;
    RunProgram(
        st, user,
        [&](Screen& sc) {
          QTest::mouseClick(sc.komplett, Qt::LeftButton);
          mode_shown = st.nKomplett;
          sc.ClickRow(42);  // SOFTWAR2
          sc.ClickButton(1);
        },
        &s);
    QCOMPARE(mode_shown, 2);

    QStringList want_boxes{"? INDEX / STRUKTUR - Aufbau : SOFTWARE.DBF | " + kPrompt};
    QStringList want_titles;
    for (const app::TagGroup& g : app::TagCatalogue()) {
      want_boxes << "report";
      for (const app::TagDef& t : g.tags) want_titles << Q(t.caption);
    }
    want_boxes << "ACHTUNG | Die Index-Dateien wurden komplett neu aufgebaut !";
    QCOMPARE(user.boxes, want_boxes);
    QCOMPARE(s.titles, want_titles);
    QCOMPARE(s.final_title, QStringLiteral("Index-Aufbau Datei :   STATIST1.cdx"));
    QCOMPARE(s.meter_values.last(), 0);
    QCOMPARE(st.nPOSIT, 0);

    DBCLOSEALL();
    size_t n = 0;
    for (const app::TagGroup& g : app::TagCatalogue()) {
      QCOMPARE(user.reports.at(n++).size(), g.tags.size());
      QStringList tags;
      QStringList findings = IndexFindings(InDir(dir, g.table), &tags);
      QVERIFY2(findings.isEmpty(), qPrintable(QString::fromStdString(g.table) + ": " + findings.join("\n")));
      QCOMPARE(tags, TagNames(g));
    }
    QVERIFY(!QFile::exists(QString::fromStdString(InDir(dir, "USER.CDX"))));
  }

  // Button 2 on FAKTURA: Cancel in the progress box while the records are
  // copied into the work table ends the copy at the record being copied,
  // and the table, its memo file and its index stay as they were.
  void cancelStopsTheCopy() {
    QTemporaryDir dir;
    const uint32_t records = 3000;
    QVERIFY(MakeDemo(dir, 5, records, demo::CdxMode::kFresh));
    const std::string dbf = Bytes(InDir(dir, "FAKTURA.DBF"));
    const std::string fpt = Bytes(InDir(dir, "FAKTURA.FPT"));
    const std::string cdx = Bytes(InDir(dir, "FAKTURA.CDX"));
    app::ProgramState st = app::NewProgramState(dir.path().toStdString());
    User user;
    int clicked_at = 0;
    QString progress_line;
    user.on_progress = [&](QWidget* box) {
      if (clicked_at) return;
      static const QRegularExpression copying(QStringLiteral("^Anpassung FAKTURA\\.DBF => (\\d+)$"));
      auto m = copying.match(box->findChild<QLabel*>("textLine")->text());
      if (!m.hasMatch() || m.captured(1).toInt() < 2) return;
      clicked_at = m.captured(1).toInt();
      progress_line = m.captured(0);
      QTest::mouseClick(box->findChild<QPushButton*>("cancel"), Qt::LeftButton);
    };
    RunProgram(st, user, [&](Screen& sc) {
      sc.ClickRow(19);
      sc.ClickButton(2);
    });

    QVERIFY2(clicked_at >= 2 && clicked_at < static_cast<int>(records), qPrintable(QString::number(clicked_at)));
    QCOMPARE(user.boxes, (QStringList{"? INDEX / STRUKTUR - Aufbau : FAKTURA.DBF | " + kPrompt,
                                      QString::fromUtf8("% Es werden : 3000 CDX - Datensätze erzeugt ..."),
                                      "Struktur-Anpassung | Vorgang beendet !",
                                      QString::fromUtf8("STRUKTUR-ANPASSUNG | Die Struktur der Datei < FAKTURA.DBF > "
                                                        "\nkonnte nicht angepaßt werden !")}));
    QVERIFY(!st.lStrukt);
    DBCLOSEALL();
    QVERIFY(Bytes(InDir(dir, "FAKTURA.DBF")) == dbf);
    QVERIFY(Bytes(InDir(dir, "FAKTURA.FPT")) == fpt);
    QVERIFY(Bytes(InDir(dir, "FAKTURA.CDX")) == cdx);
    // The cancelled copy left no work table in the data directory.
    QVERIFY(!platform::Env::Default()->Exists(InDir(dir, "K_FAKT.DBF")));
    QVERIFY(!platform::Env::Default()->Exists(InDir(dir, "K_FAKT.FPT")));
  }

  // "Index Aufbau" of a large table keeps the windows alive: events queued
  // while a tag is built are dispatched before the next tag starts, so the
  // main window repaints (before, nothing was dispatched between the
  // confirmation and the tag report).
  void indexBuildDispatchesWhileItWorks() {
    QTemporaryDir dir;
    QVERIFY(MakeDemo(dir, 5, 30000, demo::CdxMode::kStale));
    app::ProgramState st = app::NewProgramState(dir.path().toStdString());
    // Every SYSREFRESH dispatches here: with the default pacing a tag whose
    // tree is written in under 10 ms may pass without a dispatch, which says
    // nothing about whether the build dispatches at all.
    ui::qt::QtToolkitOptions every_call;
    every_call.refresh_interval_ms = 0;
    ui::qt::QtToolkit unpaced(every_call);
    ui::ScopedToolkit scope(&unpaced);
    User user;
    QStringList seen_while_building;
    QTimer probe;
    probe.setInterval(0);
    RunProgram(st, user, [&](Screen& sc) {
      sc.ClickRow(19);  // FAKTURA
      QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const QString t = sc.main->windowTitle();
        if (t.startsWith(QStringLiteral("Index-Aufbau Datei :")) && !seen_while_building.contains(t))
          seen_while_building << t;
      });
      probe.start();
      sc.ClickButton(1);
      probe.stop();
    });
    QCOMPARE(user.boxes.size(), 3);  // question, report, closing message
    // The probe ran while the first five of the six tags were being built,
    // not only once the report was up.
    QVERIFY2(seen_while_building.size() >= 5, qPrintable(seen_while_building.join(", ")));
  }

  // Button 5 on the row of SYSHILF2 over a table of 200 000 records whose
  // natural order is not the tag's: the browse opens on the first records
  // in tag order and ends on the last, reading only what it shows.
  void indexTestBrowsesALargeTableInTagOrder() {
    QTemporaryDir dir;
    const int64_t n = 200000;
    const std::string path = platform::JoinPath(dir.path().toStdString(), "SYSHILFE.DBF");
    // Headings in a mixed-case order unrelated to the record numbers: record
    // i (from 0) is heading (i * 7919 + 12345) mod n.
    auto heading_of = [n](int64_t i) {
      const int64_t h = (i * 7919 + 12345) % n;
      return QString("%1 %2").arg(i % 2 ? "Abschnitt" : "abschnitt").arg(h, 6, 10, QLatin1Char('0'));
    };
    {
      demo::TableWriter tw;
      QVERIFY(tw.Create(path, app::StructureOfGroup("6")->fields, "DBFCDX"));
      const int kopf = tw.layout().Find("KOPFZEILE"), id = tw.layout().Find("IDNUMMER"),
                inhalt = tw.layout().Find("INHALT1");
      for (int64_t i = 0; i < n; ++i) {
        demo::Row& r = tw.NewRow();
        r.Text(kopf, heading_of(i).toStdString());
        r.Num(id, i % 99999 + 1);
        r.Text(inhalt, "Inhalt " + std::to_string(i + 1));
        QVERIFY(tw.Append());
      }
      QVERIFY(tw.Close());
      // The index as its tag builder makes it.
      QVERIFY(DBUSEAREA(true, "DBFCDX", path, "", false));
      for (const app::TagDef& t : app::TagGroupOfGroup("6")->tags) {
        KeyEvaluator eval;
        if (!t.key_eval.empty()) eval = CompileKeyEvaluator(t.key_eval);
        QVERIFY(ORDCREATE("", t.name, t.key_text, eval, t.unique));
      }
      DBCLOSEAREA();
    }

    // What the engine gives walking the tag: the first and the last rows.
    const int k = 12;
    std::vector<QStringList> first, last;
    std::vector<uint32_t> first_recnos;
    {
      QVERIFY(DBUSEAREA(true, "DBFCDX", path, "", true));
      ORDSETFOCUS(OrderRef::Number(2));
      auto row = [] {
        QStringList cells;
        for (int f = 1; f <= FCOUNT(); ++f) cells << Q(ui::ValueText(FIELDGET(f)));
        return cells;
      };
      DBGOTOP();
      for (int i = 0; i < k && !DBEOF(); ++i) {
        first.push_back(row());
        first_recnos.push_back(RECNO());
        DBSKIP(1);
      }
      DBGOBOTTOM();
      for (int i = 0; i < k && !DBBOF(); ++i) {
        last.insert(last.begin(), row());
        DBSKIP(-1);
      }
      DBCLOSEAREA();
    }
    QCOMPARE(first.size(), size_t{k});
    QCOMPARE(last.size(), size_t{k});
    // The tag orders by the headings without regard to letter case, and
    // that is not the order of the records.
    for (int i = 0; i < k; ++i) {
      QCOMPARE(first[static_cast<size_t>(i)][0].trimmed().toLower(),
               QString("abschnitt %1").arg(i, 6, 10, QLatin1Char('0')));
      QCOMPARE(last[static_cast<size_t>(i)][0].trimmed().toLower(),
               QString("abschnitt %1").arg(n - k + i, 6, 10, QLatin1Char('0')));
    }
    QVERIFY(first_recnos[0] != 1 && first_recnos[1] != first_recnos[0] + 1);

    CountingEnv counting(platform::Env::Default());
    platform::ScopedDefaultEnv use_counting(&counting);
    app::ProgramState st = app::NewProgramState(dir.path().toStdString());
    User user;
    QString title;
    int rows = 0, top_row = -1, bottom_row = -1;
    std::vector<QStringList> shown_first, shown_last;
    int64_t lines_read = -1;
    user.on_browse = [&](QDialog* d) {
      title = d->windowTitle();
      auto* view = d->findChild<QTableView*>();
      if (!view) return;
      Draw(d);
      rows = view->model()->rowCount();
      top_row = view->rowAt(0);
      auto cells = [view](int r) {
        QStringList c;
        for (int col = 0; col < view->model()->columnCount(); ++col) c << view->model()->index(r, col).data().toString();
        return c;
      };
      for (int r = 0; r < k; ++r) shown_first.push_back(cells(r));
      // To the end, as the user gets there: Ctrl+End.
      view->setFocus();
      QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
      Draw(d);
      bottom_row = view->rowAt(view->viewport()->height() - 2);
      for (int r = rows - k; r < rows; ++r) shown_last.push_back(cells(r));
      lines_read = static_cast<ui::qt::RecordWindowModel*>(view->model())->reads().lines;
      QTest::mouseClick(ButtonOf(d, QStringLiteral("&Ende")), Qt::LeftButton);
    };
    RunProgram(st, user, [&](Screen& sc) {
      sc.ClickRow(38);  // SYSHILF2
      sc.ClickButton(5);
    });
    const int64_t table_reads = counting.table_reads();
    DBCLOSEALL();

    QCOMPARE(user.boxes, (QStringList{
                             "Browse =>    Datei : SYSHILFE      Index => LOWER(kopfzeile) + STR(idnummer)"}));
    QCOMPARE(rows, static_cast<int>(n));
    QCOMPARE(top_row, 0);
    QCOMPARE(shown_first, first);
    QCOMPARE(bottom_row, static_cast<int>(n - 1));
    QCOMPARE(shown_last, last);
    // Only windows of rows around the ones shown were read: from the top and
    // from the bottom, never the records between.
    const int64_t block = ui::qt::RecordWindowModel::kBlock;
    QVERIFY2(lines_read > 0 && lines_read <= 4 * block, qPrintable(QString::number(lines_read)));
    QVERIFY2(table_reads < 10 * block, qPrintable(QString::number(table_reads)));
  }
};

QTEST_MAIN(MainFlowsTest)
#include "main_flows_test.moc"
