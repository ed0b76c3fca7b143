// Finding and reading windows for the Windows GUI tests and their driver:
// the visible top-level windows of a thread or a process, window texts,
// child controls by class or text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace dbs::test {

// Visible top-level windows of the thread `thread` (0: any) of process `pid`
// (0: any), in z-order.
std::vector<HWND> VisibleWindows(DWORD pid, DWORD thread = 0);
std::wstring TextOf(HWND w);
std::wstring ClassOf(HWND w);
// Every direct and indirect child of `parent`, in order.
std::vector<HWND> Children(HWND parent);
// The first child whose text, without "&" marks, is `text` (CR LF kept).
HWND ChildWithText(HWND parent, const std::wstring& text, const std::wstring& cls = L"");
// Where `child` lies in the client area of `parent`.
RECT ClientOf(HWND parent, HWND child);
// The texts of the static controls of `w`, joined by new lines.
std::wstring StaticTexts(HWND w);
// The first visible top-level window whose caption starts with `prefix`.
HWND WindowStartingWith(DWORD pid, const std::wstring& prefix);

// UTF-16 text from Windows-1252 bytes (a test's expected texts).
std::wstring W1252(const std::string& s);

}  // namespace dbs::test
