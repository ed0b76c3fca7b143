// An error handler for tests: records every error record it is handed and
// answers from a queue of scripted answers, then from a rule. The built-in
// rule always answers "default": the failing step fails quietly where the
// record allows that, and otherwise Raise ends the program through the
// termination hook (see terminate_guard.h). Retries happen only when a test
// asks for them, so no test can loop forever.
// It installs itself on construction and restores the previous handler when
// destroyed.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "engine/core/error.h"

namespace dbs::test {

class ScriptedErrorHandler final : public ErrorHandler {
 public:
  using Rule = std::function<ErrorAnswer(const ErrorRecord&)>;

  ScriptedErrorHandler();
  explicit ScriptedErrorHandler(Rule rule);
  ~ScriptedErrorHandler() override;
  ScriptedErrorHandler(const ScriptedErrorHandler&) = delete;
  ScriptedErrorHandler& operator=(const ScriptedErrorHandler&) = delete;

  ErrorAnswer Handle(const ErrorRecord& e) override;

  // Answers used, in order, before the rule is asked.
  void Push(ErrorAnswer a) { queue_.push_back(std::move(a)); }
  void SetRule(Rule rule) { rule_ = std::move(rule); }
  // The built-in rule described above.
  static ErrorAnswer AlwaysDefault(const ErrorRecord& e);

  const std::vector<ErrorRecord>& records() const { return records_; }
  size_t count() const { return records_.size(); }
  // The last record; fails the test (and returns an empty record) when none came.
  const ErrorRecord& last() const;
  // Whether a record with this generic code and subcode was seen.
  bool Saw(int gen_code, int sub_code) const;
  void Clear() {
    records_.clear();
    queue_.clear();
  }

 private:
  std::vector<ErrorRecord> records_;
  std::deque<ErrorAnswer> queue_;
  Rule rule_;
  ErrorHandler* previous_;
};

}  // namespace dbs::test
