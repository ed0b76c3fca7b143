// What the error log reports about the program and the machine.
#pragma once

#include <cstdint>
#include <string>

namespace dbs {

struct SystemFacts {
  std::string program_path;  // the running program file
  uint64_t program_size = 0;
  int program_bits = 0;      // 32 or 64
  std::string cpu_name;      // GETCPU()
  int cpu_mhz = 0;
  uint64_t memory_bytes = 0;  // installed physical memory
  std::string compiler_version;
  int os_major = 0;
  int os_minor = 0;
  std::string os_build;  // the rest of the kernel release after major.minor
  std::string os_extra;  // system name and kernel version text
  int32_t today = 0;     // Julian day of the local date
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint64_t memory_in_use = 0;  // bytes now (resident set)
  uint64_t memory_peak = 0;    // highest so far
};

// Reads the facts from the running system and the local clock.
SystemFacts ProbeSystem();

}  // namespace dbs
