/*
 * Installs a terminate hook that counts each call and throws ProgramTerminated, and the destructor
 * puts the previous hook back.
 */
#include "tests/support/terminate_guard.h"

#include <memory>

namespace dbs::test {

TerminateGuard::TerminateGuard() : count_(std::make_shared<int>(0)) {
  // The hook holds its own share of the counter, so terminations() sees every increment.
  std::shared_ptr<int> count = count_;
  previous_ = platform::SetTerminateHook([count](int code) {
    ++*count;
    throw ProgramTerminated{code};
  });
}

TerminateGuard::~TerminateGuard() { platform::SetTerminateHook(std::move(previous_)); }

}  // namespace dbs::test
