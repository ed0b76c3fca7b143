/*
 * Registers the compiled-in resources once and loads bitmaps from them, with the colour of the top
 * left pixel made transparent.
 */
#include "ui/qt/resources.h"

#include <QBitmap>
#include <QImage>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void InitDbserviceResources() { Q_INIT_RESOURCE(dbservice); }

namespace dbs::ui::qt {

void InitResources() {
  // A function-local static runs the registration on the first call only.
  static const bool done = [] {
    InitDbserviceResources();
    return true;
  }();
  (void)done;
}

QPixmap LoadBitmap(const std::string& name) {
  InitResources();
  // Upper-casing makes "logo" read :/bitmaps/LOGO.bmp.
  QImage image(QStringLiteral(":/bitmaps/") + QString::fromStdString(name).toUpper() + QStringLiteral(".bmp"));
  if (image.isNull()) return QPixmap();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, 0), Qt::MaskInColor));
  return pixmap;
}

}  // namespace dbs::ui::qt
