// Byte positions of the table lock schemes. Other programs sharing a table
// lock at exactly these positions, so they must never change.
#pragma once

#include <cstdint>

namespace dbs {

struct LockRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct LockLayout {
  bool valid = false;
  uint64_t base = 0;          // header and append lock byte
  LockRange file;             // FLOCK range
  uint64_t index_base = 0;    // index lock position in the index file
  uint64_t index_pool = 0;    // 0: one byte at index_base
};

// Layout of scheme 1..5; `struct_index_open` picks the first row of scheme 3.
LockLayout LockLayoutFor(int scheme, bool struct_index_open);
// Position of the lock byte of record `recno` (1-based).
uint64_t RecordLockOffset(int scheme, bool struct_index_open, uint32_t recno, uint32_t header_len,
                          uint32_t record_len);

}  // namespace dbs
