// The program's bitmaps from its resources, by name (letter case ignored, as
// resource names are), drawn with the colour of their top left pixel left
// out, so that the face of a button or dialog shows through.
#pragma once

#include <string>

#include "ui/win32/win32.h"

namespace dbs::ui::win32 {

// The bitmap `name`; null when the resources have none. Loaded once and kept
// for the program's lifetime.
HBITMAP ResourceBitmap(const std::string& name);
SIZE BitmapSize(HBITMAP bitmap);
void DrawTransparent(HDC dc, HBITMAP bitmap, int x, int y);

}  // namespace dbs::ui::win32
