// Facts about the machine for the error report and the toolkits: processor,
// memory, operating-system version, and the local clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace dbs::platform {

struct MachineFacts {
  std::string cpu_name;       // the processor's name as the system reports it
  int cpu_mhz = 0;            // its clock
  uint64_t memory_bytes = 0;  // installed physical memory
  int os_major = 0;
  int os_minor = 0;
  std::string os_build;       // build number (Windows) or the kernel release after major.minor
  std::string os_extra;       // service-pack text (Windows) or system name and kernel version
  uint64_t memory_in_use = 0;  // bytes this process uses now
  uint64_t memory_peak = 0;    // the highest so far
};

// Reads the facts from the running system: /proc and uname on Linux; the
// registry ("ProcessorNameString" and "~MHz" of CentralProcessor\0), the
// version the kernel reports, the memory status and the process counters on
// Windows. What cannot be read stays empty or 0.
MachineFacts ProbeMachine();

// Available physical memory in percent of the installed memory; nullopt when
// it cannot be read.
std::optional<int> FreeMemoryPercent();

// The local calendar time of `t` (thread-safe on both systems).
std::tm LocalTime(std::time_t t);

}  // namespace dbs::platform
