/*
 * Collects what the error log shows about the running program and the machine into one
 * SystemFacts. ProbeSystem reads the program path and its size, copies the CPU, memory and system
 * fields from a single platform::ProbeMachine result, names the compiler from predefined macros
 * and stamps the local date and time.
 */
#include "errors/system_facts.h"

#include <ctime>
#include <filesystem>

#include "engine/core/date.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace dbs {

namespace {

std::string CompilerVersion() {
#if defined(__clang__)
  std::string c = "Clang " __clang_version__;
#elif defined(__GNUC__)
  std::string c = "GCC " __VERSION__;
#else
  std::string c = "C++";
#endif
  return c + ", C++ " + std::to_string(__cplusplus);
}

}  // namespace

SystemFacts ProbeSystem() {
  SystemFacts f;
  f.program_path = platform::ProgramPath();
  std::error_code ec;
  auto size = std::filesystem::file_size(f.program_path, ec);
  // The error_code overload does not throw, so a program file that cannot be measured reports size
  // 0.
  f.program_size = ec ? 0 : static_cast<uint64_t>(size);
  f.program_bits = static_cast<int>(sizeof(void*) * 8);
  platform::MachineFacts m = platform::ProbeMachine();
  f.cpu_name = m.cpu_name;
  f.cpu_mhz = m.cpu_mhz;
  f.memory_bytes = m.memory_bytes;
  f.compiler_version = CompilerVersion();

  f.os_major = m.os_major;
  f.os_minor = m.os_minor;
  f.os_build = m.os_build;
  f.os_extra = m.os_extra;

  std::time_t now = std::time(nullptr);
  std::tm tm = platform::LocalTime(now);
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 2 is March 2024.
  f.today = JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;

  f.memory_in_use = m.memory_in_use;
  f.memory_peak = m.memory_peak;
  return f;
}

}  // namespace dbs
