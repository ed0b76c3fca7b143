// Runs another program -- dbtool, or the same program under wine -- with
// arguments and standard input, collecting its exit code, standard output
// and standard error. Works alike on Linux and Windows.
//
// Input, output and error go through files in a private folder, so that
// neither side ever blocks on a full pipe and several programs can run at
// once.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dbs::test {

struct ProgramResult {
  bool exited = false;  // ended by itself (not killed, not timed out)
  int code = -1;        // its exit code when it exited, else -1
  int signal = 0;       // Linux: the signal that ended it
  bool timed_out = false;
  int start_error = 0;  // the system's error code when it could not be started
  std::string out;
  std::string err;
  bool ok() const { return exited && code == 0; }
  std::string Describe() const;
};

// A program started and still running until Wait().
class RunningProgram {
 public:
  // `timeout_seconds` 0: no limit; otherwise the program is killed once it
  // has run that long and the result says timed_out.
  RunningProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& input = "",
                 unsigned timeout_seconds = 0);
  // A program still running is killed.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  ProgramResult Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline ProgramResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                                const std::string& input = "", unsigned timeout_seconds = 0) {
  return RunningProgram(exe, args, input, timeout_seconds).Wait();
}

}  // namespace dbs::test
