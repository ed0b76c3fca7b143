// Children on Windows: the test executable starts itself again with
// "--dbs-child=NAME --dbs-channel=IN,OUT" and the arguments; the channel is
// a pair of anonymous pipes whose child ends the child inherits.
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/child_registry.h"
#include "platform/win32_command_line.h"

namespace dbs::test {
namespace {

HANDLE H(intptr_t v) { return reinterpret_cast<HANDLE>(v); }
intptr_t V(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

void WriteByte(intptr_t h, char c) {
  DWORD n = 0;
  ::WriteFile(H(h), &c, 1, &n, nullptr);  // a closed other side shows in its reads
}

char ReadByte(intptr_t h) {
  char c = 0;
  DWORD n = 0;
  if (!::ReadFile(H(h), &c, 1, &n, nullptr) || n != 1) return '\0';
  return c;
}

bool Readable(intptr_t h) {
  DWORD avail = 0;
  return ::PeekNamedPipe(H(h), nullptr, 0, nullptr, &avail, nullptr) && avail > 0;
}

// A pipe whose `inheritable` end the child gets; the other end stays ours.
void MakePipe(HANDLE* read_end, HANDLE* write_end, bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(read_end, write_end, &sa, 0)) throw std::runtime_error("CreatePipe failed");
  // Our end must not be inherited, or a later child would keep it open and
  // this child would never see it closed.
  ::SetHandleInformation(child_reads ? *write_end : *read_end, HANDLE_FLAG_INHERIT, 0);
}

std::string SelfPath() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

void ChildChannel::Send(char c) { WriteByte(write_, c); }
char ChildChannel::Receive() { return ReadByte(read_); }
bool ChildChannel::HasByte() { return Readable(read_); }

ChildProcess::ChildProcess(ChildMain fn, ChildArgs args) {
  HANDLE down_r, down_w, up_r, up_w;
  MakePipe(&down_r, &down_w, true);
  MakePipe(&up_r, &up_w, false);
  std::string self = SelfPath();
  std::string cmd = platform::WindowsCommandLine(self, ChildCommandArguments(fn, args, V(down_r), V(up_w)));
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  BOOL started = ::CreateProcessA(self.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(down_r);
  ::CloseHandle(up_w);
  if (!started) {
    ::CloseHandle(down_w);
    ::CloseHandle(up_r);
    throw std::runtime_error("CreateProcess failed for " + ChildMainName(fn));
  }
  ::CloseHandle(pi.hThread);
  process_ = V(pi.hProcess);
  to_child_ = V(down_w);
  from_child_ = V(up_r);
}

ChildProcess::~ChildProcess() {
  if (to_child_ != -1) ::CloseHandle(H(to_child_));
  if (from_child_ != -1) ::CloseHandle(H(from_child_));
  if (process_ != -1) {
    if (!reaped_) {
      ::TerminateProcess(H(process_), 137);
      ::WaitForSingleObject(H(process_), INFINITE);
    }
    ::CloseHandle(H(process_));
  }
}

void ChildProcess::Send(char c) { WriteByte(to_child_, c); }
char ChildProcess::Receive() { return ReadByte(from_child_); }
bool ChildProcess::HasByte() { return Readable(from_child_); }

ChildResult ChildProcess::Wait() {
  if (reaped_) return result_;
  // Closing our end first lets a child blocked in Receive() see the end.
  if (to_child_ != -1) {
    ::CloseHandle(H(to_child_));
    to_child_ = -1;
  }
  ::WaitForSingleObject(H(process_), INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(H(process_), &code)) {
    result_.exited = true;
    result_.exit_code = static_cast<int>(code);
  }
  reaped_ = true;
  return result_;
}

}  // namespace dbs::test
