// Runs code in another process, for tests of several programs sharing one
// file. Parent and child exchange single bytes through two pipes to step
// through a scenario without sleeping.
//
// A child runs a child main: a function registered by name with
// DBS_CHILD_MAIN, given string arguments. On Linux the test process forks and
// the child calls the function directly; on Windows the test executable
// starts itself again with "--dbs-child=NAME" and the arguments, and its
// main() (test_main.cpp) runs the named function instead of the tests. So
// the same test runs on both systems, and the child knows only its
// arguments: it opens its own files and makes its own settings, as another
// program would.
//
//   DBS_CHILD_MAIN(HoldTable) {          // args, ch
//     ... open args[0], ch.Send('h'), ch.Receive() ...
//     return 0;                            // the child's exit code
//   }
//   ChildProcess child(HoldTable, {path});
//
// The child ends with the function's result (an escaping exception gives
// 125). Linux-only tests (hardening, soak) may also fork a closure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dbs::test {

struct ChildResult {
  bool exited = false;  // ended by itself (exit, _exit, return from the child main)
  int exit_code = -1;   // when exited
  int signal = 0;       // Linux: when killed by a signal
  bool ok() const { return exited && exit_code == 0; }
  std::string Describe() const;
};

// One end of the pair of pipes: file descriptors on Linux, handles on Windows.
class ChildChannel {
 public:
  ChildChannel(intptr_t read_end, intptr_t write_end) : read_(read_end), write_(write_end) {}
  void Send(char c);
  // Blocks until the other side sends a byte; '\0' when it closed its end.
  char Receive();
  // Whether a byte is waiting to be received (never blocks).
  bool HasByte();

 private:
  intptr_t read_;
  intptr_t write_;
};

using ChildArgs = std::vector<std::string>;
using ChildMain = int (*)(const ChildArgs& args, ChildChannel& ch);

// Registers `fn` under `name` (unique in the test executable); returns true.
bool RegisterChildMain(const char* name, ChildMain fn);

// For main(): when the command line names a child main, runs it, stores its
// result in *code and returns true; otherwise returns false.
bool RunChildFromCommandLine(int argc, char** argv, int* code);

#define DBS_CHILD_MAIN(name)                                                                          \
  static int name(const ::dbs::test::ChildArgs& args, ::dbs::test::ChildChannel& ch);                 \
  [[maybe_unused]] static const bool name##_registered = ::dbs::test::RegisterChildMain(#name, name); \
  static int name([[maybe_unused]] const ::dbs::test::ChildArgs& args, [[maybe_unused]] ::dbs::test::ChildChannel& ch)

class ChildProcess {
 public:
  // Starts `fn` with `args` in a new process at once.
  explicit ChildProcess(ChildMain fn, ChildArgs args = {});
#ifndef _WIN32
  // Forks at once; the child runs `fn` and _exits with its result.
  explicit ChildProcess(std::function<int(ChildChannel&)> fn);
#endif
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Send(char c);
  // Blocks until the child sends a byte; '\0' when the child ended without one.
  char Receive();
  // Whether the child has sent a byte not yet received (never blocks).
  bool HasByte();
  // Waits for the child to end.
  ChildResult Wait();

 private:
  intptr_t process_ = -1;  // pid on Linux, process handle on Windows
  intptr_t to_child_ = -1;
  intptr_t from_child_ = -1;
  bool reaped_ = false;
  ChildResult result_;
};

// Runs `fn` with `args` in a child and waits for it.
ChildResult RunInChild(ChildMain fn, ChildArgs args = {});
#ifndef _WIN32
ChildResult RunInChild(const std::function<int()>& fn);
#endif

}  // namespace dbs::test
