// Keeps tests alive when the engine ends the program: while a guard lives,
// platform::TerminateProgram throws ProgramTerminated instead of exiting.
#pragma once

#include <memory>

#include "platform/process.h"

namespace dbs::test {

struct ProgramTerminated {
  int code;
};

class TerminateGuard {
 public:
  TerminateGuard();
  ~TerminateGuard();
  TerminateGuard(const TerminateGuard&) = delete;
  TerminateGuard& operator=(const TerminateGuard&) = delete;

  // How often the program would have ended while this guard was installed.
  int terminations() const { return *count_; }

 private:
  platform::TerminateHook previous_;
  std::shared_ptr<int> count_;
};

}  // namespace dbs::test
