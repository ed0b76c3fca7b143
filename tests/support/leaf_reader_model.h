// A second reader of CDX leaf pages, written apart from the engine, that
// rebuilds each key only from the bytes its predecessor stores or takes
// over itself: a key's trailing fill is added when the key is handed out but
// never kept for the next key. Other programs read leaves this way, so every
// leaf this engine writes must read the same through it as through the
// engine's own decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cdx/cdx_bag.h"
#include "engine/cdx/cdx_verify.h"

namespace dbs::test {

// The keys and record numbers of one leaf page as this reader rebuilds them;
// false with `why` when a key takes over more bytes than its predecessor
// holds or the counts do not fit the key length.
struct ModelEntry {
  std::string key;
  uint32_t recno = 0;
};
bool ReadLeafFromPredecessors(const uint8_t* page, int key_length, uint8_t fill, std::vector<ModelEntry>* out,
                              std::string* why);

// Walks every leaf of the directory and every tag of `bag`, straight from the
// file, and reports each leaf this reader cannot rebuild or rebuilds
// differently from the engine. Empty when every leaf reads the same. The
// caller makes sure everything changed is written (no write lock open).
std::vector<cdx::Finding> PredecessorReaderFindings(cdx::Bag& bag);

}  // namespace dbs::test
