// Fonts and layout units: the dialog font ("MS Sans Serif" 8 pt or the
// closest font the system has), dialog units of a font, text rows and
// columns, and the conversion of the toolkit's rectangles to pixels.
#pragma once

#include <QFont>
#include <QRect>

#include "ui/toolkit.h"

namespace dbs::ui::qt {

// A font by Windows face name and point size; faces the system lacks are
// replaced by the closest available ones.
QFont FontOf(const QString& face, int point_size);
// A font from a FontSpec (Windows height: negative = character height in
// pixels, positive = cell height); an empty face keeps `base`'s family.
QFont FontOf(const FontSpec& spec, const QFont& base);
// The font of dialogs without a font of their own.
QFont DialogFont();

struct UnitScale {
  double dialog_x = 1.5;  // pixels per horizontal dialog unit
  double dialog_y = 1.625;
  double column = 6;      // pixels per text column
  double row = 18;        // pixels per text row
};

// Dialog units and text cells of `font`.
UnitScale ScaleOf(const QFont& font);
// The cell of the screen's system font (8 x 16 at 96 dpi) for placing
// dialog windows given in text rows and columns.
UnitScale WindowScale();

QRect ToPixels(const Rect& r, const UnitScale& scale);
QRect DialogUnitsToPixels(const QRect& du, const UnitScale& scale);

}  // namespace dbs::ui::qt
