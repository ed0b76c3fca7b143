// Facts about the running program on Windows.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <winnetwk.h>

#include <vector>

#include "platform/process.h"
#include "platform/win32_text.h"

namespace dbs::platform {

std::string ProgramPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return NarrowToUtf8(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);  // cut off: long path
  }
}

std::string UserName() {
  // The name the network knows the user by, in the ANSI code page as the
  // prompts' other texts; without a network the logon name.
  char name[256];
  DWORD len = sizeof name;
  if (::WNetGetUserA(nullptr, name, &len) == NO_ERROR) return name;
  len = sizeof name;
  if (::GetUserNameA(name, &len)) return name;
  return "";
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(NarrowToUtf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

void UseBinaryStandardStreams() {
  for (int fd : {0, 1, 2}) ::_setmode(fd, _O_BINARY);
}

bool StartTextViewer(const std::string& path) {
  std::wstring cmd = L"Notepad.exe \"" + WidenUtf8(path) + L"\"";
  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace dbs::platform
