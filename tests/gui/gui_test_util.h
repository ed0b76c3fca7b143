// Helpers for the Qt toolkit's tests: playing the user in modal boxes that
// the code under test opens, and German texts as Windows-1252 bytes.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/cp1252.h"

namespace dbs::test {

// The Windows-1252 bytes of a UTF-8 literal.
inline std::string W(const std::string& utf8) { return platform::Utf8ToCp1252(utf8).value_or("?"); }

// Runs `user` with the innermost modal window once one other than `outer`
// is shown; polls from the event loop of that window. Returns a flag that
// tells whether it ran.
inline std::shared_ptr<bool> WhenModal(std::function<void(QWidget*)> user, QWidget* outer = nullptr) {
  auto ran = std::make_shared<bool>(false);
  auto* timer = new QTimer();
  timer->setInterval(1);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, user, outer, ran, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w != outer && w->isVisible()) {
      timer->stop();
      timer->deleteLater();
      *ran = true;
      user(w);
    } else if (++*tries > 20000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
  return ran;
}

// The button of `window` whose caption is `text`; nullptr when there is none.
inline QAbstractButton* ButtonOf(QWidget* window, const QString& text) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace dbs::test
