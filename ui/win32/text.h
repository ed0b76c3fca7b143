// Texts at the display boundary: the program's texts are Windows-1252
// bytes, the wide Win32 calls take UTF-16. Every byte has its character, so
// the conversion is lossless both ways.
#pragma once

#include <string>
#include <string_view>

#include "ui/win32/win32.h"

namespace dbs::ui::win32 {

std::wstring Wide(std::string_view cp1252);
std::string Narrow(std::wstring_view wide);

// The text of a window (caption or control text) as Windows-1252 bytes.
std::string WindowText(HWND w);
void SetWindowText1252(HWND w, std::string_view cp1252);

}  // namespace dbs::ui::win32
