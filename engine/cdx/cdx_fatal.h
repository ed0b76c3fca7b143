// Unrecoverable index failures.
//
// A violated invariant of an index file (a page that does not decode, a
// branch entry that does not match its child, unbalanced lock counts, a page
// that cannot be read or written in full) cannot be answered by the error
// handler: the program shows a box "Unrecoverable error <n>: " with a text
// naming the failed check and ends with exit code 1. The box belongs to the
// user interface; the engine only calls a hook that higher layers replace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace dbs::cdx {

// Failure numbers.
namespace fatal {
inline constexpr uint32_t kIntegrity = 9201;      // data integrity of pages and trees
inline constexpr uint32_t kPageRead = 1010;       // an index page cannot be read in full
inline constexpr uint32_t kPageWrite = 1011;      // a page or header cannot be written in full
inline constexpr uint32_t kHeaderRead = 2155;     // the file header cannot be read
inline constexpr uint32_t kSort = 9999;           // the build's sort failed
inline constexpr uint32_t kReadOnlyWrite = 9101;  // an index write on a read-only bag
inline constexpr uint32_t kNoReadLock = 9102;     // a page read without any lock
inline constexpr uint32_t kNoWriteLock = 9103;    // a page write without the write lock
inline constexpr uint32_t kLockedAtClose = 9104;  // a bag closed while locked
inline constexpr uint32_t kWriteUnderRead = 9105; // write lock asked while a read lock is held
inline constexpr uint32_t kUnlockRead = 9106;     // read unlock without a read lock
inline constexpr uint32_t kUnlockWrite = 9107;    // write unlock without a write lock
inline constexpr uint32_t kLockFailed = 9108;     // the index lock byte cannot be locked or unlocked
}  // namespace fatal

// One unrecoverable failure as the hook receives it.
struct UnrecoverableError {
  uint32_t number = 0;
  std::string title;  // "Unrecoverable error <n>: "
  std::string text;   // names the failed check
  std::string file;   // the index file (or the sort's temporary file); "" when unknown
};

// Shows an unrecoverable failure. The default writes title, text and file
// to stderr.
using UnrecoverableHook = std::function<void(const UnrecoverableError& error)>;

// Installs `hook` (an empty function restores the default) and returns the
// previous one.
UnrecoverableHook SetUnrecoverableHook(UnrecoverableHook hook);

// Shows the failure through the hook and ends the program with exit code 1.
// `file` is the index file whose check failed.
[[noreturn]] void Unrecoverable(uint32_t number, const std::string& text, const std::string& file = "");

}  // namespace dbs::cdx
