// Drives dbservice.exe from outside, as a user would, for the end-to-end
// test: started under the same wine, it waits for the main dialog, chooses
// a row of the table list by keys, presses "Index Aufbau", answers every
// box (Yes to the prompt, OK to the alerts), takes pictures of the main
// dialog, the tag report and the field list, presses "Feld Infos" and at
// last "Ende". It waits for windows by polling with a time limit.
//
// Usage: wingui_driver DOWN_KEYS TABLE SHOTDIR
//   DOWN_KEYS  how often to press Down in the table list (from row 1)
//   TABLE      the table the prompt must name (e.g. ZEKKART.DBF)
//   SHOTDIR    where the PNG pictures go
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/wingui/screenshot.h"
#include "tests/wingui/windows_found.h"

using namespace dbs::test;

namespace {

constexpr ULONGLONG kLimitMs = 120000;
std::string g_shots;
DWORD g_pid = 0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "driver: %s\n", what.c_str());
  std::fflush(stderr);
  ::ExitProcess(1);
}

std::string Utf8(const std::wstring& w) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Polls `found` until it gives a window, at most the time limit.
HWND WaitFor(const std::string& what, const std::function<HWND()>& found) {
  ULONGLONG start = ::GetTickCount64();
  while (::GetTickCount64() - start < kLimitMs) {
    if (HWND w = found()) return w;
    ::Sleep(20);  // the poll interval
  }
  Fail("no " + what + " within the time limit");
}

void Click(HWND button) {
  ::PostMessageW(::GetParent(button), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

void TakePicture(HWND w, const std::string& name) {
  // Let the window finish what it is painting.
  DWORD_PTR r = 0;
  ::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &r);
  if (!SavePng(Shoot(w), g_shots + "/" + name + ".png")) Fail("cannot write " + name + ".png");
  std::printf("picture %s\n", name.c_str());
}

// The program's windows other than the main dialog.
HWND OtherWindow(HWND main) {
  for (HWND w : VisibleWindows(g_pid))
    if (w != main && ::GetWindowTextLengthW(w) > 0) return w;
  return nullptr;
}

// Answers one box or dialog; returns its caption.
std::wstring Answer(HWND w) {
  std::wstring caption = TextOf(w);
  std::wstring text = StaticTexts(w);
  std::printf("box \"%s\": %s\n", Utf8(caption).c_str(), Utf8(text).c_str());
  if (HWND yes = ::GetDlgItem(w, IDYES)) {
    Click(yes);
  } else if (caption.rfind(L"Informationen und Strukturaufbau", 0) == 0) {
    TakePicture(w, "tag_report");
    HWND end = ChildWithText(w, L"&Ende", L"Button");
    if (!end) Fail("the tag report has no Ende button");
    Click(end);
  } else if (HWND ok = ::GetDlgItem(w, IDOK)) {
    Click(ok);
  } else if (HWND cancel = ::GetDlgItem(w, IDCANCEL)) {
    Click(cancel);
  } else {
    ::PostMessageW(w, WM_CLOSE, 0, 0);
  }
  // Until it has gone.
  WaitFor("closing of " + Utf8(caption), [w]() -> HWND { return ::IsWindowVisible(w) ? nullptr : w; });
  return caption;
}

HWND BarButton(HWND main, const std::wstring& caption) {
  HWND b = ChildWithText(main, caption, L"Button");
  if (!b) Fail("no bar button " + Utf8(caption));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Fail("usage: wingui_driver DOWN_KEYS TABLE SHOTDIR");
  const int downs = std::atoi(argv[1]);
  const std::wstring table = W1252(argv[2]);
  g_shots = argv[3];
  ::CreateDirectoryA(g_shots.c_str(), nullptr);

  HWND main = WaitFor("main dialog", [] { return WindowStartingWith(0, L"Datenbank-Service"); });
  ::GetWindowThreadProcessId(main, &g_pid);
  TakePicture(main, "main_dialog");

  // A row of the table list, by keys.
  HWND list = ::GetDlgItem(main, 110);
  if (!list) Fail("no table list");
  for (int i = 0; i < downs; ++i) ::PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0);

  // Index Aufbau: the prompt names the table of the chosen row.
  Click(BarButton(main, L"Index\r\nAufbau"));
  HWND prompt = WaitFor("prompt", [main] { return OtherWindow(main); });
  std::wstring caption = TextOf(prompt);
  if (caption != L"INDEX / STRUKTUR - Aufbau : " + table) Fail("prompt for another table: " + Utf8(caption));
  Answer(prompt);
  // The build, the tag report, the closing alert.
  bool report = false;
  for (;;) {
    HWND w = WaitFor("box of the index build", [main] { return OtherWindow(main); });
    std::wstring c = Answer(w);
    if (c.rfind(L"Informationen und Strukturaufbau", 0) == 0) report = true;
    if (report && c == L"Achtung") break;
    if (report && c.rfind(L"ACHTUNG", 0) == 0) break;
  }
  std::wstring after = TextOf(main);
  std::printf("main dialog: %s\n", Utf8(after).c_str());
  if (after.rfind(L"Index-Aufbau Datei :", 0) != 0) Fail("the caption does not name the last tag built");

  // Feld Infos: the field list of the chosen table.
  Click(BarButton(main, L"Feld\r\nInfos"));
  HWND fields = ::GetDlgItem(main, 120);
  WaitFor("field list", [fields]() -> HWND { return ::SendMessageW(fields, LVM_GETITEMCOUNT, 0, 0) > 1 ? fields : nullptr; });
  TakePicture(main, "field_list");

  // Ende; the completeness check may still have something to say.
  Click(BarButton(main, L"Ende"));
  ULONGLONG start = ::GetTickCount64();
  while (::IsWindow(main) && ::GetTickCount64() - start < kLimitMs) {
    if (HWND w = OtherWindow(main)) Answer(w);
    ::Sleep(20);
  }
  if (::IsWindow(main)) Fail("the program still runs after Ende");
  std::printf("done\n");
  return 0;
}
