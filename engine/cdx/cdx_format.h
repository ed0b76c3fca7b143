// Byte layout of CDX compound index files: 512-byte pages, 1024-byte tag
// headers, compressed leaf pages and plain branch pages.
//
// Every function here works on bytes in memory and reports problems as text;
// the callers decide whether a problem is an unrecoverable failure (the
// engine) or a finding (the verifier).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace dbs::cdx {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint32_t kHeaderSize = 1024;
inline constexpr uint32_t kNoPage = 0xFFFFFFFFu;
inline constexpr int kLeafPool = 488;
inline constexpr int kLeafPoolStart = 24;
inline constexpr int kBranchStart = 12;
inline constexpr int kMaxKey = 240;
inline constexpr int kMaxLevels = 64;
inline constexpr int kDirectoryKeyLength = 10;

// Page attributes.
inline constexpr uint16_t kAttrBranch = 0;
inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;

// Option bits of a tag header.
namespace opt {
inline constexpr uint8_t kUnique = 0x01;
inline constexpr uint8_t kPartial = 0x02;
inline constexpr uint8_t kCustom = 0x04;
inline constexpr uint8_t kFor = 0x08;
inline constexpr uint8_t kCompact = 0x20;
inline constexpr uint8_t kCompound = 0x40;
inline constexpr uint8_t kDirectory = 0x80;
inline constexpr uint8_t kNewTag = 0x60;
inline constexpr uint8_t kNewDirectory = 0xE0;
}  // namespace opt

// A page link that names no page.
inline bool IsNoPage(uint32_t link) { return link == kNoPage; }

// Little- and big-endian helpers.
uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
uint32_t Get32Be(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);
void Put32(uint8_t* p, uint32_t v);
void Put32Be(uint8_t* p, uint32_t v);

// Entries a branch page holds at most for key length `key_length`.
int BranchCapacity(int key_length);

// Bits needed to write `v` (at least 1).
int BitsFor(uint32_t v);

// Entry layout of a leaf page.
struct LeafWidths {
  int rb = 0;  // record-number bits
  int db = 0;  // duplicate-count bits
  int tb = 0;  // trailing-count bits
  int eb = 0;  // bytes per entry
  uint64_t RecMask() const { return (uint64_t{1} << rb) - 1; }
  uint32_t DupMask() const { return (1u << db) - 1; }
  uint32_t TrailMask() const { return (1u << tb) - 1; }
  bool operator==(const LeafWidths&) const = default;
};

// The widths of a new leaf for `key_length`, widened until the record-number
// mask holds `max_recno`.
LeafWidths WidthsFor(int key_length, uint32_t max_recno);

// One key of a page: the full key (key length bytes), its record number, and
// for branch pages the child page.
struct Entry {
  std::string key;
  uint32_t recno = 0;
  uint32_t child = 0;
};

// A branch or leaf page in decoded form.
struct Page {
  uint32_t offset = 0;
  uint16_t attr = kAttrLeaf;
  uint32_t left = kNoPage;
  uint32_t right = kNoPage;
  std::vector<Entry> entries;
  LeafWidths widths;  // leaves only
  // Leaves: bytes the entries take in the pool as key maintenance last
  // measured them, -1 when not measured since the entries or widths last
  // changed (whoever changes them resets it).
  int pool_bytes = -1;
  bool IsLeaf() const { return (attr & kAttrLeaf) != 0; }
  bool IsRoot() const { return (attr & kAttrRoot) != 0; }
};

// Number of trailing bytes of `key` equal to `fill`.
inline int TrailingCount(std::string_view key, uint8_t fill);
// Leading bytes `key` shares with `prev`, at most `limit`.
inline int DuplicateCount(std::string_view prev, std::string_view key, int limit);
// The same, a byte at a time (the plain form the fast ones are checked
// against).
inline int TrailingCountBytewise(std::string_view key, uint8_t fill);
inline int DuplicateCountBytewise(std::string_view prev, std::string_view key, int limit);

// How far a leaf key may take over leading bytes of the key before it.
//
// kStrict: only bytes the previous key holds itself, taken over or stored,
// never its trailing fill bytes (duplicate count at most L - max(t, t of the
// previous key)). Readers that rebuild each key from its predecessor's stored
// bytes and add the fill only when they hand the key out read such a leaf
// right; this engine writes every leaf it builds or changes this way.
//
// kLoose: the previous key's trailing fill counts too (duplicate count at
// most L - t). Leaves written so are read like any other; the form is kept
// only for a leaf read that way whose keys did not change, when the strict
// form of its keys does not fit the pool.
enum class LeafForm { kStrict, kLoose };

// The compression of one leaf entry: leading bytes taken over from the
// previous key and trailing fill bytes left out, each cut to what its bits
// in `w` hold (a leaf of another program may have narrower counts).
struct LeafCounts {
  int dup = 0;
  int trail = 0;
};
// The counts of `key` behind `prev`, whose own trailing count is
// `prev_trail`; `prev` is empty for the first key of a page, which takes
// over nothing.
inline LeafCounts CountsAfter(std::string_view prev, int prev_trail, std::string_view key, uint8_t fill,
                              const LeafWidths& w, LeafForm form = LeafForm::kStrict);

// Bytes the entries of a leaf need in its pool with widths `w` (entries plus
// stored key bytes), computing the compression as the encoder does.
int LeafPoolBytes(const std::vector<Entry>& entries, const LeafWidths& w, uint8_t fill,
                  LeafForm form = LeafForm::kStrict);

// Encodes a leaf page. Fails (returns false, `why` set) when the keys do not
// fit in the pool, a record number exceeds the widths or a key has the wrong
// length.
bool EncodeLeaf(const Page& page, int key_length, uint8_t fill, uint8_t* out, std::string* why,
                LeafForm form = LeafForm::kStrict);
// Decodes a leaf page; fails when the header widths are inconsistent, counts
// exceed the key length or the pool does not add up to its free-byte count.
bool DecodeLeaf(const uint8_t* in, uint32_t offset, int key_length, uint8_t fill, Page* page, std::string* why);

// Encodes and decodes a branch page.
bool EncodeBranch(const Page& page, int key_length, uint8_t* out, std::string* why);
bool DecodeBranch(const uint8_t* in, uint32_t offset, int key_length, Page* page, std::string* why);

// Decodes either kind, by the attribute.
bool DecodePage(const uint8_t* in, uint32_t offset, int key_length, uint8_t fill, Page* page, std::string* why);

// A tag header (or the file header, which is the directory's tag header).
struct TagHeader {
  uint32_t root = 0;
  uint32_t free_head = 0;  // file header only
  uint32_t version = 0;    // file header only (big-endian on disk)
  int key_length = 0;
  uint8_t options = 0;
  uint8_t signature = 1;
  bool descending = false;
  int for_pos = 0;
  int for_len = 0;
  int key_pos = 0;
  int key_len = 0;
  std::string key_text;  // read from the pool start, trailing blanks removed
  std::string for_text;  // read from the FOR position
};

// Reads the fields of a 1024-byte header. Texts are read at most 255
// characters up to their zero byte (when the positions lie inside the pool).
TagHeader ParseHeader(const uint8_t* in);
// Writes a header: pool = key text, 0, FOR text, 0, zeros; positions and
// lengths computed from the texts. `is_file_header` keeps the free head and
// the version counter.
void FormatHeader(const TagHeader& h, bool is_file_header, uint8_t* out);

// The header checks of opening a bag (all but the compilation of the
// texts). `file_size` is the length of the bag file.
bool CheckHeader(const TagHeader& h, uint64_t file_size, std::string* why);

// Compares (key, recno) pairs: keys as unsigned bytes, then record numbers.
int CompareKeys(std::string_view a, std::string_view b);
int CompareEntry(std::string_view akey, uint32_t arec, std::string_view bkey, uint32_t brec);
// Compares the first |prefix| bytes of `key` with `prefix` (a shorter key
// counts as the prefix cut to its length).
int ComparePrefix(std::string_view key, std::string_view prefix);

// ---- the counts, inline: they run for every key of every leaf that is
// encoded or measured. Both compare eight bytes at a time; the last partial
// word is read overlapping the word before it, so no byte outside the keys
// is read.

namespace counts_detail {

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace counts_detail

inline int TrailingCountBytewise(std::string_view key, uint8_t fill) {
  size_t n = key.size();
  while (n > 0 && static_cast<uint8_t>(key[n - 1]) == fill) --n;
  return static_cast<int>(key.size() - n);
}

inline int DuplicateCountBytewise(std::string_view prev, std::string_view key, int limit) {
  const size_t n = std::min({prev.size(), key.size(), static_cast<size_t>(std::max(limit, 0))});
  size_t d = 0;
  while (d < n && prev[d] == key[d]) ++d;
  return static_cast<int>(d);
}

inline int TrailingCount(std::string_view key, uint8_t fill) {
  using counts_detail::Load64;
  const char* p = key.data();
  const size_t size = key.size();
  if (!counts_detail::kLittleEndian || size < 8) return TrailingCountBytewise(key, fill);
  const uint64_t pattern = 0x0101010101010101ull * fill;
  // Whole words from the end; in a little-endian word the last byte in
  // memory is the most significant one.
  size_t n = size;
  while (n >= 8) {
    uint64_t x = Load64(p + n - 8) ^ pattern;
    if (x != 0) return static_cast<int>(size - n) + std::countl_zero(x) / 8;
    n -= 8;
  }
  if (n == 0) return static_cast<int>(size);
  // The first n bytes: the word at the start, its bytes from n on already
  // known to be fill.
  uint64_t x = (Load64(p) ^ pattern) & ((uint64_t{1} << (8 * n)) - 1);
  if (x == 0) return static_cast<int>(size);
  return static_cast<int>(size) - 8 + std::countl_zero(x) / 8;
}

inline int DuplicateCount(std::string_view prev, std::string_view key, int limit) {
  using counts_detail::Load64;
  const size_t shortest = std::min(prev.size(), key.size());
  const size_t n = std::min(shortest, static_cast<size_t>(std::max(limit, 0)));
  const char* a = prev.data();
  const char* b = key.data();
  if (!counts_detail::kLittleEndian || shortest < 8) return DuplicateCountBytewise(prev, key, limit);
  // In a little-endian word the first byte in memory is the least
  // significant one.
  size_t d = 0;
  while (d + 8 <= n) {
    uint64_t x = Load64(a + d) ^ Load64(b + d);
    if (x != 0) return static_cast<int>(d) + std::countr_zero(x) / 8;
    d += 8;
  }
  if (d == n) return static_cast<int>(n);
  // The rest, fewer than 8 bytes: the word at d, or the last word both keys
  // hold when that one would reach beyond them, shifted so that byte d comes
  // first and cut to the n - d bytes that count.
  const size_t from = std::min(d, shortest - 8);
  uint64_t x = (Load64(a + from) ^ Load64(b + from)) >> (8 * (d - from));
  x &= (uint64_t{1} << (8 * (n - d))) - 1;
  if (x == 0) return static_cast<int>(n);
  return static_cast<int>(d) + std::countr_zero(x) / 8;
}

inline LeafCounts CountsAfter(std::string_view prev, int prev_trail, std::string_view key, uint8_t fill,
                              const LeafWidths& w, LeafForm form) {
  const int len = static_cast<int>(key.size());
  LeafCounts c;
  c.trail = std::min(TrailingCount(key, fill), static_cast<int>(w.TrailMask()));
  const int limit = len - (form == LeafForm::kStrict ? std::max(c.trail, prev_trail) : c.trail);
  c.dup = std::min(DuplicateCount(prev, key, limit), static_cast<int>(w.DupMask()));
  return c;
}

}  // namespace dbs::cdx
