// Byte layout of CDX compound index files: 512-byte pages, 1024-byte tag
// headers, compressed leaf pages and plain branch pages.
//
// Every function here works on bytes in memory and reports problems as text;
// the callers decide whether a problem is an unrecoverable failure (the
// engine) or a finding (the verifier).
#pragma once

#include <cstdint>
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
  bool IsLeaf() const { return (attr & kAttrLeaf) != 0; }
  bool IsRoot() const { return (attr & kAttrRoot) != 0; }
};

// Number of trailing bytes of `key` equal to `fill`.
int TrailingCount(std::string_view key, uint8_t fill);
// Leading bytes `key` shares with `prev`, at most `limit`.
int DuplicateCount(std::string_view prev, std::string_view key, int limit);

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
LeafCounts CountsAfter(std::string_view prev, int prev_trail, std::string_view key, uint8_t fill,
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

}  // namespace dbs::cdx
