/*
 * Captures what the screen shows of a window as a Picture of packed RGB rows, and writes it as a
 * PNG without any compression library. Shoot forces a repaint, copies the window's on-screen
 * rectangle through a 32-bit top-down DIB section, and reorders its bytes into RGB. Has and
 * Colours scan those RGB triples. SavePng builds the whole file in memory from the helpers in the
 * anonymous namespace: Be32 for big-endian numbers, Chunk for length, type, data and CRC, and a
 * zlib stream of stored deflate blocks. It then writes the bytes in one go.
 */
#include "tests/wingui/screenshot.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <set>

namespace dbs::test {

namespace {

// CRC-32 of PNG chunks, computed from a 256-entry table that is built on first use. The running
// value starts at all ones, and the caller inverts the result, as Chunk does.
uint32_t Crc(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Appends v with its most significant byte first, as PNG stores its numbers: 0x01020304 becomes 01
// 02 03 04.
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// The length field counts only the data, but the CRC covers the four type bytes and the data, so
// start is taken after the length has been written.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Be32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Be32(out, Crc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

bool Picture::Has(COLORREF c) const {
  // Steps three bytes at a time so that only whole pixels are compared; a trailing partial triple
  // is ignored.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] == GetRValue(c) && rgb[i + 1] == GetGValue(c) && rgb[i + 2] == GetBValue(c)) return true;
  return false;
}

int Picture::Colours(int limit) const {
  std::set<uint32_t> seen;
  // Stops as soon as limit distinct colours have been seen, so a result equal to limit (64 by
  // default) means at least that many. Each pixel goes into the set packed as 0xRRGGBB.
  for (size_t i = 0; i + 2 < rgb.size() && static_cast<int>(seen.size()) < limit; i += 3)
    seen.insert(static_cast<uint32_t>(rgb[i]) << 16 | static_cast<uint32_t>(rgb[i + 1]) << 8 | rgb[i + 2]);
  return static_cast<int>(seen.size());
}

Picture Shoot(HWND w) {
  Picture p;
  ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  // A zero wait for messages: wine hands what windows drew to the screen
  // when their thread waits, which a busy loop (a progress box's) never does.
  ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
  RECT r{};
  ::GetWindowRect(w, &r);
  // Only the part on the primary screen is copied. A window wholly off screen intersects to an
  // empty rect, so an empty Picture comes back.
  RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  ::IntersectRect(&r, &r, &screen);
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  if (p.empty()) return p;
  HDC screen_dc = ::GetDC(nullptr);
  HDC mem = ::CreateCompatibleDC(screen_dc);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = p.width;
  bi.bmiHeader.biHeight = -p.height;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(screen_dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(mem, dib);
  ::BitBlt(mem, 0, 0, p.width, p.height, screen_dc, r.left, r.top, SRCCOPY);
  ::GdiFlush();
  const auto* px = static_cast<const uint8_t*>(bits);
  p.rgb.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 3);
  // At 32 bits the DIB has no row padding and keeps 4 bytes a pixel in blue, green, red order.
  // Pixel i therefore starts at i*4, and its bytes are swapped into red, green, blue.
  for (size_t i = 0, n = static_cast<size_t>(p.width) * static_cast<size_t>(p.height); i < n; ++i) {
    p.rgb[i * 3] = px[i * 4 + 2];
    p.rgb[i * 3 + 1] = px[i * 4 + 1];
    p.rgb[i * 3 + 2] = px[i * 4];
  }
  ::SelectObject(mem, old);
  ::DeleteObject(dib);
  ::DeleteDC(mem);
  ::ReleaseDC(nullptr, screen_dc);
  return p;
}

bool SavePng(const Picture& p, const std::string& path) {
  // An empty picture writes no file and returns false.
  if (p.empty()) return false;
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Be32(ihdr, static_cast<uint32_t>(p.width));
  Be32(ihdr, static_cast<uint32_t>(p.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
  Chunk(out, "IHDR", ihdr);
  // The raw scanlines, each behind filter byte 0.
  std::vector<uint8_t> raw;
  const size_t line = static_cast<size_t>(p.width) * 3;
  for (int y = 0; y < p.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), p.rgb.begin() + static_cast<std::ptrdiff_t>(y * line),
               p.rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * line));
  }
  // A zlib stream of stored blocks.
  std::vector<uint8_t> z = {0x78, 0x01};
  // Adler-32 of the uncompressed scanlines, which ends the zlib stream with the sum b in the high
  // half and a in the low half.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // Each stored block holds at most 65535 bytes, behind a header of the final-block flag, LEN
  // little-endian and its one's complement. For example, a 2-by-1 picture gives 7 raw bytes
  // (filter byte plus 6), so one block headed 01 07 00 F8 FF.
  for (size_t pos = 0; pos < raw.size() || raw.empty(); pos += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    if (raw.empty()) break;
  }
  Be32(z, b << 16 | a);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  // False when opening or writing the file failed.
  return static_cast<bool>(f);
}

}  // namespace dbs::test
