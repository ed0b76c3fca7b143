// UTF-8 <-> UTF-16 at the Win32 boundary. Paths are UTF-8 inside the program
// on every system; the wide Win32 calls take UTF-16.
#pragma once
#ifdef _WIN32

#include <string>
#include <string_view>

namespace dbs::platform {

std::wstring WidenUtf8(std::string_view utf8);
std::string NarrowToUtf8(std::wstring_view wide);
// The system's message text for a Win32 error number, without the line break.
std::string SystemErrorText(unsigned long code);

}  // namespace dbs::platform

#endif
