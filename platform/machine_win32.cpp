/*
 * Gathers the machine facts on Windows from the processor's registry key, the version ntdll
 * reports, the global memory status and this process's memory counters. Each source that fails
 * leaves its fields at their defaults.
 */
#include <windows.h>
#include <psapi.h>

#include "platform/machine.h"

namespace dbs::platform {
namespace {

constexpr char kCpuKey[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

// Reads a value of the processor's key, opened for reading only.
bool ReadCpuValue(const char* name, DWORD type, void* data, DWORD size) {
  HKEY key;
  // The key is opened and closed again for each value. A value of a different type than the one
  // asked for counts as not found.
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCpuKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD got_type = 0;
  LONG r = ::RegQueryValueExA(key, name, nullptr, &got_type, static_cast<BYTE*>(data), &size);
  ::RegCloseKey(key);
  return r == ERROR_SUCCESS && got_type == type;
}

// GetVersionEx reports what the program's manifest admits to; the kernel's
// own RtlGetVersion tells the version Windows really is.
void ReadVersion(MachineFacts* f) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return;
  auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetVersion")));
  if (!fn) return;
  OSVERSIONINFOW v;
  ZeroMemory(&v, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  // A nonzero result is a failure status; the version fields then keep 0 and empty.
  if (fn(&v) != 0) return;
  f->os_major = static_cast<int>(v.dwMajorVersion);
  f->os_minor = static_cast<int>(v.dwMinorVersion);
  f->os_build = std::to_string(v.dwBuildNumber);
  char sp[sizeof v.szCSDVersion / sizeof v.szCSDVersion[0]];
  // The service-pack text is converted to the ANSI code page. sp holds as many bytes as the wide
  // field holds characters.
  int n = ::WideCharToMultiByte(CP_ACP, 0, v.szCSDVersion, -1, sp, sizeof sp, nullptr, nullptr);
  f->os_extra = n > 0 ? sp : "";
}

}  // namespace

MachineFacts ProbeMachine() {
  MachineFacts f;
  char name[256] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even when the
  // stored string is not.
  if (ReadCpuValue("ProcessorNameString", REG_SZ, name, sizeof name - 1)) {
    f.cpu_name = name;
    // The registry pads the name with blanks on some machines.
    while (!f.cpu_name.empty() && f.cpu_name.back() == ' ') f.cpu_name.pop_back();
    size_t b = f.cpu_name.find_first_not_of(' ');
    f.cpu_name = b == std::string::npos ? std::string() : f.cpu_name.substr(b);
  }
  DWORD mhz = 0;
  if (ReadCpuValue("~MHz", REG_DWORD, &mhz, sizeof mhz)) f.cpu_mhz = static_cast<int>(mhz);
  MEMORYSTATUSEX ms;
  ms.dwLength = sizeof ms;
  if (::GlobalMemoryStatusEx(&ms)) f.memory_bytes = ms.ullTotalPhys;
  ReadVersion(&f);
  PROCESS_MEMORY_COUNTERS pmc;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof pmc)) {
    f.memory_in_use = pmc.WorkingSetSize;
    f.memory_peak = pmc.PeakWorkingSetSize;
  }
  return f;
}

std::optional<int> FreeMemoryPercent() {
  MEMORYSTATUSEX ms;
  ms.dwLength = sizeof ms;
  if (!::GlobalMemoryStatusEx(&ms) || ms.ullTotalPhys == 0) return std::nullopt;
  // For example, 4 GiB available of 16 GiB gives 25; a zero total is refused above.
  return static_cast<int>(ms.ullAvailPhys * 100 / ms.ullTotalPhys);
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  ::localtime_s(&tm, &t);
  return tm;
}

}  // namespace dbs::platform
