// Running a piece of work in a copy of the program, so that the work may
// end the program (the engine ends it on a violated index invariant)
// without ending the caller: a repair must be able to look at an index
// that damaged.
//
// The work runs in another process on every system: forked on Linux; on
// Windows, which cannot copy a process, the program file is started again
// and told which work to run. The work therefore shares nothing with the
// caller but its arguments and the text it hands back, and it is known by a
// name that every program able to run it registers.
#pragma once

#include <string>
#include <vector>

namespace dbs::platform {

struct IsolatedRun {
  bool completed = false;  // ended by returning from the work or through TerminateProgram
  int code = -1;           // the work's result, or the code TerminateProgram was given
  bool terminated = false; // ended through TerminateProgram
  std::string out;         // what the work wrote to *out, also when it was terminated
};

// A piece of work: its arguments, the text it hands back; returns its result.
using IsolatedWork = int (*)(const std::vector<std::string>& args, std::string* out);

// Makes `work` known under `name` (at static initialisation, so that a
// started copy of the program knows it before main runs). Returns true.
bool RegisterIsolatedWork(const char* name, IsolatedWork work);

// Runs the work registered as `name` with `args` in a copy of this program
// and waits for it. Files the work uses are opened inside it, and are closed
// again when it ends. Not completed when the copy could not be started or
// ended some other way (killed, crashed).
IsolatedRun RunIsolated(const std::string& name, const std::vector<std::string>& args);

// For main() of every program that runs isolated work, before anything
// else: when this process is such a copy (`args` as CommandLineArguments
// gives them), runs the work, hands its text back and never returns.
// Otherwise returns and does nothing.
void RunIsolatedWorkIfAsked(const std::vector<std::string>& args);

}  // namespace dbs::platform
