/*
 * Converts between the on-disk bytes of CDX pages and headers and the decoded Page and TagHeader
 * values, and orders keys. A leaf packs each entry's record number, duplicate count and trailing
 * count into eb bytes that grow up from the pool start, while the stored middle of each key grows
 * down from the pool end. EncodeLeaf and LeafPoolBytes both take the compression from CountsAfter,
 * so a measured size matches the encoded one, and DecodeLeaf rebuilds each key from its
 * predecessor. Branch entries are plain fixed-size records. Failures come back as text.
 */
#include "engine/cdx/cdx_format.h"

#include <algorithm>
#include <cstring>

namespace dbs::cdx {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Get32Be(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put32Be(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// These are the 500 bytes behind the 12-byte branch header, at key length plus 8 bytes per entry:
// key length 10 gives 500 / 18 = 27 entries.
int BranchCapacity(int key_length) { return 500 / (key_length + 8); }

// Shifts until nothing is left above the counted bits: BitsFor(10) = 4, and BitsFor(0) = 1.
int BitsFor(uint32_t v) {
  int bits = 1;
  while (bits < 32 && (v >> bits) != 0) ++bits;
  return bits;
}

// Both counts get the bits of the key length itself, and a three-byte entry gives the rest of its
// 24 bits to the record number; each added byte adds 8 record bits. With key length 10: db = tb =
// 4, rb = 16 and the mask is 65535, so max_recno 100000 widens the entry to eb 4, rb 24.
LeafWidths WidthsFor(int key_length, uint32_t max_recno) {
  LeafWidths w;
  w.db = w.tb = BitsFor(static_cast<uint32_t>(key_length));
  w.eb = 3;
  w.rb = 24 - w.db - w.tb;
  while (w.RecMask() < max_recno) {
    w.eb += 1;
    w.rb += 8;
  }
  return w;
}

int LeafPoolBytes(const std::vector<Entry>& entries, const LeafWidths& w, uint8_t fill, LeafForm form) {
  int total = 0;
  std::string_view prev;
  int prev_trail = 0;
  // prev and prev_trail carry along exactly as in EncodeLeaf, so the total equals the pool bytes
  // an encode would fill.
  for (const Entry& e : entries) {
    LeafCounts c = CountsAfter(prev, prev_trail, e.key, fill, w, form);
    total += w.eb + (static_cast<int>(e.key.size()) - c.dup - c.trail);
    prev = e.key;
    prev_trail = c.trail;
  }
  return total;
}

bool EncodeLeaf(const Page& page, int key_length, uint8_t fill, uint8_t* out, std::string* why, LeafForm form) {
  std::memset(out, 0, kPageSize);
  const LeafWidths& w = page.widths;
  // The widths must fill the entry bytes exactly, and each count must fit the single mask byte the
  // header gives it.
  if (w.rb + w.db + w.tb != w.eb * 8 || w.eb < 1 || w.eb > 8 || w.db > 8 || w.tb > 8) {
    if (why) *why = "leaf entry widths do not add up";
    return false;
  }
  // Header layout: attribute at 0, count at 2, left and right links at 4 and 8, free bytes at 12
  // (written last), record mask at 14, the two count masks at 18 and 19, then rb, db, tb and eb at
  // 20 to 23.
  Put16(out, page.attr);
  Put16(out + 2, static_cast<uint16_t>(page.entries.size()));
  Put32(out + 4, page.left);
  Put32(out + 8, page.right);
  uint64_t rmask = w.RecMask();
  Put32(out + 14, static_cast<uint32_t>(rmask));
  out[18] = static_cast<uint8_t>(w.DupMask());
  out[19] = static_cast<uint8_t>(w.TrailMask());
  out[20] = static_cast<uint8_t>(w.rb);
  out[21] = static_cast<uint8_t>(w.db);
  out[22] = static_cast<uint8_t>(w.tb);
  out[23] = static_cast<uint8_t>(w.eb);
  uint8_t* pool = out + kLeafPoolStart;
  // The entries are gathered apart and copied at the end, so that each can
  // be stored as a whole word whatever its width.
  uint8_t entries[kLeafPool + 8];
  int entry_pos = 0;
  int key_end = kLeafPool;  // stored key bytes grow down from here
  std::string_view prev;
  int prev_trail = 0;
  for (const Entry& e : page.entries) {
    if (static_cast<int>(e.key.size()) != key_length) {
      if (why) *why = "leaf key of wrong length";
      return false;
    }
    if (e.recno > rmask) {
      if (why) *why = "record number wider than the leaf's entries";
      return false;
    }
    const LeafCounts c = CountsAfter(prev, prev_trail, e.key, fill, w, form);
    const int d = c.dup, t = c.trail;
    const int stored = key_length - d - t;
    // This entry's bytes may not reach into the stored key bytes below it. With eb 3, key length
    // 10 and no compression, each entry takes 13 bytes, so 37 fit in 488 and the 38th fails.
    if (entry_pos + w.eb > key_end - stored) {
      if (why) *why = "keys do not fit in the leaf";
      return false;
    }
    // The record number goes in the low rb bits, the duplicate count in the next db bits and the
    // trailing count in the top tb bits.
    uint64_t v = e.recno | (static_cast<uint64_t>(d) << w.rb) | (static_cast<uint64_t>(t) << (w.rb + w.db));
    // This path copies all eight bytes of v. The eight spare bytes of entries absorb the surplus
    // past the last entry, and only entry_pos bytes are copied out below.
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(entries + entry_pos, &v, sizeof v);
    } else {
      for (int b = 0; b < w.eb; ++b) entries[entry_pos + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    entry_pos += w.eb;
    // Only the key's middle is stored: the d bytes shared with the previous key and the t trailing
    // fill bytes are left out.
    key_end -= stored;
    std::memcpy(pool + key_end, e.key.data() + d, static_cast<size_t>(stored));
    prev = e.key;
    prev_trail = t;
  }
  std::memcpy(pool, entries, static_cast<size_t>(entry_pos));
  // The free-byte count is the gap between the entries and the lowest stored key byte, which
  // DecodeLeaf recomputes and compares.
  Put16(out + 12, static_cast<uint16_t>(key_end - entry_pos));
  return true;
}

bool DecodeLeaf(const uint8_t* in, uint32_t offset, int key_length, uint8_t fill, Page* page, std::string* why) {
  auto fail = [&](const char* m) {
    if (why) *why = m;
    return false;
  };
  page->offset = offset;
  page->attr = Get16(in);
  page->left = Get32(in + 4);
  page->right = Get32(in + 8);
  page->entries.clear();
  if (key_length < 1 || key_length > kMaxKey) return fail("key length out of range");
  int n = Get16(in + 2);
  int free_bytes = Get16(in + 12);
  LeafWidths w;
  // Widths are taken from the page itself rather than from WidthsFor, so any consistent layout is
  // read. rb is capped at 32 below because record numbers are 32-bit.
  w.rb = in[20];
  w.db = in[21];
  w.tb = in[22];
  w.eb = in[23];
  page->widths = w;
  if (w.eb < 1 || w.eb > 8 || w.rb + w.db + w.tb != w.eb * 8 || w.db > 8 || w.tb > 8 || w.rb > 32)
    return fail("leaf entry widths do not add up");
  if (Get32(in + 14) != static_cast<uint32_t>(w.RecMask()) || in[18] != w.DupMask() || in[19] != w.TrailMask())
    return fail("leaf masks do not match their bit counts");
  // Rejects a count whose entries alone overflow the pool, before any entry is read.
  if (n * w.eb > kLeafPool) return fail("leaf key count out of range");
  const uint8_t* pool = in + kLeafPoolStart;
  int key_end = kLeafPool;
  // The key being decoded; its leading bytes are still those of the key
  // before it, which is what the duplicate count takes over.
  char key[kMaxKey + 8];
  const uint64_t rmask = w.RecMask();
  const uint32_t dmask = w.DupMask(), tmask = w.TrailMask();
  page->entries.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    uint64_t v = 0;
    const uint8_t* ep = pool + i * w.eb;
    for (int b = 0; b < w.eb; ++b) v |= static_cast<uint64_t>(ep[b]) << (8 * b);
    Entry& e = page->entries[static_cast<size_t>(i)];
    e.recno = static_cast<uint32_t>(v & rmask);
    int d = static_cast<int>((v >> w.rb) & dmask);
    int t = static_cast<int>((v >> (w.rb + w.db)) & tmask);
    // The first key has no predecessor, so its duplicate count is taken as 0 whatever the page
    // holds.
    if (i == 0) d = 0;
    if (d + t > key_length) {
      page->entries.clear();
      return fail("leaf counts exceed the key length");
    }
    int stored = key_length - d - t;
    key_end -= stored;
    // Keys grow down and entries grow up, so the keys read so far must stay above all i + 1
    // entries.
    if (key_end < (i + 1) * w.eb) {
      page->entries.clear();
      return fail("leaf keys overlap their entries");
    }
    std::memcpy(key + d, pool + key_end, static_cast<size_t>(stored));
    // The d leading bytes are left in key from the previous key; only the stored bytes and the
    // restored fill are written here.
    std::memset(key + d + stored, fill, static_cast<size_t>(t));
    e.key.assign(key, static_cast<size_t>(key_length));
  }
  // The gap left after all keys must equal the header's free-byte count.
  if (key_end - n * w.eb != free_bytes) return fail("leaf free-byte count differs from its keys");
  return true;
}

bool EncodeBranch(const Page& page, int key_length, uint8_t* out, std::string* why) {
  std::memset(out, 0, kPageSize);
  if (static_cast<int>(page.entries.size()) > BranchCapacity(key_length)) {
    if (why) *why = "branch page holds more entries than its maximum";
    return false;
  }
  Put16(out, page.attr);
  Put16(out + 2, static_cast<uint16_t>(page.entries.size()));
  Put32(out + 4, page.left);
  Put32(out + 8, page.right);
  uint8_t* p = out + kBranchStart;
  // Each entry is the key, then the record number and the child, both big-endian: key_length + 8
  // bytes each, starting at offset 12.
  for (const Entry& e : page.entries) {
    if (static_cast<int>(e.key.size()) != key_length) {
      if (why) *why = "branch key of wrong length";
      return false;
    }
    std::memcpy(p, e.key.data(), e.key.size());
    Put32Be(p + key_length, e.recno);
    Put32Be(p + key_length + 4, e.child);
    p += key_length + 8;
  }
  return true;
}

bool DecodeBranch(const uint8_t* in, uint32_t offset, int key_length, Page* page, std::string* why) {
  page->offset = offset;
  page->attr = Get16(in);
  page->left = Get32(in + 4);
  page->right = Get32(in + 8);
  page->entries.clear();
  // Branches have no leaf widths. Only the entry count is checked; the keys are taken as raw
  // bytes.
  page->widths = {};
  int n = Get16(in + 2);
  if (n > BranchCapacity(key_length)) {
    if (why) *why = "branch page holds more entries than its maximum";
    return false;
  }
  const uint8_t* p = in + kBranchStart;
  page->entries.resize(static_cast<size_t>(n));
  for (Entry& e : page->entries) {
    e.key.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(key_length));
    e.recno = Get32Be(p + key_length);
    e.child = Get32Be(p + key_length + 4);
    p += key_length + 8;
  }
  return true;
}

bool DecodePage(const uint8_t* in, uint32_t offset, int key_length, uint8_t fill, Page* page, std::string* why) {
  uint16_t attr = Get16(in);
  // Only the root (1) and leaf (2) bits may be set. The leaf bit alone picks the decoder, so a
  // root leaf (3) decodes as a leaf.
  if (attr > 3) {
    if (why) *why = "page attribute out of range";
    return false;
  }
  if (attr & kAttrLeaf) return DecodeLeaf(in, offset, key_length, fill, page, why);
  return DecodeBranch(in, offset, key_length, page, why);
}

namespace {
std::string PoolText(const uint8_t* pool, int pos) {
  std::string s;
  // A position outside the 512-byte pool gives an empty text. Otherwise reading stops at a zero
  // byte, the pool end or 255 characters, and trailing blanks are stripped.
  if (pos < 0 || pos >= 512) return s;
  for (int i = pos; i < 512 && pool[i] != 0 && s.size() < 255; ++i) s.push_back(static_cast<char>(pool[i]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

TagHeader ParseHeader(const uint8_t* in) {
  TagHeader h;
  h.root = Get32(in);
  h.free_head = Get32(in + 4);
  // The version counter is the one big-endian field. The key text is read from the pool start
  // whatever key_pos holds.
  h.version = Get32Be(in + 8);
  h.key_length = Get16(in + 12);
  h.options = in[14];
  h.signature = in[15];
  h.descending = Get16(in + 502) != 0;
  h.for_pos = Get16(in + 504);
  h.for_len = Get16(in + 506);
  h.key_pos = Get16(in + 508);
  h.key_len = Get16(in + 510);
  h.key_text = PoolText(in + 512, 0);
  h.for_text = PoolText(in + 512, h.for_pos);
  return h;
}

void FormatHeader(const TagHeader& h, bool is_file_header, uint8_t* out) {
  std::memset(out, 0, kHeaderSize);
  Put32(out, h.root);
  // Only the file header carries the free head and the version; a tag header leaves them zero.
  if (is_file_header) {
    Put32(out + 4, h.free_head);
    Put32Be(out + 8, h.version);
  }
  Put16(out + 12, static_cast<uint16_t>(h.key_length));
  out[14] = h.options;
  out[15] = h.signature;
  std::string key = h.key_text.substr(0, 255);
  std::string cond = h.for_text.substr(0, 255);
  Put16(out + 502, h.descending ? 1 : 0);
  // Positions and lengths count the terminating zero: a 4-character key text gives key_len 5 and
  // for_pos 5, with key_pos always 0.
  Put16(out + 504, static_cast<uint16_t>(key.size() + 1));
  Put16(out + 506, static_cast<uint16_t>(cond.size() + 1));
  Put16(out + 508, 0);
  Put16(out + 510, static_cast<uint16_t>(key.size() + 1));
  std::memcpy(out + 512, key.data(), key.size());
  std::memcpy(out + 512 + key.size() + 1, cond.data(), cond.size());
}

bool CheckHeader(const TagHeader& h, uint64_t file_size, std::string* why) {
  auto fail = [&](const char* m) {
    if (why) *why = m;
    return false;
  };
  // The root must be a nonzero multiple of 512 that lies inside the file.
  if (h.root == 0 || h.root % kPageSize != 0 || h.root >= file_size) return fail("root offset out of range");
  if (h.key_length > kMaxKey) return fail("key length above 240");
  if (h.key_length < 1) return fail("key length 0");
  if (h.for_pos + h.for_len > 512 || h.key_pos + h.key_len > 512) return fail("text positions beyond the pool");
  return true;
}

int CompareKeys(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  // memcmp compares as unsigned bytes. When one key is a prefix of the other, the shorter one
  // comes first.
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int CompareEntry(std::string_view akey, uint32_t arec, std::string_view bkey, uint32_t brec) {
  int c = CompareKeys(akey, bkey);
  if (c != 0) return c;
  if (arec != brec) return arec < brec ? -1 : 1;
  return 0;
}

int ComparePrefix(std::string_view key, std::string_view prefix) {
  // Cuts the key to at most the prefix length: key "A" against prefix "AB" gives -1, and key "ABC"
  // gives 0.
  return CompareKeys(key.substr(0, std::min(key.size(), prefix.size())), prefix);
}

}  // namespace dbs::cdx
