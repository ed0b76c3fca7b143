/*
 * Reads records 1 to n of the table file in blocks of whole records and gives every record of a
 * block to each target: the target's key program fills a shared key buffer, or, when it has none
 * or returns false, the general evaluator builds the key, and the key goes to the target's sorter
 * with its record number.
 */
#include "engine/cdx/cdx_scan.h"

#include <algorithm>

namespace dbs::cdx {

platform::Status ScanKeys(platform::File& data, uint64_t header_length, size_t record_length, uint32_t n,
                          const std::vector<ScanTarget>& targets, const GeneralKey& general,
                          BuildProgress* progress) {
  const size_t len = record_length;
  // At least one record per block even when one record exceeds kScanBlockBytes; e.g. 300-byte
  // records give 3495 per block.
  const uint32_t per = static_cast<uint32_t>(std::max<size_t>(1, kScanBlockBytes / len));
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(per, n)) * len);
  size_t widest = 1;
  for (const ScanTarget& t : targets) widest = std::max(widest, static_cast<size_t>(t.tag->key_length));
  std::vector<uint8_t> key(widest);
  std::string general_key;
  for (uint32_t first = 1; first <= n; first += per) {
    uint32_t count = std::min(per, n - first + 1);
    uint64_t off = header_length + static_cast<uint64_t>(first - 1) * len;
    size_t got = 0;
    platform::Status s = data.Read(off, buf.data(), count * len, &got);
    uint32_t have = static_cast<uint32_t>(got / len);
    for (const ScanTarget& t : targets) {
      for (uint32_t i = 0; i < have; ++i) {
        const uint8_t* rec = buf.data() + i * len;
        if (t.program && t.program->Run(rec, key.data())) {
          t.sorter->Add(key.data(), first + i);
        } else if (general(*t.tag, rec, &general_key)) {
          t.sorter->Add(general_key, first + i);
        }
        if (progress) progress->Step();
      }
    }
    // The records a failed or short read did deliver are keyed before its status is returned.
    if (!s.ok()) return s;
    if (have < count) return platform::Status::Error(platform::oserr::kHandleEof);
  }
  return platform::Status::Ok();
}

}  // namespace dbs::cdx
