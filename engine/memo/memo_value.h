// Values stored in memo blocks: text (type 1) for everything the program
// writes, plus the typed items FlexFile and SIx-style files can hold.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/value.h"
#include "engine/dbf/dbf_area.h"

namespace dbs::memo {

// A value as it goes into a memo: its block type and data bytes.
struct StoredItem {
  uint32_t type = 0;
  std::string data;
};

// Chooses the stored form of `v` for a memo file of `type` and `version`.
// Text is type 1 everywhere. FlexFile (version 3) stores typed blocks: nil
// 1006, whole numbers as 1010/1012/1014 by size, other numbers as double 1016,
// dates 1009, logicals 1007/1008. SIx-style files (FPT version 2, SMT) store
// whole numbers of 32 bits as 2, other numbers as double 8, dates as 32 and
// logicals as 128; nil clears the memo there. Returns false when the file
// cannot store the value: DBT, FPT versions 1 and 4, arrays, date-times.
bool EncodeValue(const Value& v, MemoType type, int version, StoredItem* out);

// The value of a memo with block type `block_type` and data `data` (DBT memos
// are always text). Text of type 1 (and DBT text) is marked as memo text.
// Unknown types, arrays and typed items whose data is too short give nil.
Value DecodeValue(MemoType type, uint32_t block_type, std::string data, bool vfp_table);

}  // namespace dbs::memo
