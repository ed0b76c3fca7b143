/*
 * Starts the program with CreateProcessA, handing it inheritable handles to stdin, stdout and
 * stderr files in a private TempDir. The timeout is applied in Wait and counted from that call: a
 * program still running by then is terminated with code 137 and reported as timed out. The
 * destructor terminates a program Wait never reaped and closes the process handle whenever one was
 * obtained.
 */
#include <windows.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "platform/win32_command_line.h"

namespace dbs::test {

struct RunningProgram::State {
  TempDir io;
  HANDLE process = nullptr;
  unsigned timeout_seconds = 0;
  bool reaped = false;
  ProgramResult result;
};

namespace {

HANDLE InheritableFile(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Output files are created anew, dropping old content; the input file must already exist, which
  // the constructor ensures by writing it first.
  return ::CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunningProgram::RunningProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                               unsigned timeout_seconds)
    : state_(new State) {
  state_->timeout_seconds = timeout_seconds;
  std::string in = state_->io.File("stdin"), out = state_->io.File("stdout"), err = state_->io.File("stderr");
  WriteFileBytes(in, input);
  HANDLE hi = InheritableFile(in, false), ho = InheritableFile(out, true), he = InheritableFile(err, true);
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = hi;
  si.hStdOutput = ho;
  si.hStdError = he;
  PROCESS_INFORMATION pi;
  std::string cmd = platform::WindowsCommandLine(exe, args);
  // A stream file that cannot be opened keeps the program from starting: its error code is kept
  // and process stays null, so Wait returns the unstarted result.
  if (hi == INVALID_HANDLE_VALUE || ho == INVALID_HANDLE_VALUE || he == INVALID_HANDLE_VALUE) {
    state_->result.start_error = static_cast<int>(::GetLastError());
  } else {
    // Under wine on a loaded machine a start has been seen to fail now and
    // then. A start that fails has run nothing of the program, so it is
    // tried again; the last error stays for the message.
    for (int attempt = 0; attempt < 3 && !state_->process; ++attempt) {
      if (::CreateProcessA(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(pi.hThread);
        state_->process = pi.hProcess;
      } else {
        state_->result.start_error = static_cast<int>(::GetLastError());
      }
    }
  }
  // The child holds its own inherited copies, so the parent's handles are closed whether or not
  // the start succeeded.
  for (HANDLE h : {hi, ho, he})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
}

RunningProgram::~RunningProgram() {
  if (state_->process && !state_->reaped) {
    ::TerminateProcess(state_->process, 137);
    ::WaitForSingleObject(state_->process, INFINITE);
  }
  if (state_->process) ::CloseHandle(state_->process);
}

ProgramResult RunningProgram::Wait() {
  State& s = *state_;
  if (s.reaped || !s.process) return s.result;
  DWORD limit = s.timeout_seconds > 0 ? s.timeout_seconds * 1000 : INFINITE;
  if (::WaitForSingleObject(s.process, limit) == WAIT_TIMEOUT) {
    ::TerminateProcess(s.process, 137);
    ::WaitForSingleObject(s.process, INFINITE);
    s.result.timed_out = true;
  } else {
    DWORD code = 0;
    ::GetExitCodeProcess(s.process, &code);
    // Any end other than the timeout counts as exited, with the process's exit code; signal stays
    // 0 on Windows.
    s.result.exited = true;
    s.result.code = static_cast<int>(code);
  }
  s.reaped = true;
  s.result.out = ReadFileBytes(s.io.File("stdout"));
  s.result.err = ReadFileBytes(s.io.File("stderr"));
  return s.result;
}

}  // namespace dbs::test
