/*
 * Converts text between the program's Windows-1252 byte strings and Qt strings by way of UTF-8,
 * and strips or escapes the "&" accelerator marks of captions.
 */
#include "ui/qt/qt_text.h"

#include <QList>

#include "platform/cp1252.h"

namespace dbs::ui::qt {

QString ToQt(const std::string& cp1252) {
  std::string utf8 = platform::Cp1252ToUtf8(cp1252);
  QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // CR LF must become LF before lone CRs are replaced, or each pair would yield two line feeds.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

std::string FromQt(const QString& text) {
  QByteArray all = text.toUtf8();
  // The whole text is tried at once; only when that fails is each code point converted alone, so
  // one unmappable character costs a single "?".
  if (auto b = platform::Utf8ToCp1252(std::string_view(all.constData(), static_cast<size_t>(all.size())))) return *b;
  std::string out;
  const QList<uint> points = text.toUcs4();
  for (uint cp : points) {
    char32_t c = static_cast<char32_t>(cp);
    QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
    auto b = platform::Utf8ToCp1252(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    out += b ? *b : std::string("?");
  }
  return out;
}

QString WithoutAccelerator(const QString& caption) {
  QString out;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) {
      ++i;  // the next character is shown, "&&" as one "&"
    } else if (caption[i] == QLatin1Char('&')) {
      // A trailing "&" with nothing after it is dropped.
      continue;
    }
    out += caption[i];
  }
  return out;
}

QString EscapeAccelerator(const QString& text) {
  QString out = text;
  out.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return out;
}

}  // namespace dbs::ui::qt
