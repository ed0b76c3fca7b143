// Runs code in a forked child process, for tests of several programs sharing
// one file. The child never returns into the test framework: it ends with
// _exit and the value its function returned (an escaping exception gives
// 125). Parent and child can exchange single bytes through two pipes to step
// through a scenario without sleeping.
//
// Open the files a child uses inside the child: descriptors inherited over
// fork share their open file description, and with it their locks, with the
// parent.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace dbs::test {

struct ChildResult {
  bool exited = false;  // ended through exit/_exit
  int exit_code = -1;   // when exited
  int signal = 0;       // when killed by a signal
  bool ok() const { return exited && exit_code == 0; }
  std::string Describe() const;
};

// The child's end of the pipes.
class ChildChannel {
 public:
  ChildChannel(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
  void Send(char c);
  // Blocks until the parent sends a byte; '\0' when the parent closed its end.
  char Receive();

 private:
  int read_fd_;
  int write_fd_;
};

class ChildProcess {
 public:
  // Forks at once; the child runs `fn` and _exits with its result.
  explicit ChildProcess(std::function<int(ChildChannel&)> fn);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Send(char c);
  // Blocks until the child sends a byte; '\0' when the child ended without one.
  char Receive();
  // Waits for the child to end.
  ChildResult Wait();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
  ChildResult result_;
};

// Runs `fn` in a child and waits for it.
ChildResult RunInChild(const std::function<int()>& fn);

}  // namespace dbs::test
