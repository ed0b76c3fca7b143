// Texts between the program (Windows-1252 bytes, CR LF line breaks) and Qt.
#pragma once

#include <QString>
#include <string>

namespace dbs::ui::qt {

// Windows-1252 to a Qt string; CR LF (and a lone CR) become line feeds.
QString ToQt(const std::string& cp1252);
// A Qt string to Windows-1252; characters outside the code page become "?".
std::string FromQt(const QString& text);
// A caption whose "&" marks an accelerator, as plain text ("&&" stays one "&").
QString WithoutAccelerator(const QString& caption);
// Doubles every "&" so that Qt shows it as it is.
QString EscapeAccelerator(const QString& text);

}  // namespace dbs::ui::qt
