#include "ui/qt/qt_toolkit.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "platform/machine.h"
#include "platform/process.h"
#include "ui/qt/error_dialog.h"
#include "ui/qt/qt_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/resources.h"

namespace dbs::ui::qt {

namespace {

constexpr Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                      Qt::WindowCloseButtonHint;

// A box of one centred text and no buttons (wait and run boxes).
QDialog* NewTextBox(const QString& object_name, const std::string& text, const std::string& caption) {
  auto* box = new QDialog(QtToolkit::OwnerWindow(), kBoxFlags);
  box->setObjectName(object_name);
  box->setWindowTitle(ToQt(caption));
  box->setFont(DialogFont());
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(24, 18, 24, 18);
  auto* label = new QLabel(ToQt(text), box);
  label->setObjectName(QStringLiteral("text"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  box->setMinimumWidth(260);
  return box;
}

// Counts a box that is shown outside of a modal event loop.
struct RunningBox {
  explicit RunningBox(int& n) : n_(n) { ++n_; }
  ~RunningBox() { --n_; }
  RunningBox(const RunningBox&) = delete;
  RunningBox& operator=(const RunningBox&) = delete;
  int& n_;
};

// Shows a window and lets it paint before a long action starts.
void ShowNow(QWidget* w) {
  w->show();
  w->raise();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  w->repaint();
}

// The progress box window: its close box and Escape press Cancel instead
// of closing it, since only its action may end it.
class ProgressWindow final : public QDialog {
 public:
  ProgressWindow(QWidget* parent, std::function<void()> cancel) : QDialog(parent, kBoxFlags), cancel_(std::move(cancel)) {}
  void reject() override { cancel_(); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    cancel_();
  }

 private:
  std::function<void()> cancel_;
};

// What the progress box's action works with.
class ProgressState final : public Meter, public TextLine, public ProgressBox {
 public:
  ProgressState(QDialog* window, QLabel* text, QProgressBar* bar) : window_(window), text_(text), bar_(bar) {}
  void SetTotal(double total) override {
    total_ = total;
    Show();
  }
  double Total() const override { return total_; }
  void Set(double position) override {
    pos_ = position;
    Show();
  }
  double Position() const override { return pos_; }
  void Refresh() override {
    Show();
    bar_->repaint();
  }
  void SetText(const std::string& text) override {
    line_ = text;
    text_->setText(ToQt(text));
  }
  std::string Text() const override { return line_; }
  std::string Caption() const override { return FromQt(window_->windowTitle()); }
  void SetCaption(const std::string& caption) override { window_->setWindowTitle(ToQt(caption)); }

 private:
  void Show() {
    int v = 0;
    if (total_ > 0 && std::isfinite(pos_)) v = static_cast<int>(std::lround(std::clamp(pos_ / total_, 0.0, 1.0) * 1000));
    if (bar_->value() != v) bar_->setValue(v);
  }
  QDialog* window_;
  QLabel* text_;
  QProgressBar* bar_;
  std::string line_;
  double total_ = 0;
  double pos_ = 0;
};

}  // namespace

QtToolkit::QtToolkit(QtToolkitOptions options) : options_(std::move(options)) { InitResources(); }

QtToolkit::~QtToolkit() {
  RestoreCursor();
  if (idle_connection_) QObject::disconnect(idle_connection_);
}

QWidget* QtToolkit::OwnerWindow() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
}

void QtToolkit::MessageBox(BoxKind kind, const std::string& text, const std::string& caption) {
  QMessageBox::Icon icon = QMessageBox::Warning;
  if (kind == BoxKind::kInfo) icon = QMessageBox::Information;
  if (kind == BoxKind::kStop) icon = QMessageBox::Critical;
  QMessageBox box(icon, ToQt(caption), ToQt(text), QMessageBox::NoButton, OwnerWindow());
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("messageBox"));
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

bool QtToolkit::YesNo(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Question, ToQt(caption), ToQt(text), QMessageBox::NoButton, OwnerWindow());
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("yesNoBox"));
  QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

void QtToolkit::Wait(const std::string& text, const std::string& caption, double seconds) {
  std::unique_ptr<QDialog> box(NewTextBox(QStringLiteral("waitBox"), text, caption));
  box->setModal(true);
  int ms = std::isfinite(seconds) && seconds > 0 ? static_cast<int>(std::min(seconds, 86400.0) * 1000) : 0;
  QTimer::singleShot(ms, box.get(), &QDialog::accept);
  box->exec();
}

void QtToolkit::Run(const std::string& text, const std::string& caption, const std::function<void()>& action) {
  std::unique_ptr<QDialog> box(NewTextBox(QStringLiteral("runBox"), text, caption));
  box->setWindowModality(Qt::ApplicationModal);
  RunningBox running(running_boxes_);
  ShowNow(box.get());
  if (action) action();
  box->hide();
}

bool QtToolkit::Progress(const MeterAction& action, const std::string& text, const std::string& caption) {
  bool end = false;
  auto window = std::make_unique<ProgressWindow>(OwnerWindow(), [&end] { end = true; });
  window->setObjectName(QStringLiteral("progressBox"));
  window->setWindowTitle(ToQt(caption));
  window->setFont(DialogFont());
  window->setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(16, 14, 16, 12);
  layout->setSpacing(10);
  auto* line = new QLabel(ToQt(text), window.get());
  line->setObjectName(QStringLiteral("textLine"));
  line->setTextFormat(Qt::PlainText);
  // A fixed size: a new text then repaints the line alone, without laying
  // out the box again (the copy loop sets it once per record).
  line->setFixedSize(std::max(328, line->fontMetrics().horizontalAdvance(line->text()) + 8),
                     line->fontMetrics().height() + 4);
  layout->addWidget(line);
  auto* bar = new QProgressBar(window.get());
  bar->setObjectName(QStringLiteral("meter"));
  bar->setRange(0, 1000);
  bar->setValue(0);
  bar->setAlignment(Qt::AlignCenter);
  layout->addWidget(bar);
  auto* row = new QHBoxLayout();
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), window.get());
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setMinimumWidth(90);
  QObject::connect(cancel, &QPushButton::clicked, window.get(), [&end] { end = true; });
  row->addStretch();
  row->addWidget(cancel);
  row->addStretch();
  layout->addLayout(row);
  window->setFixedSize(window->sizeHint().expandedTo(QSize(360, 0)));

  ProgressState state(window.get(), line, bar);
  RunningBox running(running_boxes_);
  ShowNow(window.get());
  if (action) action(state, state, state, end);
  window->hide();
  return end;
}

void QtToolkit::CursorWait() {
  if (cursor_waiting_) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  cursor_waiting_ = true;
  // The hourglass stays while the program works and goes when it waits for
  // the user again.
  if (!idle_connection_)
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(QThread::currentThread()))
      idle_connection_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, [this] { RestoreCursor(); });
}

void QtToolkit::RestoreCursor() {
  if (!cursor_waiting_) return;
  cursor_waiting_ = false;
  QGuiApplication::restoreOverrideCursor();
}

void QtToolkit::SysRefresh() {
  if (options_.refresh_interval_ms > 0 && last_refresh_.isValid() &&
      last_refresh_.elapsed() < options_.refresh_interval_ms)
    return;
  // Inside a progress or run box every event is dispatched, so that the
  // box's Cancel button works; the box keeps all other windows from input.
  // Without such a box (an index build shows its progress in the main
  // window) the windows repaint, but the user's clicks wait: a button of the
  // main window must not start an action in the middle of another one.
  QCoreApplication::processEvents(running_boxes_ > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  last_refresh_.start();
}

std::unique_ptr<Dialog> QtToolkit::NewDialog(const DialogSpec& spec) { return std::make_unique<QtDialog>(*this, spec); }

ErrorChoice QtToolkit::ShowErrorDialog(const ErrorDialogSpec& spec) { return RunErrorDialog(*this, spec); }

void QtToolkit::OpenTextFile(const std::string& path) {
  if (options_.open_text_file)
    options_.open_text_file(path);
  else
    platform::StartTextViewer(path);
}

std::vector<std::string> QtToolkit::TopLevelWindowTitles() {
  std::vector<std::string> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isWindow() && w->isVisible() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
      out.push_back(FromQt(w->windowTitle()));
  return out;
}

int QtToolkit::FreeResourcePercent(ResourceKind kind) {
  // Window resources are not a scarce pool here; the report shows the
  // figure the program has always shown for them.
  if (kind != ResourceKind::kSystem) return 90;
  return platform::FreeMemoryPercent().value_or(90);
}

bool QtToolkit::EventLoopRunning() const { return QThread::currentThread()->loopLevel() > 0 || running_boxes_ > 0; }

void QtToolkit::PostQuit() {
  if (QCoreApplication* app = QCoreApplication::instance()) QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
}

}  // namespace dbs::ui::qt
