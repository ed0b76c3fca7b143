// Runs the real dbtool binary with arguments and standard input, collecting
// its exit code, standard output and standard error.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace dbs::test {

struct DbtoolResult {
  int code = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

inline DbtoolResult RunDbtool(const std::vector<std::string>& args, const std::string& input = "") {
  ProgramResult p = RunProgram(DBS_DBTOOL, args, input);
  return {p.exited ? p.code : 128 + p.signal, p.out, p.err};
}

// The lines of a command's output that are not empty.
inline std::vector<std::string> OutputLines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) v.push_back(line);
  return v;
}

}  // namespace dbs::test
