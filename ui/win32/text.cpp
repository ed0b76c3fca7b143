/*
 * Converts between the program's Windows-1252 bytes and the UTF-16 that the wide Win32 calls take,
 * and reads and sets window texts through that conversion.
 */
#include "ui/win32/text.h"

#include <vector>

namespace dbs::ui::win32 {

namespace {
constexpr UINT kCp1252 = 1252;
}

// Works in two passes: the call with no buffer returns how many UTF-16 units are needed, and the
// second call fills a string of exactly that size. An empty input returns at once, without calling
// the conversion.
std::wstring Wide(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(kCp1252, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(kCp1252, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Uses the same two-pass sizing as Wide, in the other direction.
std::string Narrow(std::wstring_view w) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(kCp1252, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(kCp1252, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The buffer has room for the terminator that the call writes. Only the `got` characters that the
// call reports are converted, so a text shorter than the reported length gets no padding.
std::string WindowText(HWND w) {
  int n = ::GetWindowTextLengthW(w);
  std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
  int got = ::GetWindowTextW(w, buf.data(), n + 1);
  return Narrow(std::wstring_view(buf.data(), static_cast<size_t>(got)));
}

void SetWindowText1252(HWND w, std::string_view s) { ::SetWindowTextW(w, Wide(s).c_str()); }

}  // namespace dbs::ui::win32
