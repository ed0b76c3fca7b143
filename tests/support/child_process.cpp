#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace dbs::test {
namespace {

void WriteByte(int fd, char c) {
  for (;;) {
    ssize_t r = ::write(fd, &c, 1);
    if (r == 1) return;
    if (r < 0 && errno == EINTR) continue;
    return;  // the other side is gone; its reads report that
  }
}

char ReadByte(int fd) {
  char c = 0;
  for (;;) {
    ssize_t r = ::read(fd, &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) continue;
    return '\0';
  }
}

}  // namespace

std::string ChildResult::Describe() const {
  if (exited) return "exit code " + std::to_string(exit_code);
  if (signal) return "killed by signal " + std::to_string(signal);
  return "not ended";
}

void ChildChannel::Send(char c) { WriteByte(write_fd_, c); }
char ChildChannel::Receive() { return ReadByte(read_fd_); }

ChildProcess::ChildProcess(std::function<int(ChildChannel&)> fn) {
  int down[2], up[2];
  if (::pipe(down) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);  // no buffered output is written twice
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(down[1]);
    ::close(up[0]);
    int code = 125;
    try {
      ChildChannel ch(down[0], up[1]);
      code = fn(ch);
    } catch (...) {
      code = 125;
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  ::close(down[0]);
  ::close(up[1]);
  to_child_ = down[1];
  from_child_ = up[0];
}

ChildProcess::~ChildProcess() {
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void ChildProcess::Send(char c) { WriteByte(to_child_, c); }
char ChildProcess::Receive() { return ReadByte(from_child_); }

ChildResult ChildProcess::Wait() {
  if (reaped_) return result_;
  // Closing our end first lets a child blocked in Receive() see the end.
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (r == pid_) {
    if (WIFEXITED(status)) {
      result_.exited = true;
      result_.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result_.signal = WTERMSIG(status);
    }
  }
  return result_;
}

ChildResult RunInChild(const std::function<int()>& fn) {
  ChildProcess child([&fn](ChildChannel&) { return fn(); });
  return child.Wait();
}

}  // namespace dbs::test
