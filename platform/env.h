// The one narrow interface between the engine and the operating system.
//
// Everything the table engine needs from the machine goes through `Env` and
// `File`: opening with share modes, positioned I/O, byte-range locks, file
// names, temporary files. The POSIX implementation maps these onto Linux, the
// Win32 one onto Windows; a fault-injecting implementation (fault_env.h)
// wraps any Env for tests.
//
// Error codes are reported the way the tables' owners expect them: the
// Windows system error numbers (2 not found, 5 access denied, 32 sharing
// violation, 33 lock violation, ...), because the error handler and the
// access layer decide on those numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dbs::platform {

// Windows-style system error codes used throughout the engine.
namespace oserr {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
inline constexpr int kHandleEof = 38;
inline constexpr int kDiskFull = 112;
inline constexpr int kFileExists = 80;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kGeneric = 31;  // "a device attached to the system is not functioning"
}  // namespace oserr

// Outcome of a platform call: 0 means success, anything else is one of the
// codes above (on Windows the system's own error number); `detail` carries
// the system's text for logs.
struct Status {
  int code = oserr::kNone;
  std::string detail;

  bool ok() const { return code == oserr::kNone; }
  static Status Ok() { return {}; }
  static Status Error(int c, std::string d = {}) { return {c, std::move(d)}; }
};

enum class Share { kExclusive, kShared };
enum class Access { kReadWrite, kReadOnly };
enum class LockType { kShared, kExclusive };
enum class LockWait { kFailAtOnce, kWait };

struct OpenOptions {
  Access access = Access::kReadWrite;
  Share share = Share::kShared;
};

// An open file. Positioned reads and writes never move a shared cursor, so a
// File can be used by several readers of the same handle.
class File {
 public:
  virtual ~File() = default;

  // Reads up to `n` bytes at `offset`; `*got` is the number read (less than n
  // only at end of file or on error).
  virtual Status Read(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes all `n` bytes at `offset`, or fails; `*put` tells how many made it.
  virtual Status Write(uint64_t offset, const void* buf, size_t n, size_t* put) = 0;
  virtual Status Size(uint64_t* size) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  virtual Status Sync() = 0;

  // Byte-range locks between handles: two handles conflict even inside one
  // process, and closing one handle never drops another handle's locks.
  // Ranges lie anywhere in the positive 64-bit space, beyond the end of file too.
  virtual Status Lock(uint64_t offset, uint64_t length, LockType type, LockWait wait) = 0;
  virtual Status Unlock(uint64_t offset, uint64_t length) = 0;

  // The name the file was opened under (after case-insensitive resolution).
  virtual const std::string& Path() const = 0;

  // Convenience: read exactly n bytes or report a short read.
  Status ReadExact(uint64_t offset, void* buf, size_t n);
  Status WriteAll(uint64_t offset, const void* buf, size_t n);
};

class Env {
 public:
  virtual ~Env() = default;

  // Opens an existing file. An exclusive open keeps every other open of the
  // file out, a shared open keeps exclusive ones out (kSharingViolation).
  virtual Status Open(const std::string& path, const OpenOptions& opts, std::unique_ptr<File>* out) = 0;
  // Creates (or truncates) a file and opens it read-write with the share mode given.
  virtual Status Create(const std::string& path, Share share, std::unique_ptr<File>* out) = 0;

  virtual bool Exists(const std::string& path) = 0;
  virtual Status Delete(const std::string& path) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Creates a new empty file in `dir` with a unique name, opened exclusively.
  virtual Status CreateTemp(const std::string& dir, const std::string& prefix, std::string* name,
                            std::unique_ptr<File>* out) = 0;
  virtual Status MakeDirectory(const std::string& path) = 0;
  // Removes an empty directory.
  virtual Status RemoveEmptyDirectory(const std::string& path) = 0;
  virtual Status ListDirectory(const std::string& dir, std::vector<std::string>* names) = 0;

  // Finds the file `path` names, matching its last component without regard
  // to letter case (tables copied from Windows arrive in any case). Returns
  // the path with the on-disk spelling, or `path` itself when nothing matches.
  virtual std::string Resolve(const std::string& path) = 0;

  // Time in milliseconds from an arbitrary start; injected in tests.
  virtual uint64_t NowMillis() = 0;
  // The date and time of day: seconds since 1970-01-01 00:00 UTC; injected
  // in tests.
  virtual int64_t WallClockSeconds() = 0;
  // Waits; tests replace this so that no test ever sleeps for real.
  virtual void SleepMillis(uint64_t ms) = 0;

  // The process-wide environment (SystemEnv() unless a test installed another).
  static Env* Default();
  // Installs `env` as the default and returns the previous one (tests).
  static Env* SetDefault(Env* env);
};

// The real implementation for the system the program runs on: POSIX
// (env_posix.cpp) or Win32 (env_win32.cpp).
Env* SystemEnv();

}  // namespace dbs::platform
