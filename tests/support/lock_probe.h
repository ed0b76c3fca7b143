// Looks at the byte-range locks others hold on a file, from a descriptor of
// its own (F_OFD_GETLK), without taking any lock.
#pragma once

#include <cstdint>
#include <string>

namespace dbs::test {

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

// Whether some process waits for a lock on the file (read from /proc/locks).
bool SomeoneWaitsForLock(const std::string& path);

}  // namespace dbs::test
