// Isolated runs on Windows: the program file is started again with
// "--dbs-isolated=NAME", the handle of a pipe's write end it inherits, and
// the work's arguments; it writes its answer into that pipe.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/isolated.h"
#include "platform/isolated_channel.h"
#include "platform/process.h"
#include "platform/win32_command_line.h"
#include "platform/win32_text.h"

namespace dbs::platform {

namespace {

void WriteAllTo(HANDLE h, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    DWORD n = 0;
    if (!::WriteFile(h, s.data() + done, static_cast<DWORD>(s.size() - done), &n, nullptr) || n == 0) return;
    done += n;
  }
}

}  // namespace

IsolatedRun RunIsolated(const std::string& name, const std::vector<std::string>& args) {
  IsolatedRun run;
  if (!isolated::FindWork(name)) return run;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &sa, 0)) return run;
  // Only the write end goes to the copy; were ours inherited, the copy
  // would hold it and our read would never see the pipe's end.
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const std::string self = ProgramPath();
  std::vector<std::string> copy_args = {isolated::kFlag + name, std::to_string(reinterpret_cast<uintptr_t>(write_end))};
  copy_args.insert(copy_args.end(), args.begin(), args.end());
  const std::wstring self_w = WidenUtf8(self);
  std::wstring cmd = WidenUtf8(WindowsCommandLine(self, copy_args));
  STARTUPINFOW si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  BOOL started = ::CreateProcessW(self_w.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    return run;
  }
  ::CloseHandle(pi.hThread);
  std::string got;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(read_end, buf, sizeof buf, &n, nullptr) || n == 0) break;
    got.append(buf, n);
  }
  ::CloseHandle(read_end);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  bool exited = ::GetExitCodeProcess(pi.hProcess, &code) != 0;
  ::CloseHandle(pi.hProcess);
  isolated::Settle(got, exited, static_cast<int>(code), &run);
  return run;
}

void RunIsolatedWorkIfAsked(const std::vector<std::string>& args) {
  const std::string flag = isolated::kFlag;
  if (args.size() < 3 || args[1].compare(0, flag.size(), flag) != 0) return;
  IsolatedWork work = isolated::FindWork(args[1].substr(flag.size()));
  HANDLE channel = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(args[2].c_str(), nullptr, 10)));
  // An unknown work: no answer, so the caller sees a run that did not complete.
  if (!work) std::_Exit(127);
  std::vector<std::string> work_args(args.begin() + 3, args.end());
  isolated::RunInCopy(work, work_args, [channel](const std::string& s) { WriteAllTo(channel, s); });
}

}  // namespace dbs::platform
