/*
 * Enumerates and reads windows through the Win32 API. EnumWindows and EnumChildWindows callbacks
 * fill vectors passed through the LPARAM. The text, class and position readers build on these to
 * find controls by caption or class. Texts are compared after dropping '&' marks, so accelerator
 * markers do not matter.
 */
#include "tests/wingui/windows_found.h"

namespace dbs::test {

namespace {

struct Search {
  DWORD pid;
  DWORD thread;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTop(HWND w, LPARAM lp) {
  auto* s = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  DWORD thread = ::GetWindowThreadProcessId(w, &pid);
  // A pid or thread of zero matches any; returning TRUE keeps the enumeration going over every
  // top-level window.
  if ((s->pid == 0 || pid == s->pid) && (s->thread == 0 || thread == s->thread) && ::IsWindowVisible(w))
    s->found.push_back(w);
  return TRUE;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
  return TRUE;
}

// Each '&' that has a character after it is dropped, and that next character is kept as is. So
// "&Save" gives "Save", "&&" gives "&", and a trailing '&' stays.
std::wstring WithoutMarks(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'&' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::vector<HWND> VisibleWindows(DWORD pid, DWORD thread) {
  Search s{pid, thread, {}};
  ::EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

std::wstring TextOf(HWND w) {
  wchar_t buf[4096];
  // WM_GETTEXT reads other processes' windows too.
  auto n = static_cast<int>(::SendMessageW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf)));
  // WM_GETTEXT returns the number of characters copied, without the terminator, so texts longer
  // than the 4096-character buffer come back cut.
  return std::wstring(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::wstring ClassOf(HWND w) {
  wchar_t buf[256];
  int n = ::GetClassNameW(w, buf, 256);
  return std::wstring(buf, static_cast<size_t>(n > 0 ? n : 0));
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  ::EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&out));
  return out;
}

RECT ClientOf(HWND parent, HWND child) {
  RECT r{};
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HWND ChildWithText(HWND parent, const std::wstring& text, const std::wstring& cls) {
  for (HWND c : Children(parent))
    if ((cls.empty() || _wcsicmp(ClassOf(c).c_str(), cls.c_str()) == 0) && WithoutMarks(TextOf(c)) == WithoutMarks(text))
      return c;
  return nullptr;
}

std::wstring StaticTexts(HWND w) {
  std::wstring out;
  for (HWND c : Children(w)) {
    if (_wcsicmp(ClassOf(c).c_str(), L"Static") != 0) continue;
    std::wstring t = TextOf(c);
    if (t.empty()) continue;
    if (!out.empty()) out += L"\n";
    out += t;
  }
  return out;
}

HWND WindowStartingWith(DWORD pid, const std::wstring& prefix) {
  for (HWND w : VisibleWindows(pid))
    if (TextOf(w).rfind(prefix, 0) == 0) return w;
  return nullptr;
}

std::wstring W1252(const std::string& s) {
  if (s.empty()) return {};
  // Two calls: the first measures the UTF-16 length, and the second converts into a string of that
  // size.
  int n = ::MultiByteToWideChar(1252, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(1252, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace dbs::test
