// Windows has no call that reports another holder's lock, so the probe asks
// for the range itself through a handle of its own, failing at once, and
// gives back what it got. The range reported is the one probed.
#include <windows.h>

#include <stdexcept>

#include "tests/support/lock_probe.h"

namespace dbs::test {
namespace {

LockSeen Probe(const std::string& path, uint64_t offset, uint64_t length, bool exclusive) {
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("probe cannot open " + path);
  if (length == 0) length = 0x8000000000000000ULL - offset;
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD lo = static_cast<DWORD>(length & 0xFFFFFFFFu), hi = static_cast<DWORD>(length >> 32);
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  LockSeen s;
  if (::LockFileEx(h, flags, 0, lo, hi, &ov)) {
    ::UnlockFileEx(h, 0, lo, hi, &ov);
  } else {
    s.locked = true;
    // A shared probe is refused only by an exclusive lock; an exclusive one
    // by any lock, so ask again shared to tell which.
    s.exclusive = !exclusive || !::LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, lo, hi, &ov);
    if (!s.exclusive) ::UnlockFileEx(h, 0, lo, hi, &ov);
    s.start = offset;
    s.length = length;
  }
  ::CloseHandle(h);
  return s;
}

}  // namespace

LockSeen ProbeLock(const std::string& path, uint64_t offset, uint64_t length) {
  return Probe(path, offset, length, true);
}

LockSeen ProbeWriteLock(const std::string& path, uint64_t offset, uint64_t length) {
  return Probe(path, offset, length, false);
}

}  // namespace dbs::test
