// The scan of a full build: the table's records read straight from the file
// in large blocks, and the keys of one or several tags added to their sorters
// in the same pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cdx/cdx_bag.h"
#include "engine/cdx/cdx_build.h"
#include "engine/expr/key_program.h"
#include "platform/env.h"

namespace dbs::cdx {

struct ScanTarget {
  const Tag* tag = nullptr;
  const KeyProgram* program = nullptr;  // nullptr: every key by `general`
  KeySorter* sorter = nullptr;
};

// The key of a tag for a raw record by the general evaluation: false when
// the record has none (FOR false, wrong type).
using GeneralKey = std::function<bool(const Tag& tag, const uint8_t* record, std::string* key)>;

// Bytes read at a time (a whole number of records, at least one).
inline constexpr size_t kScanBlockBytes = size_t{1} << 20;

// Reads records 1 to n of the table file and adds each target's key of every
// record to its sorter. A record a target's program does not cover goes to
// `general`. `progress` (may be null) steps once per record and target.
// Returns the status of a read that failed or came short; the records before
// it are scanned, none after it.
platform::Status ScanKeys(platform::File& data, uint64_t header_length, size_t record_length, uint32_t n,
                          const std::vector<ScanTarget>& targets, const GeneralKey& general,
                          BuildProgress* progress = nullptr);

}  // namespace dbs::cdx
