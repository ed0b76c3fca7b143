// Reading a table file as bytes, without the engine's open path, to find
// the damage tables meet after a crash or a bad copy: a record count that
// disagrees with the file size, a torn last record, a missing or misplaced
// end-of-file mark, header and record lengths that disagree with the field
// descriptors, deletion flags that are no flags. The open path would refuse
// such a file or quietly read around the damage; the scan reports each
// finding and plans the change that mends it, as file edits.
//
// The field descriptors are the one thing the scan never guesses: when they
// cannot be read, or when the file's size fits the header's record length
// but not theirs, the table is reported unreadable and nothing is planned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/dbf/dbf_area.h"
#include "engine/dbf/file_edits.h"
#include "platform/env.h"

namespace dbs {

// One piece of damage and what a repair does about it.
struct ScanFinding {
  std::string kind;     // short key: "record-count", "torn-record", "memo-ref", ...
  uint32_t record = 0;  // the record concerned, 0 for none
  std::string what;     // what was found
  std::string action;   // what the repair does; empty when it cannot mend it
  bool mendable() const { return !action.empty(); }
};

struct DbfScan {
  bool readable = false;  // header and descriptors read: records can be told apart
  uint8_t version = 0;
  bool vfp = false;
  MemoType memo_type = MemoType::kNone;
  std::vector<FieldDef> fields;  // with their offsets in the record
  uint16_t header_len = 0;       // where record 1 starts (as mended)
  uint16_t record_len = 0;       // from the descriptors
  uint32_t records = 0;          // whole records once mended
  uint64_t file_size = 0;
  std::vector<ScanFinding> findings;
  FileEdits edits;
};

DbfScan ScanDbf(platform::File* f);

// Calls `fn` for every record of the scanned table as it reads once the
// planned edits are applied (a torn record padded, flags mended), reading
// the file in large pieces. False when a read fails.
bool ForEachScannedRecord(platform::File* f, const DbfScan& scan,
                          const std::function<void(uint32_t recno, const uint8_t* record)>& fn);

}  // namespace dbs
