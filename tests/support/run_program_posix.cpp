/*
 * Starts the program with fork and execv, its standard streams redirected to files in a private
 * TempDir, and reaps it with waitpid. Wait reads the output files once the child is reaped and
 * keeps the result for later calls; the destructor kills and reaps a child that Wait never
 * collected.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {

struct RunningProgram::State {
  TempDir io;
  pid_t pid = -1;
  bool reaped = false;
  ProgramResult result;
};

RunningProgram::RunningProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& input,
                               unsigned timeout_seconds)
    : state_(new State) {
  std::string in = state_->io.File("stdin"), out = state_->io.File("stdout"), err = state_->io.File("stderr");
  WriteFileBytes(in, input);
  std::fflush(nullptr);  // no buffered output is written twice
  pid_t pid = ::fork();
  if (pid == 0) {
    int fi = ::open(in.c_str(), O_RDONLY);
    int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 126 for a stream file that cannot be opened, and 127 for a failed execv, reach the
    // result as ordinary exit codes.
    if (fi < 0 || fo < 0 || fe < 0) ::_exit(126);
    ::dup2(fi, 0);
    ::dup2(fo, 1);
    ::dup2(fe, 2);
    // execv takes mutable char pointers, so the child's own copies supply them.
    std::vector<std::string> copy = args;
    std::string program = exe;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The alarm outlives exec: a program that hangs ends with SIGALRM.
    if (timeout_seconds > 0) ::alarm(timeout_seconds);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // A failed fork leaves pid at -1, so Wait returns the default result, which Describe reports as
  // not started.
  state_->pid = pid;
}

RunningProgram::~RunningProgram() {
  if (state_->pid > 0 && !state_->reaped) {
    ::kill(state_->pid, SIGKILL);
    int status = 0;
    while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

ProgramResult RunningProgram::Wait() {
  State& s = *state_;
  if (s.reaped || s.pid < 0) return s.result;
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(s.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  s.reaped = true;
  if (r == s.pid) {
    if (WIFEXITED(status)) {
      s.result.exited = true;
      s.result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      s.result.signal = WTERMSIG(status);
      // Death by SIGALRM is the only sign of a timeout here.
      s.result.timed_out = s.result.signal == SIGALRM;
    }
  }
  s.result.out = ReadFileBytes(s.io.File("stdout"));
  s.result.err = ReadFileBytes(s.io.File("stderr"));
  return s.result;
}

}  // namespace dbs::test
