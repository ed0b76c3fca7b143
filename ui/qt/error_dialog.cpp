/*
 * Builds the error dialog by hand on a local QDialog and gives its widgets absolute pixel
 * positions. A single `place` function does the layout: it runs once at the starting size and
 * again on every resize through a ResizeWatcher. The message, log button and call-stack label keep
 * fixed offsets from the top, and the footer and choice buttons keep theirs from the bottom. The
 * list fills the space between them. Each choice button writes its ErrorChoice into a local
 * variable and closes the dialog, and the result is read after exec returns.
 */
#include "ui/qt/error_dialog.h"

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "ui/qt/metrics.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/resources.h"

namespace dbs::ui::qt {

namespace {

// Calls `fn` with the new size whenever `target` is resized.
class ResizeWatcher final : public QObject {
 public:
  // The watcher is a child of the target, so it is deleted with the target.
  ResizeWatcher(QWidget* target, std::function<void(int, int)> fn) : QObject(target), fn_(std::move(fn)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      // The filter is installed only on `target`, so `watched` is always that widget.
      auto* w = static_cast<QWidget*>(watched);
      fn_(w->width(), w->height());
    }
    // Returning false passes the event on, so the target still handles its own resize.
    return false;
  }

 private:
  std::function<void(int, int)> fn_;
};

}  // namespace

ErrorChoice RunErrorDialog(QtToolkit& toolkit, const ErrorDialogSpec& spec) {
  QDialog dialog(QtToolkit::OwnerWindow(),
                 Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setObjectName(QStringLiteral("errorDialog"));
  dialog.setWindowTitle(ToQt(spec.caption));
  dialog.setFont(DialogFont());
  // A zero or negative size in the spec falls back to 400 by 410 pixels.
  const int w0 = spec.width > 0 ? spec.width : 400;
  const int h0 = spec.height > 0 ? spec.height : 410;
  // Resizable: the call-stack list takes what the dialog gains.
  dialog.setSizeGripEnabled(true);
  // Each minimum is at most 320 and never larger than the starting size.
  dialog.setMinimumSize(std::min(w0, 320), std::min(h0, 320));
  dialog.resize(w0, h0);
  // The dialog font's scale converts button sizes given in dialog units; for example, a width of
  // 50 at dialog_x 1.5 gives 75 pixels.
  const UnitScale scale = ScaleOf(dialog.font());
  const int line_h = dialog.fontMetrics().height();

  // 1. the bitmap at the top left corner
  auto* bitmap = new QLabel(&dialog);
  bitmap->setObjectName(QStringLiteral("bitmap"));
  QPixmap pm = LoadBitmap(spec.bitmap);
  bitmap->setPixmap(pm);
  bitmap->setGeometry(6, 6, 32, 32);

  // 2. the error text, centred, "&" shown as it is
  auto* message = new QLabel(ToQt(spec.message), &dialog);
  message->setObjectName(QStringLiteral("message"));
  // Plain text, so markup or "&" in the message is shown exactly as written.
  message->setTextFormat(Qt::PlainText);
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  // 3. the log file button
  auto* log = new QPushButton(EscapeAccelerator(ToQt(spec.log_button_caption)), &dialog);
  log->setObjectName(QStringLiteral("logButton"));
  // With auto-default off, this button never becomes the default when it has focus, so Enter still
  // goes to the default choice.
  log->setAutoDefault(false);
  // The path is copied into the lambda. The toolkit is captured by reference and must outlive
  // exec().
  const std::string log_path = spec.log_path;
  QObject::connect(log, &QPushButton::clicked, &dialog, [&toolkit, log_path] { toolkit.OpenTextFile(log_path); });

  // 6. the footer
  std::vector<QLabel*> footer;
  // At most three footer lines are made; `place` reserves room for three lines whether or not they
  // exist.
  for (size_t i = 0; i < spec.footer.size() && i < 3; ++i) {
    auto* line = new QLabel(ToQt(spec.footer[i]), &dialog);
    line->setObjectName(QStringLiteral("footer%1").arg(i + 1));
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    footer.push_back(line);
  }

  // 5. the row of choice buttons (sizes in dialog units)
  ErrorChoice choice = ErrorChoice::kNone;
  struct Choice {
    QPushButton* button;
    ButtonSlot slot;
    int width;
  };
  std::vector<Choice> choices;
  int bw = 0, bh = 0;
  for (const ErrorDialogButton& b : spec.buttons) {
    // bw and bh are the widest and tallest button in pixels. bw spaces the side slots, and bh is
    // the height of every button.
    bw = std::max(bw, static_cast<int>(std::lround(b.width * scale.dialog_x)));
    bh = std::max(bh, static_cast<int>(std::lround(b.height * scale.dialog_y)));
  }
  // Buttons are at least one text line plus 6 pixels tall, whatever the spec gives.
  bh = std::max(bh, line_h + 6);
  for (const ErrorDialogButton& b : spec.buttons) {
    auto* button = new QPushButton(ToQt(b.caption), &dialog);
    // The object name uses the caption without its "&" marker.
    button->setObjectName(QStringLiteral("choice_") + WithoutAccelerator(ToQt(b.caption)));
    button->setDefault(b.is_default);
    button->setAutoDefault(b.is_default);
    const ErrorChoice c = b.choice;
    // `choice` and `dialog` are locals that outlive exec(), so capturing them by reference holds.
    // A kNone button rejects, so it also yields kNone.
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &choice, c] {
      choice = c;
      if (c == ErrorChoice::kNone)
        dialog.reject();
      else
        dialog.accept();
    });
    if (b.is_default) button->setFocus();
    // Each button keeps its own width. Only the slot offsets use the common bw.
    choices.push_back({button, b.slot, static_cast<int>(std::lround(b.width * scale.dialog_x))});
  }

  // 4. the call stack with its label
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("stack"));
  for (const std::string& s : spec.stack_lines) list->addItem(ToQt(s));
  // The first stack line starts selected when there is one.
  if (list->count() > 0) list->setCurrentRow(0);
  auto* label = new QLabel(ToQt(spec.stack_label), &dialog);
  label->setObjectName(QStringLiteral("stackLabel"));
  // The label's accelerator moves focus to the list.
  label->setBuddy(list);

  // Top to bottom at any size: the texts and buttons keep their places
  // against the top and the bottom edge, the list takes the rest.
  auto place = [=](int w, int h) {
    message->setGeometry(46, 6, w - 46 - 8, 58);
    log->setGeometry(46, 72, w - 46 - 8, line_h + 12);
    // With h 410 and line_h 13, footer_top is 410 - 8 - 39 = 363, and with bh 19, buttons_top is
    // 363 - 12 - 19 = 332.
    const int footer_top = h - 8 - 3 * line_h;
    for (size_t i = 0; i < footer.size(); ++i)
      footer[i]->setGeometry(4, footer_top + static_cast<int>(i) * line_h, w - 8, line_h);
    const int buttons_top = footer_top - 12 - bh;
    const int gap = 24;
    for (const Choice& c : choices) {
      // The centre slot is centred, and the side slots move by the widest button plus the gap. At
      // w 400 with widths and bw of 75, x is 162 in the centre, 63 on the left and 261 on the
      // right.
      int x = (w - c.width) / 2;
      if (c.slot == ButtonSlot::kLeft) x = (w - c.width) / 2 - bw - gap;
      if (c.slot == ButtonSlot::kRight) x = (w - c.width) / 2 + bw + gap;
      c.button->setGeometry(x, buttons_top, c.width, bh);
    }
    // The list label sits 10 pixels under the log button, and the list sits 4 pixels under the
    // label.
    const int list_label_top = 72 + line_h + 12 + 10;
    const int list_top = list_label_top + line_h + 4;
    // The list keeps at least three text lines of height, even when that is more than the room
    // above the buttons.
    list->setGeometry(10, list_top, w - 20, std::max(line_h * 3, buttons_top - 12 - list_top));
    label->setGeometry(10, list_label_top, w - 20, line_h + 2);
  };
  place(w0, h0);
  // The watcher is parented to the dialog and dies with it. `place` is copied into it for later
  // resizes.
  new ResizeWatcher(&dialog, place);

  dialog.exec();
  // Closing from the title bar rejects the dialog, so only a choice button that accepts returns
  // its choice.
  return dialog.result() == QDialog::Accepted ? choice : ErrorChoice::kNone;
}

}  // namespace dbs::ui::qt
