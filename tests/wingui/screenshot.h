// Pictures of windows for the Windows GUI tests: what the screen shows of a
// window, saved as a PNG file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dbs::test {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
  bool empty() const { return width == 0 || height == 0; }
  // Whether any pixel has this colour (0x00BBGGRR, as COLORREF).
  bool Has(COLORREF c) const;
  // How many different colours the picture holds (up to `limit`).
  int Colours(int limit = 64) const;
};

// What the screen shows of `w` (with its frame), after it has repainted.
Picture Shoot(HWND w);
// Writes `p` as an 8-bit RGB PNG (stored deflate blocks: no compressor
// needed, the files are small enough for screenshots).
bool SavePng(const Picture& p, const std::string& path);

}  // namespace dbs::test
