// Between child_process.cpp and its per-system halves.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace dbs::test {

std::string ChildMainName(ChildMain fn);
// The arguments a re-executed child is started with.
std::vector<std::string> ChildCommandArguments(ChildMain fn, const ChildArgs& args, intptr_t read_end,
                                               intptr_t write_end);
// Runs `fn`, turning an escaping exception into 125.
int RunChildMain(ChildMain fn, const ChildArgs& args, ChildChannel& ch);

}  // namespace dbs::test
