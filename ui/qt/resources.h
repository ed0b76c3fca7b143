// The program's compiled-in resources: dialog templates and bitmaps.
#pragma once

#include <QPixmap>
#include <string>

namespace dbs::ui::qt {

// Registers the resources of this library (needed once, since it is linked
// statically); called by everything that reads them.
void InitResources();

// The bitmap `name` (letter case ignored), with its background colour (the
// top left pixel) made transparent; a null pixmap when there is none.
QPixmap LoadBitmap(const std::string& name);

}  // namespace dbs::ui::qt
