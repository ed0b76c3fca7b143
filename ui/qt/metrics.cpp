/*
 * Turns face names and FontSpec heights into QFonts, and derives the pixel scale of dialog units
 * and text cells from a font's metrics. ToPixels and DialogUnitsToPixels then apply that scale to
 * rectangles. Font substitutions for the listed legacy face names are installed once, on the first
 * FontOf call. WindowScale keeps the dialog font's dialog units but fixes text cells at 8 by 16
 * pixels, scaled by the screen's logical DPI.
 */
#include "ui/qt/metrics.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "ui/qt/qt_text.h"

namespace dbs::ui::qt {

namespace {

void InstallSubstitutes() {
  // A function-local static, so the substitutions are inserted once however often FontOf runs.
  static const bool done = [] {
    // Sans serif faces of the same proportions, nearest first.
    const QStringList sans = {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("Arimo"), QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                              QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), sans);
    // This face gets the list minus its own first entry.
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans.mid(1));
    return true;
  }();
  (void)done;
}

double LogicalDpi() {
  QScreen* s = QGuiApplication::primaryScreen();
  // With no primary screen, 96 DPI is assumed, which gives WindowScale a factor of 1.
  return s ? s->logicalDotsPerInchY() : 96.0;
}

}  // namespace

QFont FontOf(const QString& face, int point_size) {
  InstallSubstitutes();
  QFont f(face);
  f.setStyleHint(QFont::SansSerif);
  // A size of 0 or less keeps the default point size.
  if (point_size > 0) f.setPointSize(point_size);
  return f;
}

QFont FontOf(const FontSpec& spec, const QFont& base) {
  InstallSubstitutes();
  QFont f = base;
  if (!spec.face.empty()) f.setFamily(ToQt(spec.face));
  if (spec.height < 0) {
    // A negative height is the character height itself, so -13 gives 13 pixels.
    f.setPixelSize(-spec.height);
  } else if (spec.height > 0) {
    // A cell height holds the character height plus the internal leading.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.height * 0.82))));
  }
  return f;
}

QFont DialogFont() { return FontOf(QStringLiteral("MS Sans Serif"), 8); }

UnitScale ScaleOf(const QFont& font) {
  QFontMetricsF fm(font);
  // The dialog base unit: the average width of the 52 letters, rounded
  // the way dialog templates are laid out, and the font's height.
  double letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // If the 52 letters measure 286 pixels, base_x is floor((11 + 1) / 2) = 6, and dialog_x is 1.5.
  // A height of 13 gives dialog_y 1.625 and row round(18.2) = 18.
  double base_x = std::floor((letters / 26.0 + 1.0) / 2.0);
  double base_y = std::ceil(fm.height());
  UnitScale s;
  s.dialog_x = base_x / 4.0;
  s.dialog_y = base_y / 8.0;
  s.column = letters / 52.0;
  // A row leaves room for a control's frame around a line of text.
  s.row = std::round(base_y * 1.4);
  return s;
}

UnitScale WindowScale() {
  UnitScale s = ScaleOf(DialogFont());
  double k = LogicalDpi() / 96.0;
  // At 144 DPI, k is 1.5 and a text cell is 12 by 24 pixels.
  s.column = 8 * k;
  s.row = 16 * k;
  return s;
}

QRect ToPixels(const Rect& r, const UnitScale& s) {
  // Any unit other than text or dialog is taken as pixels. The position uses pos_unit and the size
  // uses size_unit.
  auto x = [&](double v, Unit u) {
    return u == Unit::kText ? v * s.column : u == Unit::kDialog ? v * s.dialog_x : v;
  };
  auto y = [&](double v, Unit u) {
    return u == Unit::kText ? v * s.row : u == Unit::kDialog ? v * s.dialog_y : v;
  };
  return QRect(static_cast<int>(std::lround(x(r.left, r.pos_unit))), static_cast<int>(std::lround(y(r.top, r.pos_unit))),
               static_cast<int>(std::lround(x(r.width, r.size_unit))),
               static_cast<int>(std::lround(y(r.height, r.size_unit))));
}

QRect DialogUnitsToPixels(const QRect& du, const UnitScale& s) {
  int left = static_cast<int>(std::lround(du.x() * s.dialog_x));
  int top = static_cast<int>(std::lround(du.y() * s.dialog_y));
  // The edges are rounded, not the size, so controls that touch in dialog units still touch in
  // pixels. x 3 and width 5 at 1.5 give left 5 and right 12, width 7, where rounding 7.5 alone
  // would give 8.
  int right = static_cast<int>(std::lround((du.x() + du.width()) * s.dialog_x));
  int bottom = static_cast<int>(std::lround((du.y() + du.height()) * s.dialog_y));
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace dbs::ui::qt
