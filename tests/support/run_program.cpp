/*
 * Describe names the first of timed out, exited, killed by a signal and not started that holds,
 * then appends whatever reached standard error.
 */
#include "tests/support/run_program.h"

namespace dbs::test {

std::string ProgramResult::Describe() const {
  std::string s;
  if (timed_out) s = "timed out";
  else if (exited) s = "exit code " + std::to_string(code);
  else if (signal) s = "killed by signal " + std::to_string(signal);
  else s = "not started" + (start_error ? " (system error " + std::to_string(start_error) + ")" : std::string());
  if (!err.empty()) s += "; stderr: " + err;
  return s;
}

}  // namespace dbs::test
