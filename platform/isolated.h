// Running a piece of work in a copy of the program, so that the work may
// end the program (the engine ends it on a violated index invariant)
// without ending the caller: a repair must be able to look at an index
// that damaged.
#pragma once

#include <functional>
#include <string>

namespace dbs::platform {

struct IsolatedRun {
  bool completed = false;  // ended by returning from the work or through TerminateProgram
  int code = -1;           // the work's result, or the code TerminateProgram was given
  bool terminated = false; // ended through TerminateProgram
  std::string out;         // what the work wrote to *out, also when it was terminated
};

// Runs `work` in a forked copy of this process and waits for it. The copy
// never comes back into the caller's code: it ends with the work's result.
// Files the work uses must be opened inside it. Where processes cannot be
// copied, the work runs in this process.
IsolatedRun RunIsolated(const std::function<int(std::string* out)>& work);

}  // namespace dbs::platform
