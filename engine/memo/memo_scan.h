// Checking a memo file against the references a table's records hold,
// without the engine's open path: references past the end of the file,
// inside its header, to blocks whose header is no memo's, into free space,
// shared by two records; a next free block behind the used space or past
// the end of the file; a free list that cannot be read. Each finding comes
// with the change that mends it; the changes are planned here and applied
// by ApplyMemoPlan, the record side (clearing or moving a reference) by the
// caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/dbf/dbf_scan.h"
#include "engine/memo/memo_format.h"
#include "engine/memo/memo_ref.h"
#include "platform/env.h"

namespace dbs::memo {

// A memo reference one record holds.
struct MemoUse {
  uint32_t record = 0;
  uint16_t field = 0;  // 1-based field position
  MemoRef ref;
  bool valid = true;   // the field's bytes decode as a reference
};

// What happens to one reference.
struct RefAction {
  size_t use = 0;       // index into the uses
  bool clear = false;   // the reference goes (the memo cannot be read)
  bool copy = false;    // the memo gets a run of its own at `new_block`
  uint32_t old_block = 0;
  uint32_t new_block = 0;
  uint32_t blocks = 0;  // blocks of the copy
};

struct MemoScan {
  bool readable = false;  // header read: block size and next free known
  int version = 0;
  uint32_t block_size = 0;
  uint32_t stored_next_free = 0;
  std::vector<ScanFinding> findings;
  std::vector<RefAction> refs;
  std::vector<std::pair<uint32_t, uint32_t>> claims;  // runs (first, blocks) taken out of the free list
  std::optional<uint32_t> next_free;                  // the next free block to store
  bool drop_free_list = false;                        // a free list that cannot be read is dropped
  bool changes() const { return !refs.empty() || !claims.empty() || next_free || drop_free_list; }
};

MemoScan ScanMemo(platform::File* memo, MemoType type, const std::vector<MemoUse>& uses);

// Applies the memo side of a scan: the free list dropped or runs claimed,
// the copies written, the next free block stored. The caller changes the
// records' references.
MemoFault ApplyMemoPlan(platform::File* memo, MemoType type, const MemoScan& scan);

}  // namespace dbs::memo
