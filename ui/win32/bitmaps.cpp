/*
 * Loads the program's bitmap resources by name, caches them, measures them and draws them with
 * their top left colour left out.
 */
#include "ui/win32/bitmaps.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "ui/win32/text.h"

namespace dbs::ui::win32 {

HBITMAP ResourceBitmap(const std::string& name) {
  // The cache is keyed by the upper-cased name, so "ok" and "OK" share one entry and one load.
  static std::map<std::string, HBITMAP> loaded;
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto it = loaded.find(key);
  if (it != loaded.end()) return it->second;
  auto* bm = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), Wide(key).c_str(), IMAGE_BITMAP, 0, 0,
                                               LR_CREATEDIBSECTION));
  // A failed load is cached as null as well, so a missing name is never looked up again.
  loaded[key] = bm;
  return bm;
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP b{};
  // A null bitmap, or one whose size cannot be read, measures 0 by 0.
  if (!bitmap || !::GetObjectW(bitmap, sizeof b, &b)) return SIZE{0, 0};
  return SIZE{b.bmWidth, b.bmHeight};
}

void DrawTransparent(HDC dc, HBITMAP bitmap, int x, int y) {
  if (!bitmap) return;
  SIZE s = BitmapSize(bitmap);
  HDC mem = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(mem, bitmap);
  // The pixel at the bitmap's top left is the colour that TransparentBlt leaves out everywhere.
  COLORREF key = ::GetPixel(mem, 0, 0);
  ::TransparentBlt(dc, x, y, s.cx, s.cy, mem, 0, 0, s.cx, s.cy, key);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}

}  // namespace dbs::ui::win32
