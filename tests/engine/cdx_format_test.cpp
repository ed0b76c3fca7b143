// Page and header layout of CDX files, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/cdx/cdx_format.h"
#include "engine/core/date.h"
#include "engine/core/value.h"
#include "engine/expr/expr.h"
#include "tests/engine/cdx_test_util.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::cdx {
namespace {

using testing::Pad;

// Each byte becomes two upper-case digits, with a blank between bytes. The byte is taken as
// unsigned, so "\xC1(" gives "C1 28" and not a sign-extended value.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (unsigned char c : s) {
    if (!h.empty()) h += ' ';
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// Builds one page at offset 1024 that is both leaf and root. Its widths are chosen from the key
// length and the largest record number, and every entry gets child 0, since leaf entries point at
// records, not pages.
Page LeafOf(std::vector<std::pair<std::string, uint32_t>> keys, int key_length, uint32_t max_recno) {
  Page p;
  p.offset = 1024;
  p.attr = kAttrLeaf | kAttrRoot;
  p.widths = WidthsFor(key_length, max_recno);
  for (auto& [k, r] : keys) p.entries.push_back({k, r, 0});
  return p;
}

TEST(CdxFormat, AbcAbdLeafIsByteExact) {
  Page p = LeafOf({{Pad("abc", 10), 1}, {Pad("abd", 10), 2}}, 10, 2);
  // With key length 10 and at most record 2, an entry takes three bytes: 16 record bits plus 4
  // bits each for the duplicate and trailing counts.
  EXPECT_EQ(p.widths.eb, 3);
  EXPECT_EQ(p.widths.rb, 16);
  EXPECT_EQ(p.widths.db, 4);
  EXPECT_EQ(p.widths.tb, 4);
  uint8_t buf[kPageSize];
  std::string why;
  ASSERT_TRUE(EncodeLeaf(p, 10, ' ', buf, &why)) << why;
  const uint8_t* pool = buf + kLeafPoolStart;
  // Each entry is read as a 24-bit little-endian word. 0x700001 means record 1, duplicate 0 and
  // trailing 7, because "abc" padded to 10 ends in seven blanks. 0x720002 means record 2, taking
  // over two bytes ("ab") from "abc", with seven trailing blanks.
  const uint8_t entries[] = {0x01, 0x00, 0x70, 0x02, 0x00, 0x72};
  EXPECT_EQ(0, std::memcmp(pool, entries, sizeof entries));
  // Key bytes fill the pool from its end backwards in entry order: the first key's "abc" lies
  // last, and the second key stores only its "d" just before it.
  EXPECT_EQ(0, std::memcmp(pool + 485, "abc", 3));
  EXPECT_EQ(pool[484], 'd');
  // Free bytes: 478 = 488 pool bytes - 6 entry bytes - 4 stored key bytes.
  EXPECT_EQ(Get16(buf + 12), 478);
  // The first word is the page attribute set by LeafOf, and the next is the key count. The two
  // page links are kNoPage for a lone root.
  EXPECT_EQ(Get16(buf), 3);
  EXPECT_EQ(Get16(buf + 2), 2);
  EXPECT_EQ(Get32(buf + 4), kNoPage);
  EXPECT_EQ(Get32(buf + 8), kNoPage);
  // These are the record mask for 16 bits, the 4-bit duplicate and trailing masks, then the
  // record, duplicate and trailing bit counts and the entry byte count.
  EXPECT_EQ(Get32(buf + 14), 0xFFFFu);
  EXPECT_EQ(buf[18], 0x0F);
  EXPECT_EQ(buf[19], 0x0F);
  EXPECT_EQ(buf[20], 16);
  EXPECT_EQ(buf[21], 4);
  EXPECT_EQ(buf[22], 4);
  EXPECT_EQ(buf[23], 3);
  // The free bytes between entries and keys are zero.
  for (int i = 6; i < 484; ++i) {
    ASSERT_EQ(pool[i], 0) << i;
  }

  Page back;
  // Decoding puts the seven trailing blanks back from the trailing counts.
  ASSERT_TRUE(DecodeLeaf(buf, 1024, 10, ' ', &back, &why)) << why;
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].key, Pad("abc", 10));
  EXPECT_EQ(back.entries[1].key, Pad("abd", 10));
  EXPECT_EQ(back.entries[1].recno, 2u);
}

// Bytes of a hexadecimal text ("C1 28 00").
std::string Bytes(const std::string& hex) {
  // Reads two digits at every third position, so pairs must be separated by exactly one character.
  // A last pair with no separator after it is still read, because the test is i + 2 <= size.
  std::string out;
  for (size_t i = 0; i + 2 <= hex.size(); i += 3) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string PoolHex(const uint8_t* page, int from, int to) {
  // from and to count from the start of the leaf pool, not from the page start.
  return Hex(std::string(reinterpret_cast<const char*>(page + kLeafPoolStart + from), static_cast<size_t>(to - from)));
}

// A key takes over at most the bytes its predecessor holds itself: never
// the predecessor's trailing fill, even where its own bytes equal it.
TEST(CdxFormat, KeysTakeOverNoFillOfTheirPredecessor) {
  // Each case gives the expected entry bytes and stored tail in hex, plus the free count. The keys
  // are given record numbers 1, 2, ... in order.
  struct Case {
    const char* name;
    int key_length;
    uint8_t fill;
    std::vector<std::string> keys;  // records 1, 2, ...
    std::string entries;            // hex
    std::string stored;             // the stored bytes at the end of the pool, hex
    int free_bytes;
  } cases[] = {
      // "MEIER" leaves 15 blanks out; "MEIER HANS" shares its sixth byte,
      // a blank, but stores it: duplicate count 5, " HANS" stored.
      {"names", 20, ' ', {Pad("MEIER", 20), Pad("MEIER HANS", 20), Pad("MEIERR", 20), Pad("MUELLER", 20)},
       "01 00 78 02 40 51 03 40 71 04 40 68", Hex("UELLER" "R" " HANS" "MEIER"), 459},
      // 786432 leaves six zero bytes out; 786519 shares three leading bytes
      // with it, of which it takes over two and stores "00 AE".
      {"numbers", 8, 0, {EncodeNumberKey(786432), EncodeNumberKey(786519)}, "01 00 60 02 00 42", "00 AE C1 28",
       478},
  };
  // Each leaf is checked three ways. The engine's decoder and the model reader, which allows no
  // fill to be taken over, must both give back the keys. LeafPoolBytes must predict exactly the
  // used bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, uint32_t>> keys;
    for (size_t i = 0; i < c.keys.size(); ++i) keys.push_back({c.keys[i], static_cast<uint32_t>(i + 1)});
    Page p = LeafOf(keys, c.key_length, static_cast<uint32_t>(keys.size()));
    uint8_t buf[kPageSize];
    std::string why;
    ASSERT_TRUE(EncodeLeaf(p, c.key_length, c.fill, buf, &why)) << why;
    // Three bytes per entry holds here because record numbers stay far below 65536.
    const int entry_bytes = static_cast<int>(keys.size()) * 3;
    const int stored = static_cast<int>(Bytes(c.stored).size());
    EXPECT_EQ(PoolHex(buf, 0, entry_bytes), c.entries);
    EXPECT_EQ(PoolHex(buf, kLeafPool - stored, kLeafPool), c.stored);
    EXPECT_EQ(Get16(buf + 12), c.free_bytes);
    EXPECT_EQ(LeafPoolBytes(p.entries, p.widths, c.fill), kLeafPool - c.free_bytes);
    Page back;
    ASSERT_TRUE(DecodeLeaf(buf, 1024, c.key_length, c.fill, &back, &why)) << why;
    std::vector<test::ModelEntry> model;
    ASSERT_TRUE(test::ReadLeafFromPredecessors(buf, c.key_length, c.fill, &model, &why)) << why;
    ASSERT_EQ(back.entries.size(), keys.size());
    ASSERT_EQ(model.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(back.entries[i].key, keys[i].first) << i;
      EXPECT_EQ(model[i].key, keys[i].first) << i;
      EXPECT_EQ(model[i].recno, keys[i].second) << i;
    }
  }
}

// Leaves whose keys take over their predecessor's fill (as this engine
// wrote them before) are still read; only a reader that keeps no fill
// cannot read them.
TEST(CdxFormat, LeafInTheLooserFormIsRead) {
  // The leaf of the names above with "MEIER HANS" taking over six bytes,
  // put together by hand.
  uint8_t page[kPageSize] = {};
  // Attribute 3 and four keys, as in the strict leaf. The free count is 460 = 488 - 12 entry bytes
  // - 16 stored bytes, one byte more than the strict 459 because the blank after "MEIER" is not
  // stored.
  Put16(page, 3);
  Put16(page + 2, 4);
  Put32(page + 4, kNoPage);
  Put32(page + 8, kNoPage);
  Put16(page + 12, 460);
  // With key length 20 the widths are 14 record bits and 5 bits per count, so the record mask is
  // 0x3FFF and the count masks are 0x1F.
  Put32(page + 14, 0x3FFF);
  page[18] = 0x1F;
  page[19] = 0x1F;
  page[20] = 14;
  page[21] = 5;
  page[22] = 5;
  page[23] = 3;
  // The second entry 0x518002 reads as record 2, duplicate 6, trailing 10. In the strict form it
  // would be 0x514002, with duplicate 5.
  const std::string entries = Bytes("01 00 78 02 80 51 03 40 71 04 40 68");
  std::memcpy(page + kLeafPoolStart, entries.data(), entries.size());
  const std::string stored = "UELLERRHANSMEIER";
  std::memcpy(page + kLeafPoolStart + kLeafPool - stored.size(), stored.data(), stored.size());

  const std::vector<std::string> want = {Pad("MEIER", 20), Pad("MEIER HANS", 20), Pad("MEIERR", 20),
                                         Pad("MUELLER", 20)};
  Page p;
  std::string why;
  ASSERT_TRUE(DecodeLeaf(page, 1024, 20, ' ', &p, &why)) << why;
  ASSERT_EQ(p.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(p.entries[i].key, want[i]) << i;
    EXPECT_EQ(p.entries[i].recno, i + 1) << i;
  }
  // The looser form, asked for, gives exactly these bytes again.
  uint8_t again[kPageSize];
  ASSERT_TRUE(EncodeLeaf(p, 20, ' ', again, &why, LeafForm::kLoose)) << why;
  EXPECT_EQ(0, std::memcmp(page, again, kPageSize));
  EXPECT_EQ(LeafPoolBytes(p.entries, p.widths, ' ', LeafForm::kLoose), kLeafPool - 460);
  // A reader that keeps no fill finds the second key wanting a byte.
  std::vector<test::ModelEntry> model;
  // In the model, the sixth byte of "MEIER" is fill that the predecessor does not hold, so taking
  // over 6 bytes fails.
  EXPECT_FALSE(test::ReadLeafFromPredecessors(page, 20, ' ', &model, &why));
  EXPECT_NE(why.find("entry 1 takes over 6 bytes, its predecessor holds 5"), std::string::npos) << why;
  // Written again, the leaf has the strict form.
  ASSERT_TRUE(EncodeLeaf(p, 20, ' ', again, &why)) << why;
  // Strict encoding stores the blank again, which leaves one free byte fewer.
  EXPECT_EQ(Get16(again + 12), 459);
  EXPECT_TRUE(test::ReadLeafFromPredecessors(again, 20, ' ', &model, &why)) << why;
}

TEST(CdxFormat, EmptyRootLeaf) {
  Page p = LeafOf({}, 10, 0);
  uint8_t buf[kPageSize];
  ASSERT_TRUE(EncodeLeaf(p, 10, ' ', buf, nullptr));
  EXPECT_EQ(Get16(buf), 3);
  EXPECT_EQ(Get16(buf + 2), 0);
  // With no entries and no keys, the whole 488-byte pool is free.
  EXPECT_EQ(Get16(buf + 12), 488);
  EXPECT_EQ(Get32(buf + 4), kNoPage);
  EXPECT_EQ(Get32(buf + 8), kNoPage);
}

TEST(CdxFormat, BlankKeyStoresNoBytesAndDecodesBack) {
  Page p = LeafOf({{Pad("", 10), 7}, {Pad("", 10), 9}, {Pad("x", 10), 11}}, 10, 11);
  uint8_t buf[kPageSize];
  ASSERT_TRUE(EncodeLeaf(p, 10, ' ', buf, nullptr));
  const uint8_t* pool = buf + kLeafPoolStart;
  // Trailing count 10, duplicate count 0, no stored bytes.
  EXPECT_EQ(pool[0], 7);
  // 0xA0 in the top byte means trailing 10 and duplicate 0. An all-blank key stores nothing, and
  // the next key cannot take over bytes its predecessor never stored.
  EXPECT_EQ(pool[2], 0xA0);
  EXPECT_EQ(pool[5], 0xA0);
  // Three entries of three bytes plus the single stored "x", whose trailing count is 9.
  EXPECT_EQ(Get16(buf + 12), 488 - 9 - 1);
  Page back;
  std::string why;
  // The offset passed to DecodeLeaf is only the page's position; the bytes decode the same at 512
  // as at 1024.
  ASSERT_TRUE(DecodeLeaf(buf, 512, 10, ' ', &back, &why)) << why;
  EXPECT_EQ(back.entries[0].key, Pad("", 10));
  EXPECT_EQ(back.entries[1].key, Pad("", 10));
  EXPECT_EQ(back.entries[2].key, Pad("x", 10));
}

TEST(CdxFormat, WideRecordNumbersWidenEveryEntry) {
  LeafWidths w = WidthsFor(10, 65535);
  EXPECT_EQ(w.eb, 3);
  // Record 65536 no longer fits in 16 bits, so the entry grows to four bytes and the record field
  // to 24 bits.
  w = WidthsFor(10, 65536);
  EXPECT_EQ(w.eb, 4);
  EXPECT_EQ(w.rb, 24);
  EXPECT_EQ(w.RecMask(), 0xFFFFFFu);
  Page p = LeafOf({{Pad("a", 10), 5}, {Pad("b", 10), 70000}}, 10, 70000);
  uint8_t buf[kPageSize];
  ASSERT_TRUE(EncodeLeaf(p, 10, ' ', buf, nullptr));
  EXPECT_EQ(buf[23], 4);
  EXPECT_EQ(Get32(buf + 14), 0xFFFFFFu);
  Page back;
  ASSERT_TRUE(DecodeLeaf(buf, 512, 10, ' ', &back, nullptr));
  EXPECT_EQ(back.entries[0].recno, 5u);
  EXPECT_EQ(back.entries[1].recno, 70000u);
  // A leaf too narrow for a record number refuses to encode.
  Page narrow = LeafOf({{Pad("a", 10), 70000}}, 10, 2);
  std::string why;
  EXPECT_FALSE(EncodeLeaf(narrow, 10, ' ', buf, &why));
}

TEST(CdxFormat, WidthsFollowTheKeyLength) {
  struct Case {
    int len;
    int bits;
    int rb;
  } cases[] = {{1, 1, 22}, {5, 3, 18}, {8, 4, 16}, {15, 4, 16}, {32, 6, 12}, {127, 7, 10}, {128, 8, 8}, {240, 8, 8}};
  for (const Case& c : cases) {
    LeafWidths w = WidthsFor(c.len, 0);
    EXPECT_EQ(w.db, c.bits) << c.len;
    EXPECT_EQ(w.tb, c.bits) << c.len;
    EXPECT_EQ(w.rb, c.rb) << c.len;
    EXPECT_EQ(w.eb, 3) << c.len;
  }
  // The values match floor(500 / (key length + 8)): 500/18 gives 27, 500/16 gives 31, 500/248
  // gives 2.
  EXPECT_EQ(BranchCapacity(10), 27);
  EXPECT_EQ(BranchCapacity(240), 2);
  EXPECT_EQ(BranchCapacity(8), 31);
}

TEST(CdxFormat, KeysThatDoNotFitAreRefused) {
  std::vector<std::pair<std::string, uint32_t>> keys;
  // The three 240-byte keys differ in their first byte and have no trailing blanks. Nothing can be
  // left out, so 720 key bytes cannot fit in one pool.
  for (uint32_t i = 0; i < 3; ++i) keys.push_back({std::string(240, static_cast<char>('a' + i)), i + 1});
  Page p = LeafOf(keys, 240, 3);
  uint8_t buf[kPageSize];
  std::string why;
  EXPECT_FALSE(EncodeLeaf(p, 240, ' ', buf, &why));
  EXPECT_NE(why.find("fit"), std::string::npos);
}

TEST(CdxFormat, BrokenLeavesDoNotDecode) {
  Page p = LeafOf({{Pad("abc", 10), 1}, {Pad("abd", 10), 2}}, 10, 2);
  uint8_t good[kPageSize];
  ASSERT_TRUE(EncodeLeaf(p, 10, ' ', good, nullptr));
  struct Case {
    const char* name;
    void (*spoil)(uint8_t*);
  } cases[] = {
      {"free count", [](uint8_t* b) { Put16(b + 12, 477); }},
      {"counts above key length", [](uint8_t* b) { b[kLeafPoolStart + 5] = 0xFF; }},
      {"widths", [](uint8_t* b) { b[20] = 15; }},
      {"mask", [](uint8_t* b) { Put32(b + 14, 0xFFF); }},
      {"too many keys", [](uint8_t* b) { Put16(b + 2, 200); }},
  };
  // Each spoil function changes one field of a good page. In order: a free count one below the
  // true 478; counts of 15 for key length 10; record bits that no longer add up to 24 with the
  // count bits; a mask that disagrees with 16 record bits; and 200 entries that cannot fit in the
  // pool. Each must be refused, with a reason given.
  for (const Case& c : cases) {
    uint8_t buf[kPageSize];
    std::memcpy(buf, good, kPageSize);
    c.spoil(buf);
    Page out;
    std::string why;
    EXPECT_FALSE(DecodeLeaf(buf, 512, 10, ' ', &out, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(CdxFormat, BranchEntriesAreBigEndian) {
  Page p;
  p.attr = kAttrBranch | kAttrRoot;
  p.entries.push_back({Pad("abc", 10), 0x01020304, 0x00000A00});
  uint8_t buf[kPageSize];
  ASSERT_TRUE(EncodeBranch(p, 10, buf, nullptr));
  EXPECT_EQ(Get16(buf), 1);
  // A branch entry is the full key at byte 12 with no compression, followed by the record number
  // and child page, each written high byte first.
  EXPECT_EQ(0, std::memcmp(buf + 12, "abc       ", 10));
  const uint8_t tail[] = {1, 2, 3, 4, 0, 0, 0x0A, 0};
  EXPECT_EQ(0, std::memcmp(buf + 22, tail, 8));
  Page back;
  ASSERT_TRUE(DecodeBranch(buf, 512, 10, &back, nullptr));
  EXPECT_EQ(back.entries[0].recno, 0x01020304u);
  EXPECT_EQ(back.entries[0].child, 0xA00u);
  // More entries than a branch holds.
  Put16(buf + 2, 28);
  std::string why;
  EXPECT_FALSE(DecodeBranch(buf, 512, 10, &back, &why));
}

TEST(CdxFormat, HeadersAndTextPool) {
  TagHeader h;
  h.root = 2048;
  h.key_length = 9;
  h.options = 0x60 | opt::kFor;
  h.descending = true;
  h.key_text = "LOWER(leistart)";
  h.for_text = "X";
  uint8_t buf[kHeaderSize];
  FormatHeader(h, false, buf);
  EXPECT_EQ(Get32(buf), 2048u);
  EXPECT_EQ(Get32(buf + 4), 0u);
  EXPECT_EQ(Get16(buf + 12), 9);
  EXPECT_EQ(buf[14], 0x68);
  EXPECT_EQ(buf[15], 1);
  // The values match a text pool at byte 512 holding the key text and its zero at position 0
  // (length 16), then "X" and its zero at position 16 (length 2).
  EXPECT_EQ(Get16(buf + 502), 1);
  EXPECT_EQ(Get16(buf + 504), 16);
  EXPECT_EQ(Get16(buf + 506), 2);
  EXPECT_EQ(Get16(buf + 508), 0);
  EXPECT_EQ(Get16(buf + 510), 16);
  EXPECT_EQ(0, std::memcmp(buf + 512, "LOWER(leistart)\0X\0", 18));
  TagHeader back = ParseHeader(buf);
  EXPECT_EQ(back.key_text, h.key_text);
  EXPECT_EQ(back.for_text, "X");
  EXPECT_TRUE(back.descending);

  // The file header: the directory's own header.
  TagHeader f;
  f.root = 1024;
  f.version = 700;
  f.key_length = 10;
  f.options = opt::kNewDirectory;
  FormatHeader(f, true, buf);
  // The root 1024 is stored low byte first as 00 04. The version 700 appears as 02 BC, high byte
  // first.
  const uint8_t head[] = {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0xBC, 10, 0, 0xE0, 1};
  EXPECT_EQ(0, std::memcmp(buf, head, sizeof head));
  EXPECT_EQ(Get16(buf + 504), 1);
  EXPECT_EQ(Get16(buf + 506), 1);
  EXPECT_EQ(Get16(buf + 510), 1);
  // With no key or FOR text, the whole text area after byte 512 stays zero.
  for (int i = 512; i < 1024; ++i) {
    ASSERT_EQ(buf[i], 0);
  }
}

TEST(CdxFormat, HeaderChecks) {
  TagHeader h;
  h.root = 1536;
  h.key_length = 10;
  h.key_len = 4;
  h.for_pos = 4;
  h.for_len = 1;
  // The base header is valid: root 1536 is a multiple of 512 and lies below the file size 4096,
  // and both texts lie inside the pool.
  EXPECT_TRUE(CheckHeader(h, 4096, nullptr));
  struct Case {
    const char* name;
    void (*spoil)(TagHeader&);
  } cases[] = {
      {"root 0", [](TagHeader& x) { x.root = 0; }},
      {"root unaligned", [](TagHeader& x) { x.root = 1000; }},
      {"root beyond end", [](TagHeader& x) { x.root = 4096; }},
      {"key length", [](TagHeader& x) { x.key_length = 241; }},
      {"FOR beyond pool", [](TagHeader& x) { x.for_pos = 500, x.for_len = 13; }},
      {"key beyond pool", [](TagHeader& x) { x.key_len = 513; }},
  };
  // The spoiled cases break one rule each: root zero, root not on a 512-byte boundary, root at the
  // file end, key length above 240, FOR text ending at 513, and key text 513 bytes long.
  for (const Case& c : cases) {
    TagHeader x = h;
    c.spoil(x);
    EXPECT_FALSE(CheckHeader(x, 4096, nullptr)) << c.name;
  }
}

TEST(CdxFormat, KeyEncodings) {
  EXPECT_EQ(Hex(KeyFromValue(Value::Number(0), 8, true)), "80 00 00 00 00 00 00 00");
  // Negative zero must give the same key as zero, and so must date 0, so that equal values sort
  // together.
  EXPECT_EQ(Hex(KeyFromValue(Value::Number(-0.0), 8, true)), "80 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(KeyFromValue(Value::Date(0), 8, true)), "80 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(KeyFromValue(Value::Number(1), 8, true)), "BF F0 00 00 00 00 00 00");
  EXPECT_EQ(Hex(KeyFromValue(Value::Number(-1), 8, true)), "40 0F FF FF FF FF FF FF");
  int32_t d = JulianFromYmd(2007, 12, 23);
  EXPECT_EQ(d, 2454458);
  EXPECT_EQ(Hex(KeyFromValue(Value::Date(d), 8, true)), "C1 42 B9 DD 00 00 00 00");
  EXPECT_EQ(KeyFromValue(Value::Logical(true), 1, true), "T");
  // The flag decides whether a character key is padded with blanks to the key length.
  EXPECT_EQ(KeyFromValue(Value::Char("ab"), 5, true), "ab   ");
  EXPECT_EQ(KeyFromValue(Value::Char("ab"), 5, false), "ab");
  // -0.5 < 0 < 0.5 < 2 under byte comparison.
  std::string a = KeyFromValue(Value::Number(-0.5), 8, true), b = KeyFromValue(Value::Number(0), 8, true),
              c = KeyFromValue(Value::Number(0.5), 8, true), e = KeyFromValue(Value::Number(2), 8, true);
  EXPECT_LT(CompareKeys(a, b), 0);
  EXPECT_LT(CompareKeys(b, c), 0);
  EXPECT_LT(CompareKeys(c, e), 0);
}

TEST(CdxFormat, KeyComparison) {
  // Bytes compare as unsigned, so 0x80 sorts after 0x7F. Equal keys are ordered by record number.
  // ComparePrefix looks only at the prefix's length, and "ab " sorts before "abc" because a blank
  // is below 'c'.
  EXPECT_LT(CompareKeys("\x7F", "\x80"), 0);  // unsigned bytes
  EXPECT_LT(CompareEntry("abc", 2, "abc", 3), 0);
  EXPECT_EQ(ComparePrefix("abcdef", "abc"), 0);
  EXPECT_GT(ComparePrefix("abd", "abc"), 0);
  EXPECT_LT(ComparePrefix("ab ", "abc"), 0);
}

// The counts compare whole words; they must give what a byte-by-byte
// comparison gives for every key length (a partial last word at each
// position), every fill, limits inside and outside the keys, and keys that
// differ in length.
TEST(CdxFormat, WordWiseCountsEqualByteWiseOnes) {
  struct Case {
    std::string prev, key;
    int limit;
    uint8_t fill;
  };
  // The cases cover limits of -1 and limits beyond the key (100). They also cover keys exactly one
  // or two words long, a key one byte past a word, keys of unequal length, and fill that is all
  // zero bytes or all 0xFF.
  const std::vector<Case> table = {
      {"", "", 0, ' '},
      {"", "abc", 3, ' '},
      {"abc", "abc", 3, ' '},
      {"abc", "abc", -1, ' '},
      {"abcdefgh", "abcdefgh", 8, ' '},
      {"abcdefgh", "abcdefgX", 8, ' '},
      {"abcdefghi", "abcdefghX", 9, ' '},
      {"abcdefghijklmnop", "abcdefghijklmnoX", 16, ' '},
      {"abcdefghijklmnop", "abcdefghijklmnoX", 15, ' '},
      {"abcdefghijklmnop", "abcdefghijklmnoX", 100, ' '},
      {"abcdefghijklmnopq", "abcdefghijklmnop", 17, ' '},
      {std::string(15, ' '), std::string(15, ' '), 15, ' '},
      {std::string(15, '\0'), std::string(15, '\0'), 15, 0},
      {std::string("x") + std::string(22, ' '), std::string("x") + std::string(22, ' '), 23, ' '},
      {std::string(8, '\xFF'), std::string(7, '\xFF') + "\x7F", 8, 0xFF},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(Hex(c.prev) + " / " + Hex(c.key) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(TrailingCount(c.key, c.fill), TrailingCountBytewise(c.key, c.fill));
    EXPECT_EQ(DuplicateCount(c.prev, c.key, c.limit), DuplicateCountBytewise(c.prev, c.key, c.limit));
  }
  // Every length to the longest key, with the first difference and the
  // first byte that is not fill at every position.
  std::mt19937 rng(99);
  for (int len = 1; len <= kMaxKey; ++len) {
    for (int round = 0; round < 24; ++round) {
      // Every third round uses zero fill and the rest use blanks. Every fourth round leaves b
      // equal to a, and every fifth round cuts b shorter. The limit ranges from -1 to len + 1, so
      // it lands both inside and outside the keys.
      uint8_t fill = round % 3 == 0 ? 0 : ' ';
      std::string a(static_cast<size_t>(len), static_cast<char>(fill));
      int body = static_cast<int>(rng() % static_cast<uint32_t>(len + 1));
      for (int i = 0; i < body; ++i) a[static_cast<size_t>(i)] = static_cast<char>('a' + rng() % 3);
      std::string b = a;
      int diff = static_cast<int>(rng() % static_cast<uint32_t>(len));
      if (round % 4 != 0) b[static_cast<size_t>(diff)] = static_cast<char>(b[static_cast<size_t>(diff)] ^ 0x40);
      if (round % 5 == 0) b.resize(static_cast<size_t>(1 + rng() % static_cast<uint32_t>(len)));
      int limit = static_cast<int>(rng() % static_cast<uint32_t>(len + 3)) - 1;
      SCOPED_TRACE("length " + std::to_string(len) + " round " + std::to_string(round));
      ASSERT_EQ(TrailingCount(a, fill), TrailingCountBytewise(a, fill));
      ASSERT_EQ(TrailingCount(b, fill), TrailingCountBytewise(b, fill));
      ASSERT_EQ(DuplicateCount(a, b, limit), DuplicateCountBytewise(a, b, limit));
      ASSERT_EQ(DuplicateCount(b, a, limit), DuplicateCountBytewise(b, a, limit));
    }
  }
}

}  // namespace
}  // namespace dbs::cdx
