// Looks at the byte-range locks others hold on a file, from a descriptor of
// its own: on Linux with F_OFD_GETLK, which takes no lock and reports the
// holder's range; on Windows by asking for the range and letting go at once,
// which reports the range probed.
#pragma once

#include <cstdint>
#include <string>

namespace dbs::test {

// Whether a probe reports the holder's own range (Linux) or only the range
// probed (Windows).
#ifdef _WIN32
inline constexpr bool kProbeReportsHolderRange = false;
#else
inline constexpr bool kProbeReportsHolderRange = true;
#endif

struct LockSeen {
  bool locked = false;     // some other holder's lock conflicts with the probe
  bool exclusive = false;  // that lock is a write lock
  uint64_t start = 0;      // the conflicting lock's range as the kernel reports it
  uint64_t length = 0;
};

// Probes [offset, offset + length) with a write-lock request: any lock held
// there is reported. `length` 0 means "to the end of the offset space".
LockSeen ProbeLock(const std::string& path, uint64_t offset, uint64_t length = 1);
// Probes with a read-lock request: only write locks are reported.
LockSeen ProbeWriteLock(const std::string& path, uint64_t offset, uint64_t length = 1);

#ifndef _WIN32
// Whether some process waits for a lock on the file (read from /proc/locks).
// Windows cannot tell.
bool SomeoneWaitsForLock(const std::string& path);
#endif

}  // namespace dbs::test
