// The error report: its text, and the rotating log files it is written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "errors/proc_frame.h"
#include "errors/system_facts.h"

namespace dbs {

// Everything the report shows besides the error record and the open work
// areas, which are read from the engine while the report is built.
struct ReportInput {
  SystemFacts facts;
  uint64_t elapsed_ms = 0;       // since the program started
  std::vector<ProcInfo> stack;   // innermost first
  std::vector<std::string> windows;  // titles of the program's windows
  int free_system = 0;           // free resources in percent
  int free_gdi = 0;
  int free_user = 0;
};

// At most this many call-stack lines are reported.
inline constexpr size_t kMaxStackLines = 72;

// "   Aufruf von : " + module + " => " + procedure + "(" + line + ")" for
// each frame, innermost first.
std::vector<std::string> StackLines(const std::vector<ProcInfo>& stack);

// The report's lines (without line ends), section by section.
std::vector<std::string> ReportLines(const ErrorRecord& e, const ReportInput& in);

// The bytes of a log file: every line ended by CR LF, then one byte 26.
std::string LogFileBytes(const std::vector<std::string>& lines);

// "FEHLER_" + n + ".log" for n from 1 to 10.
std::string LogFileName(int n);

// The file the next report goes to: the first FEHLER_n.log (n = 1..10) in
// `dir` that does not exist; when all ten exist they are deleted and
// FEHLER_1.log is used.
std::string ChooseLogFile(const std::string& dir);

// Writes `bytes` to `path`; stops at the first failure and returns false.
bool WriteLogFile(const std::string& path, const std::string& bytes);

}  // namespace dbs
