// Name lookup on Windows: its file systems ignore letter case by themselves
// and take slashes, backslashes, drive letters and UNC names as they are.
// Only the spelling is looked up, so that copies, messages and reports name
// a file as it is stored ("FAKTURA.cdx" when asked for "FAKTURA.CDX"), as on
// Linux.
#include <windows.h>

#include "platform/paths.h"
#include "platform/win32_text.h"

namespace dbs::platform {

std::string ResolveCaseInsensitive(std::string_view path) {
  std::string p(path);
  const size_t cut = p.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
  // A wildcard would make the lookup a search; "." and ".." name no entry.
  if (last.empty() || last == "." || last == ".." || last.find_first_of("*?") != std::string::npos) return p;
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileW(WidenUtf8(p).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return p;
  ::FindClose(h);
  const std::string stored = NarrowToUtf8(fd.cFileName);
  // The same name in another case only; never a short (8.3) name's long form.
  if (!EqualsIgnoreCase(stored, last)) return p;
  return p.substr(0, cut == std::string::npos ? 0 : cut + 1) + stored;
}

}  // namespace dbs::platform
