#include "errors/system_facts.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/core/date.h"
#include "errors/error_text.h"
#include "platform/process.h"

namespace dbs {

namespace {

// The number after "key:" on the first line that starts with `key`, or 0.
double ProcNumber(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    return std::strtod(line.c_str() + colon + 1, nullptr);
  }
  return 0;
}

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
  f.program_size = ec ? 0 : static_cast<uint64_t>(size);
  f.program_bits = static_cast<int>(sizeof(void*) * 8);
  f.cpu_name = GETCPU();
  f.cpu_mhz = static_cast<int>(ProcNumber("/proc/cpuinfo", "cpu MHz"));
  f.memory_bytes = static_cast<uint64_t>(ProcNumber("/proc/meminfo", "MemTotal")) * 1024;
  f.compiler_version = CompilerVersion();

  struct utsname u;
  if (::uname(&u) == 0) {
    std::string release = u.release;
    char* end = nullptr;
    f.os_major = static_cast<int>(std::strtol(release.c_str(), &end, 10));
    if (end && *end == '.') {
      const char* minor = end + 1;
      f.os_minor = static_cast<int>(std::strtol(minor, &end, 10));
      if (end && *end == '.') ++end;
      f.os_build = end ? end : "";
    }
    f.os_extra = std::string(u.sysname) + " " + u.version;
  }

  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  f.today = JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;

  f.memory_in_use = static_cast<uint64_t>(ProcNumber("/proc/self/status", "VmRSS")) * 1024;
  f.memory_peak = static_cast<uint64_t>(ProcNumber("/proc/self/status", "VmHWM")) * 1024;
  return f;
}

}  // namespace dbs
