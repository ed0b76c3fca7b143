// The parts of an isolated run (isolated.h) both systems share: the
// registry of works, the copy's side of the run, the reading of its answer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/isolated.h"

namespace dbs::platform::isolated {

// The first argument of a copy of the program started to run a work
// (Windows): "--dbs-isolated=NAME", then the channel's handle, then the
// work's arguments.
inline constexpr const char* kFlag = "--dbs-isolated=";

// The work registered as `name`, or null.
IsolatedWork FindWork(const std::string& name);

// In the copy: runs `work`, hands "R" or "T" and its text to `send`, ends
// the process with the work's code. Never returns.
[[noreturn]] void RunInCopy(IsolatedWork work, const std::vector<std::string>& args,
                            const std::function<void(const std::string&)>& send);

// In the caller: what the copy handed back (`got`) and how it ended.
void Settle(const std::string& got, bool exited, int code, IsolatedRun* run);

}  // namespace dbs::platform::isolated
