/*
 * Reads CDX leaf pages a second way and compares the result with the engine's.
 * ReadLeafFromPredecessors unpacks each entry's bits and rebuilds its key from the bytes the
 * previous key held before its trailing fill. PredecessorReaderFindings walks each tag's tree
 * level by level, straight from the file, decodes every leaf both ways and reports each refusal or
 * difference.
 */
#include "tests/support/leaf_reader_model.h"

#include <algorithm>
#include <set>

#include "engine/cdx/cdx_format.h"

namespace dbs::test {

namespace {

constexpr uint32_t kPage = 512;

// Little-endian value of n bytes: 0x34 0x12 gives 0x1234.
uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

bool ReadLeafFromPredecessors(const uint8_t* page, int key_length, uint8_t fill, std::vector<ModelEntry>* out,
                              std::string* why) {
  out->clear();
  const int n = static_cast<int>(Le(page + 2, 2));
  // Bytes 20 to 23 hold the bit widths of the record number, the duplicate count and the trailing
  // count, then the entry size in bytes; the three widths must fill the entry exactly, and the n
  // entries must fit the 488 byte pool.
  const int rb = page[20], db = page[21], tb = page[22], eb = page[23];
  if (eb < 1 || eb > 8 || rb + db + tb != 8 * eb || rb > 32 || n * eb > 488) {
    *why = "entry widths or key count out of range";
    return false;
  }
  const uint8_t* pool = page + 24;
  // Entries grow from the pool's start, and stored key bytes are taken from its end downward.
  int key_end = 488;
  // What this reader keeps of the previous key: its bytes up to its
  // trailing fill, which it never writes down.
  std::string held;
  for (int i = 0; i < n; ++i) {
    uint64_t v = 0;
    for (int b = eb - 1; b >= 0; --b) v = (v << 8) | pool[i * eb + b];
    ModelEntry e;
    e.recno = static_cast<uint32_t>(v & ((uint64_t{1} << rb) - 1));
    int d = static_cast<int>((v >> rb) & ((1u << db) - 1));
    int t = static_cast<int>((v >> (rb + db)) & ((1u << tb) - 1));
    // The first key takes over nothing, whatever its duplicate field says.
    if (i == 0) d = 0;
    if (d + t > key_length) {
      *why = "entry " + std::to_string(i) + ": counts exceed the key length";
      return false;
    }
    // held lacks the predecessor's fill. With key length 10, a key of 8 stored bytes and 2 fill
    // bytes leaves held at 8, so a next entry with d of 9 fails here.
    if (d > static_cast<int>(held.size())) {
      *why = "entry " + std::to_string(i) + " takes over " + std::to_string(d) + " bytes, its predecessor holds " +
             std::to_string(held.size());
      return false;
    }
    const int stored = key_length - d - t;
    key_end -= stored;
    if (key_end < (i + 1) * eb) {
      *why = "entry " + std::to_string(i) + ": stored bytes overlap the entries";
      return false;
    }
    // For d 3, t 2 and key length 10: three bytes of held stay, 5 stored bytes follow, and two
    // fill bytes are added only to the key handed out.
    held.resize(static_cast<size_t>(d));
    held.append(reinterpret_cast<const char*>(pool + key_end), static_cast<size_t>(stored));
    e.key = held + std::string(static_cast<size_t>(t), static_cast<char>(fill));
    out->push_back(std::move(e));
  }
  return true;
}

std::vector<cdx::Finding> PredecessorReaderFindings(cdx::Bag& bag) {
  std::vector<cdx::Finding> found;
  auto check_tag = [&](const cdx::Tag& tag) {
    const std::string name = tag.directory ? "" : tag.name;
    auto report = [&](uint32_t page, const std::string& what) { found.push_back({name, page, what, false}); };
    const int len = tag.key_length;
    std::set<uint32_t> seen;
    std::vector<uint32_t> level{tag.root};
    uint8_t raw[kPage];
    // Level by level from the root, following the branch entries' children.
    for (int depth = 0; !level.empty() && depth < 64; ++depth) {
      std::vector<uint32_t> next;
      for (uint32_t off : level) {
        // The seen set and the 64 level limit stop a tree that loops back on itself.
        if (off == 0 || off % kPage != 0 || !seen.insert(off).second || !bag.file()->ReadExact(off, raw, kPage).ok()) {
          report(off, "reader model: page cannot be read");
          continue;
        }
        const uint16_t attr = static_cast<uint16_t>(Le(raw, 2));
        // Without attribute bit 2 the page is taken as a branch. Its entries of key_length + 8
        // bytes follow a 12 byte header, the last four bytes of each being the child's offset, and
        // the count is capped at what fits in 500 bytes. With key length 10, the second entry's
        // child is read at 12 + 18 + 14 = 44.
        if ((attr & 2) == 0) {
          const int n = std::min(static_cast<int>(Le(raw + 2, 2)), 500 / (len + 8));
          for (int i = 0; i < n; ++i) next.push_back(Be32(raw + 12 + i * (len + 8) + len + 4));
          continue;
        }
        std::vector<ModelEntry> model;
        std::string why;
        if (!ReadLeafFromPredecessors(raw, len, tag.fill, &model, &why)) {
          report(off, "reader model: " + why);
          continue;
        }
        cdx::Page engine;
        if (!cdx::DecodeLeaf(raw, off, len, tag.fill, &engine, &why)) {
          report(off, "engine cannot decode the leaf: " + why);
          continue;
        }
        if (engine.entries.size() != model.size()) {
          report(off, "reader model: key count differs from the engine's");
          continue;
        }
        for (size_t i = 0; i < model.size(); ++i) {
          if (model[i].key != engine.entries[i].key || model[i].recno != engine.entries[i].recno) {
            report(off, "reader model: entry " + std::to_string(i) + " differs from the engine's reading");
            break;
          }
        }
      }
      level = std::move(next);
    }
  };
  check_tag(bag.directory());
  for (const auto& t : bag.tags()) check_tag(*t);
  return found;
}

}  // namespace dbs::test
