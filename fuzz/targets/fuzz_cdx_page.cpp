// The CDX page decoder and the tag header parser, on bytes in memory.
//
// Input: a control byte (bit 0: header instead of page; the rest with the
// next byte choose key length and fill byte), then the page (512 bytes) or
// the header (1024 bytes), zero-filled when the input is shorter. A page
// that decodes must encode again (a leaf in the strict form when its keys
// fit it) and decode to the same entries; a header
// must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cdx/cdx_format.h"
#include "fuzz/harness.h"

namespace {

using namespace dbs;
using namespace dbs::cdx;

bool SameEntries(const Page& a, const Page& b) {
  if (a.attr != b.attr || a.left != b.left || a.right != b.right || a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const Entry& x = a.entries[i];
    const Entry& y = b.entries[i];
    if (x.key != y.key || x.recno != y.recno || x.child != y.child) return false;
  }
  return true;
}

void FuzzPage(const uint8_t* page, int key_length, uint8_t fill) {
  Page p;
  std::string why;
  if (!DecodePage(page, 1024, key_length, fill, &p, &why)) {
    fuzz::Check(!why.empty(), "a refused page names its fault");
    return;
  }
  for (const Entry& e : p.entries) fuzz::Check(static_cast<int>(e.key.size()) == key_length, "decoded key length");
  uint8_t again[kPageSize];
  bool ok = p.IsLeaf() ? EncodeLeaf(p, key_length, fill, again, &why) : EncodeBranch(p, key_length, again, &why);
  if (!ok && p.IsLeaf()) {
    // Keys read in the looser form may need more bytes in the strict one;
    // that form always fits, as the page held them so.
    fuzz::Check(LeafPoolBytes(p.entries, p.widths, fill) > kLeafPool, "a leaf refuses the strict form only when full");
    ok = EncodeLeaf(p, key_length, fill, again, &why, LeafForm::kLoose);
  }
  fuzz::Check(ok, "a decoded page encodes again");
  Page q;
  fuzz::Check(DecodePage(again, 1024, key_length, fill, &q, &why), "an encoded page decodes");
  fuzz::Check(SameEntries(p, q), "a page keeps its entries through encode and decode");
  if (p.IsLeaf()) {
    fuzz::Check(LeafPoolBytes(p.entries, p.widths, fill, LeafForm::kLoose) <= kLeafPool,
                "leaf pool bytes within the pool");
  }
}

void FuzzHeader(const uint8_t* in, uint64_t file_size) {
  TagHeader h = ParseHeader(in);
  std::string why;
  if (!CheckHeader(h, file_size, &why)) {
    fuzz::Check(!why.empty(), "a refused header names its fault");
    return;
  }
  uint8_t out[kHeaderSize];
  FormatHeader(h, true, out);
  TagHeader g = ParseHeader(out);
  fuzz::Check(g.root == h.root && g.free_head == h.free_head && g.version == h.version &&
                  g.key_length == h.key_length && g.options == h.options && g.signature == h.signature &&
                  g.descending == h.descending && g.key_text == h.key_text && g.for_text == h.for_text,
              "a header keeps its fields through format and parse");
  fuzz::Check(CheckHeader(g, file_size, &why), "a formatted header passes the checks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool header = (data[0] & 1) != 0;
  const int key_length = 1 + (((data[0] >> 1) | (data[1] << 7)) % kMaxKey);
  const uint8_t fill = (data[1] & 0x80) ? 0 : ' ';
  uint8_t buf[kHeaderSize] = {};
  std::memcpy(buf, data + 2, std::min<size_t>(size - 2, sizeof buf));
  if (header) {
    FuzzHeader(buf, 1u << 20);
  } else {
    FuzzPage(buf, key_length, fill);
  }
  return 0;
}
