// Children on Linux: fork, and the child calls its function directly.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/child_registry.h"

namespace dbs::test {
namespace {

// Retries only when a signal interrupted the write; any other result is dropped without a report.
void WriteByte(intptr_t fd, char c) {
  for (;;) {
    ssize_t r = ::write(static_cast<int>(fd), &c, 1);
    if (r == 1) return;
    if (r < 0 && errno == EINTR) continue;
    return;  // the other side is gone; its reads report that
  }
}

// End of file (the writer closed its end) and errors other than EINTR both give '\0', so a sent
// zero byte cannot be told apart from the end.
char ReadByte(intptr_t fd) {
  char c = 0;
  for (;;) {
    ssize_t r = ::read(static_cast<int>(fd), &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) continue;
    return '\0';
  }
}

// A zero timeout makes poll return at once; true only when POLLIN is reported for this one
// descriptor.
bool Readable(intptr_t fd) {
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Forks; in the child runs `body` with its channel and _exits with its result.
template <typename Body>
void Fork(Body body, intptr_t* pid, intptr_t* to_child, intptr_t* from_child) {
  // down carries bytes from parent to child, up from child to parent. Each side closes the ends it
  // does not use, so closing the ends it keeps shows as end of file on the other side.
  int down[2], up[2];
  if (::pipe(down) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    throw std::runtime_error("pipe failed");
  }
  std::fflush(nullptr);  // no buffered output is written twice
  pid_t p = ::fork();
  if (p < 0) throw std::runtime_error("fork failed");
  if (p == 0) {
    ::close(down[1]);
    ::close(up[0]);
    // The child reads down[0] and writes up[1]. body's result goes straight to _exit, so the
    // copied test process's destructors and atexit handlers never run in the child.
    ChildChannel ch(down[0], up[1]);
    ::_exit(body(ch));
  }
  ::close(down[0]);
  ::close(up[1]);
  *pid = p;
  *to_child = down[1];
  *from_child = up[0];
}

}  // namespace

void ChildChannel::Send(char c) { WriteByte(write_, c); }
char ChildChannel::Receive() { return ReadByte(read_); }
bool ChildChannel::HasByte() { return Readable(read_); }

ChildProcess::ChildProcess(ChildMain fn, ChildArgs args) {
  // Capturing args by reference holds because the child calls this lambda inside Fork, before the
  // constructor returns.
  Fork([fn, &args](ChildChannel& ch) { return RunChildMain(fn, args, ch); }, &process_, &to_child_, &from_child_);
}

ChildProcess::ChildProcess(std::function<int(ChildChannel&)> fn) {
  Fork(
      [&fn](ChildChannel& ch) {
        // Gives the same 125 for an escaping exception as RunChildMain. The flush matters because
        // _exit follows.
        int code = 125;
        try {
          code = fn(ch);
        } catch (...) {
          code = 125;
        }
        std::fflush(nullptr);
        return code;
      },
      &process_, &to_child_, &from_child_);
}

// Closes both pipe ends, then kills a child not yet reaped and waits for it, retrying only on
// EINTR, so no zombie is left.
ChildProcess::~ChildProcess() {
  if (to_child_ >= 0) ::close(static_cast<int>(to_child_));
  if (from_child_ >= 0) ::close(static_cast<int>(from_child_));
  if (process_ > 0 && !reaped_) {
    ::kill(static_cast<pid_t>(process_), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void ChildProcess::Send(char c) { WriteByte(to_child_, c); }
char ChildProcess::Receive() { return ReadByte(from_child_); }
bool ChildProcess::HasByte() { return Readable(from_child_); }

ChildResult ChildProcess::Wait() {
  // A second call returns the stored result without waiting again.
  if (reaped_) return result_;
  // Closing our end first lets a child blocked in Receive() see the end.
  if (to_child_ >= 0) {
    ::close(static_cast<int>(to_child_));
    to_child_ = -1;
  }
  int status = 0;
  pid_t r;
  pid_t pid = static_cast<pid_t>(process_);
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  // When waitpid failed, result_ keeps its defaults (exited false, signal 0), and Describe() gives
  // "not ended".
  if (r == pid) {
    if (WIFEXITED(status)) {
      result_.exited = true;
      result_.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      // After a signal, exited stays false and exit_code stays -1.
      result_.signal = WTERMSIG(status);
    }
  }
  return result_;
}

ChildResult RunInChild(const std::function<int()>& fn) {
  // The closure ignores the channel. The result is fn's return value, or 125 if it throws.
  ChildProcess child([&fn](ChildChannel&) { return fn(); });
  return child.Wait();
}

}  // namespace dbs::test
