/*
 * Gathers the machine facts on Linux. It scans text files under /proc for lines that start with a
 * given key, and splits the kernel release reported by uname into version numbers.
 */
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/machine.h"

namespace dbs::platform {
namespace {

// The text after "key:" on the first line that starts with `key`, or "".
std::string ProcField(const char* file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // rfind from position 0 only tests whether the line starts with key. For example, "cpu MHz\t:
    // 2400.000" with key "cpu MHz" yields "2400.000".
    if (line.rfind(key, 0) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t b = line.find_first_not_of(" \t", colon + 1);
    return b == std::string::npos ? std::string() : line.substr(b);
  }
  return "";
}

double ProcNumber(const char* file, const std::string& key) {
  // strtod stops at the first character that is not part of a number, so "16384 kB" gives 16384,
  // and a missing field gives 0.
  return std::strtod(ProcField(file, key).c_str(), nullptr);
}

}  // namespace

MachineFacts ProbeMachine() {
  MachineFacts f;
  f.cpu_name = ProcField("/proc/cpuinfo", "model name");
  f.cpu_mhz = static_cast<int>(ProcNumber("/proc/cpuinfo", "cpu MHz"));
  f.memory_bytes = static_cast<uint64_t>(ProcNumber("/proc/meminfo", "MemTotal")) * 1024;
  struct utsname u;
  if (::uname(&u) == 0) {
    std::string release = u.release;
    char* end = nullptr;
    // For a release "5.15.0-91-generic" this gives major 5, minor 15 and build "0-91-generic".
    // Without a dot after the major number, minor and build keep their defaults.
    f.os_major = static_cast<int>(std::strtol(release.c_str(), &end, 10));
    if (end && *end == '.') {
      const char* minor = end + 1;
      f.os_minor = static_cast<int>(std::strtol(minor, &end, 10));
      if (end && *end == '.') ++end;
      f.os_build = end ? end : "";
    }
    f.os_extra = std::string(u.sysname) + " " + u.version;
  }
  f.memory_in_use = static_cast<uint64_t>(ProcNumber("/proc/self/status", "VmRSS")) * 1024;
  f.memory_peak = static_cast<uint64_t>(ProcNumber("/proc/self/status", "VmHWM")) * 1024;
  return f;
}

std::optional<int> FreeMemoryPercent() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::string line;
  long long total = -1, avail = -1;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    long long kb = 0;
    ls >> key >> kb;
    if (key == "MemTotal:") total = kb;
    if (key == "MemAvailable:") avail = kb;
  }
  if (total <= 0 || avail < 0) return std::nullopt;
  // Both values are in kB, so the units cancel: 4000000 available of 16000000 gives 25. A missing
  // line keeps -1, and a total of 0 is refused before the division.
  return static_cast<int>(avail * 100 / total);
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

}  // namespace dbs::platform
