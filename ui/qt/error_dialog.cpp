#include "ui/qt/error_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "ui/qt/metrics.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/resources.h"

namespace dbs::ui::qt {

ErrorChoice RunErrorDialog(QtToolkit& toolkit, const ErrorDialogSpec& spec) {
  QDialog dialog(QtToolkit::OwnerWindow(),
                 Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setObjectName(QStringLiteral("errorDialog"));
  dialog.setWindowTitle(ToQt(spec.caption));
  dialog.setFont(DialogFont());
  const int w = spec.width > 0 ? spec.width : 400;
  const int h = spec.height > 0 ? spec.height : 410;
  dialog.setFixedSize(w, h);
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
  message->setTextFormat(Qt::PlainText);
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  message->setGeometry(46, 6, w - 46 - 8, 58);

  // 3. the log file button
  auto* log = new QPushButton(EscapeAccelerator(ToQt(spec.log_button_caption)), &dialog);
  log->setObjectName(QStringLiteral("logButton"));
  log->setAutoDefault(false);
  log->setGeometry(46, 72, w - 46 - 8, line_h + 12);
  const std::string log_path = spec.log_path;
  QObject::connect(log, &QPushButton::clicked, &dialog, [&toolkit, log_path] { toolkit.OpenTextFile(log_path); });

  // 6. the footer, from the bottom up
  const int footer_top = h - 8 - 3 * line_h;
  for (size_t i = 0; i < spec.footer.size() && i < 3; ++i) {
    auto* line = new QLabel(ToQt(spec.footer[i]), &dialog);
    line->setObjectName(QStringLiteral("footer%1").arg(i + 1));
    line->setTextFormat(Qt::PlainText);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    line->setGeometry(4, footer_top + static_cast<int>(i) * line_h, w - 8, line_h);
  }

  // 5. the row of choice buttons (sizes in dialog units)
  ErrorChoice choice = ErrorChoice::kNone;
  int buttons_top = footer_top - 12;
  {
    int bw = 0, bh = 0;
    for (const ErrorDialogButton& b : spec.buttons) {
      bw = std::max(bw, static_cast<int>(std::lround(b.width * scale.dialog_x)));
      bh = std::max(bh, static_cast<int>(std::lround(b.height * scale.dialog_y)));
    }
    bh = std::max(bh, line_h + 6);
    buttons_top -= bh;
    const int gap = 24;
    for (const ErrorDialogButton& b : spec.buttons) {
      int bw1 = static_cast<int>(std::lround(b.width * scale.dialog_x));
      int x = (w - bw1) / 2;
      if (b.slot == ButtonSlot::kLeft) x = (w - bw1) / 2 - bw - gap;
      if (b.slot == ButtonSlot::kRight) x = (w - bw1) / 2 + bw + gap;
      auto* button = new QPushButton(ToQt(b.caption), &dialog);
      button->setObjectName(QStringLiteral("choice_") + WithoutAccelerator(ToQt(b.caption)));
      button->setGeometry(x, buttons_top, bw1, bh);
      button->setDefault(b.is_default);
      button->setAutoDefault(b.is_default);
      const ErrorChoice c = b.choice;
      QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &choice, c] {
        choice = c;
        if (c == ErrorChoice::kNone)
          dialog.reject();
        else
          dialog.accept();
      });
      if (b.is_default) button->setFocus();
    }
  }

  // 4. the call stack with its label
  const int list_label_top = 72 + line_h + 12 + 10;
  auto* list = new QListWidget(&dialog);
  list->setObjectName(QStringLiteral("stack"));
  for (const std::string& s : spec.stack_lines) list->addItem(ToQt(s));
  if (list->count() > 0) list->setCurrentRow(0);
  list->setGeometry(10, list_label_top + line_h + 4, w - 20, std::max(line_h * 3, buttons_top - 12 - (list_label_top + line_h + 4)));
  auto* label = new QLabel(ToQt(spec.stack_label), &dialog);
  label->setObjectName(QStringLiteral("stackLabel"));
  label->setBuddy(list);
  label->setGeometry(10, list_label_top, w - 20, line_h + 2);

  dialog.exec();
  return dialog.result() == QDialog::Accepted ? choice : ErrorChoice::kNone;
}

}  // namespace dbs::ui::qt
