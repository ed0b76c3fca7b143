/*
 * Installs itself as the engine's error handler for its lifetime and reinstalls the previous one
 * when destroyed. Each raised error is recorded, then answered from the queue in order, then by
 * the rule, then with the default answer.
 */
#include "tests/support/error_script.h"

#include <gtest/gtest.h>

namespace dbs::test {

ScriptedErrorHandler::ScriptedErrorHandler() : ScriptedErrorHandler(&ScriptedErrorHandler::AlwaysDefault) {}

ScriptedErrorHandler::ScriptedErrorHandler(Rule rule) : rule_(std::move(rule)), previous_(SetErrorHandler(this)) {}

// Handlers destroyed in reverse order of construction each restore the one they replaced.
ScriptedErrorHandler::~ScriptedErrorHandler() { SetErrorHandler(previous_); }

ErrorAnswer ScriptedErrorHandler::AlwaysDefault(const ErrorRecord&) { return ErrorAnswer::Default(); }

ErrorAnswer ScriptedErrorHandler::Handle(const ErrorRecord& e) {
  records_.push_back(e);
  if (!queue_.empty()) {
    ErrorAnswer a = std::move(queue_.front());
    queue_.pop_front();
    return a;
  }
  // An empty rule falls back to the default answer.
  return rule_ ? rule_(e) : AlwaysDefault(e);
}

const ErrorRecord& ScriptedErrorHandler::last() const {
  // With no records, reports a test failure and returns an empty record so the test can go on.
  static const ErrorRecord kNone;
  if (records_.empty()) {
    ADD_FAILURE() << "no error record was raised";
    return kNone;
  }
  return records_.back();
}

// Both codes must match exactly, across every recorded error.
bool ScriptedErrorHandler::Saw(int gen_code, int sub_code) const {
  for (const ErrorRecord& e : records_)
    if (e.gen_code == gen_code && e.sub_code == sub_code) return true;
  return false;
}

}  // namespace dbs::test
