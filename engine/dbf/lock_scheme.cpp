/*
 * Maps a lock scheme number to the fixed byte positions of its header, file and index locks, and
 * derives each record's lock byte from that layout. Only schemes 1 to 5 are valid; any other
 * number returns valid false with all positions zero.
 */
#include "engine/dbf/lock_scheme.h"

namespace dbs {

LockLayout LockLayoutFor(int scheme, bool struct_index_open) {
  LockLayout l;
  switch (scheme) {
    case 1:
    case 2:
      l.valid = true;
      l.base = 1000000000ULL;
      l.file = {l.base + 1, 1000000000ULL};
      if (scheme == 1) {
        l.index_base = 1000000000ULL;
      } else {
        l.index_base = 0xFFFEFFFFULL;
        l.index_pool = 65536;
      }
      break;
    case 3:
      l.valid = true;
      if (struct_index_open) {
        l.base = 0x7FFFFFFEULL;
        l.file = {0x7FFFFFFEULL - 0x07FFFFFFULL, 0x07FFFFFFULL};  // 2013265919 .. 2147483645
      } else {
        l.base = 0x40000000ULL;
        l.file = {l.base + 1, 1073741821ULL};  // 1073741825 .. 2147483645
      }
      l.index_base = 0x7FFFFFFEULL;
      break;
    case 4:
      l.valid = true;
      l.base = 4000000000ULL;
      l.file = {l.base + 1, 294967295ULL};
      l.index_base = 0xFFFEFFFFULL;
      l.index_pool = 65536;
      break;
    case 5:
      l.valid = true;
      l.base = 0x7FFFFFFF00000001ULL;
      l.file = {l.base + 1, 2147483646ULL};
      l.index_base = 0x7FFFFFFF00000001ULL;
      break;
    default:
      break;
  }
  return l;
}

// Outside scheme 3, record n locks base + n. Scheme 3 with the structural index open counts down
// from the base, so record 1 locks 0x7FFFFFFD. Otherwise it follows the record's file position:
// header 264, record length 50 and record 3 give 1073741824 + 264 + 100 = 1073742188.
uint64_t RecordLockOffset(int scheme, bool struct_index_open, uint32_t recno, uint32_t header_len,
                          uint32_t record_len) {
  LockLayout l = LockLayoutFor(scheme, struct_index_open);
  if (scheme == 3) {
    if (struct_index_open) return l.base - recno;
    return l.base + header_len + static_cast<uint64_t>(recno - 1) * record_len;
  }
  return l.base + recno;
}

}  // namespace dbs
