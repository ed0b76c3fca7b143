// Damaged and inconsistent files that once made the engine hang or run away:
// each case here was found by the fuzz targets in fuzz/ and is kept as a
// regression test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cdx/cdx_format.h"
#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_file.h"
#include "engine/workarea/api.h"
#include "tests/support/dbf_bytes.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {
namespace {

class DamagedInputTest : public EngineTest {};

// ---------------------------------------------------------------- CDX walks

// A tag whose entry for a record no longer matches the record's key (the
// table was changed by a program that did not keep the index, or the index
// is damaged) must still be walked once through in both directions: every
// step moves on from the entry the previous one reached. Stepping from where
// the record's key would stand instead found the same entry again and again.
TEST_F(DamagedInputTest, WalkEndsWhenAnEntryNoLongerMatchesItsRecord) {
  struct Case {
    const char* changed_to;  // new NAME of record 2, written behind the index's back
  };
  // "AA" sorts before record 2's entry "B": a forward step came back to it;
  // "BB" sorts after it: a backward step came back to it.
  for (Case c : {Case{"AA"}, Case{"BB"}}) {
    SCOPED_TRACE(c.changed_to);
    std::string table = Path(std::string("W") + c.changed_to + ".DBF");
    ASSERT_TRUE(DBCREATE(table, std::vector<FieldSpec>{{"NAME", "C", 4, 0}}, "DBFCDX", false));
    for (const char* name : {"A", "B", "C"}) {
      ASSERT_TRUE(DBAPPEND());
      FIELDPUT(1, Value::Char(name));
    }
    ASSERT_TRUE(ORDCREATE("", "NAME", "NAME"));
    DBCLOSEAREA();

    // Record 2's field bytes, changed in the file alone.
    std::string bytes = ReadFileBytes(table);
    size_t at = HeaderLength(bytes) + HeaderRecordLength(bytes) * 1u + 1u;
    bytes.replace(at, 4, std::string(c.changed_to) + std::string(4 - std::string(c.changed_to).size(), ' '));
    WriteFileBytes(table, bytes);

    ASSERT_TRUE(DBUSEAREA(true, "DBFCDX", table, "W", false, true));
    ORDSETFOCUS(OrderRef::Name("NAME"));
    std::vector<uint32_t> forward, backward;
    for (DBGOTOP(); !DBEOF() && forward.size() < 10; DBSKIP(1)) forward.push_back(RECNO());
    for (DBGOBOTTOM(); !DBBOF() && backward.size() < 10; DBSKIP(-1)) backward.push_back(RECNO());
    EXPECT_EQ(forward, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(backward, (std::vector<uint32_t>{3, 2, 1}));
    DBCLOSEAREA();
  }
}

// A leaf read from a file whose entries have fewer duplicate and trailing
// bits than the key length needs (4 bits each for 16-byte keys) must be
// written back with counts its bits can hold: a blank key's 16 trailing
// blanks used to be stored as 0 and the page no longer decoded.
TEST_F(DamagedInputTest, LeafWithNarrowCountBitsEncodesWhatItDecoded) {
  cdx::Page page;
  page.attr = cdx::kAttrLeaf | cdx::kAttrRoot;
  page.widths = {16, 4, 4, 3};
  const std::string blank(16, ' ');
  const std::string same = "ABCDEFGHIJKLMNOP";
  page.entries = {{blank, 1, 0}, {same, 2, 0}, {same, 3, 0}, {"ABC" + std::string(13, ' '), 4, 0}};
  uint8_t bytes[cdx::kPageSize];
  std::string why;
  ASSERT_TRUE(cdx::EncodeLeaf(page, 16, ' ', bytes, &why)) << why;
  cdx::Page back;
  ASSERT_TRUE(cdx::DecodeLeaf(bytes, 0, 16, ' ', &back, &why)) << why;
  ASSERT_EQ(back.entries.size(), page.entries.size());
  for (size_t i = 0; i < page.entries.size(); ++i) {
    EXPECT_EQ(back.entries[i].key, page.entries[i].key) << i;
    EXPECT_EQ(back.entries[i].recno, page.entries[i].recno) << i;
  }
  // The pool count agrees with what the encoder stored.
  EXPECT_EQ(cdx::kLeafPool - cdx::LeafPoolBytes(page.entries, page.widths, ' '), cdx::Get16(bytes + 12));
}

// ---------------------------------------------------------------- memo files

// A next free block far beyond the end of the file (a damaged header) must
// not send the next memo terabytes into the file: nothing lives past the
// end, so the new memo goes right after it.
TEST_F(DamagedInputTest, NextFreeBlockBeyondTheFileEndIsNotTrusted) {
  struct Case {
    const char* name;
    MemoType type;
    int version;
    uint32_t block_size;
  };
  for (const Case& c : {Case{"D.DBT", MemoType::kDbt, 1, 512}, Case{"F.FPT", MemoType::kFpt, 3, 64},
                        Case{"S.FPT", MemoType::kFpt, 2, 32}, Case{"M.SMT", MemoType::kSmt, 2, 32}}) {
    SCOPED_TRACE(c.name);
    std::string path = Path(c.name);
    memo::MemoRef first;
    {
      memo::MemoFile f;
      ASSERT_TRUE(f.Create(path, c.type, c.version, c.block_size));
      ASSERT_TRUE(f.Write({}, Value::Char(std::string(100, 'a'), true), &first));
      f.Close();
    }
    std::string bytes = ReadFileBytes(path);
    const uint64_t size = bytes.size();
    uint8_t* head = reinterpret_cast<uint8_t*>(bytes.data());
    if (c.type == MemoType::kFpt) {
      memo::PutBe32(head, 0xFFFFFF00u);
    } else {
      memo::PutLe32(head, 0xFFFFFF00u);
    }
    WriteFileBytes(path, bytes);

    memo::MemoFile f;
    ASSERT_TRUE(f.Open(path, c.type, false, false));
    memo::MemoRef second;
    ASSERT_TRUE(f.Write({}, Value::Char(std::string(50, 'b'), true), &second));
    EXPECT_EQ(second.block, (size + c.block_size - 1) / c.block_size);
    EXPECT_LT(FileSize(path), size + 2 * c.block_size + 64);
    Value v;
    ASSERT_TRUE(f.Read(second, false, &v));
    EXPECT_EQ(v.str(), std::string(50, 'b'));
    ASSERT_TRUE(f.Read(first, false, &v));
    EXPECT_EQ(v.str(), std::string(100, 'a'));
    f.Close();
  }
  EXPECT_EQ(errors_.count(), 0u);
}

// A stored free run beyond the used space is left out when the list is read;
// it must leave the stored list as well. Kept in the free-list page, it
// counted as free as soon as a later memo grew over it, and the next memo
// was written into the live one.
TEST_F(DamagedInputTest, FreeRunBeyondTheUsedSpaceNeverComesBack) {
  const std::string path = Path("P.FPT");
  const uint32_t bs = 64;
  {
    memo::MemoFile f;
    ASSERT_TRUE(f.Create(path, MemoType::kFpt, 3, bs));  // free list in pages
    memo::MemoRef a, b, c, none;
    ASSERT_TRUE(f.Write({}, Value::Char("a", true), &a));
    ASSERT_TRUE(f.Write({}, Value::Char("b", true), &b));
    ASSERT_TRUE(f.Write({}, Value::Char("c", true), &c));
    ASSERT_TRUE(f.Write(b, Value::Char("", true), &none));  // a one-block run and the list pages
    f.Close();
  }
  // One more entry in the directory page: two blocks, three blocks past the
  // next free block.
  std::string bytes = ReadFileBytes(path);
  uint8_t* file = reinterpret_cast<uint8_t*>(bytes.data());
  const uint32_t next_free = memo::GetBe32(file);
  const uint32_t dir = memo::GetLe32(file + 528);
  ASSERT_NE(dir, 0u);
  uint8_t* page = file + dir + 8;
  const uint16_t n = static_cast<uint16_t>((memo::GetLe16(page) - 3) / 4);
  memo::PutLe32(page + 2 + 8 * n, (next_free + 3) * bs);
  memo::PutLe32(page + 2 + 8 * n + 4, 2 * bs);
  memo::PutLe16(page, static_cast<uint16_t>(4 * (n + 1) + 3));
  WriteFileBytes(path, bytes);

  memo::MemoFile f;
  ASSERT_TRUE(f.Open(path, MemoType::kFpt, false, false));
  const std::string big(1000, 'D');  // sixteen blocks at the end, over the stale run
  memo::MemoRef d, e;
  ASSERT_TRUE(f.Write({}, Value::Char(big, true), &d));
  ASSERT_TRUE(f.Write({}, Value::Char(std::string(100, 'e'), true), &e));  // needs two blocks
  EXPECT_TRUE(e.block + 2 <= d.block || e.block >= d.block + 16) << "memo at " << e.block << " inside " << d.block;
  Value v;
  ASSERT_TRUE(f.Read(d, false, &v));
  EXPECT_TRUE(v.str() == big) << "the big memo was overwritten";
  f.Close();
}

// Free-list pages that seem to end the file only by their block count (the
// reverse page does not start on a block boundary) must stay when the list
// empties: dropping them cut the file at the first page and with it the memo
// just written behind them.
TEST_F(DamagedInputTest, MisplacedFreeListPagesDoNotCutOffMemos) {
  const uint32_t bs = 320;
  std::vector<uint8_t> file = memo::BuildHeader(MemoType::kFpt, 3, bs);
  file.resize(14 * bs, 0);
  memo::PutBe32(file.data(), 14);           // next free block
  memo::PutLe32(file.data() + 524, 3264);  // reverse page, not on a block boundary
  memo::PutLe32(file.data() + 528, 2240);  // directory page, block 7
  for (uint32_t off : {2240u, 3264u}) {
    memo::PutBe32(file.data() + off, memo::blk::kFreePage);
    memo::PutBe32(file.data() + off + 4, 1010);
    memo::PutLe16(file.data() + off + 8, 3);  // no entries
  }
  WriteFileBytes(Path("G.FPT"), std::string(file.begin(), file.end()));

  memo::MemoFile f;
  ASSERT_TRUE(f.Open(Path("G.FPT"), MemoType::kFpt, false, false));
  const std::string text(291, 'q');
  memo::MemoRef r;
  ASSERT_TRUE(f.Write({}, Value::Char(text, true), &r));
  EXPECT_GE(FileSize(Path("G.FPT")), uint64_t{r.block} * bs + 8 + text.size());
  Value v;
  ASSERT_TRUE(f.Read(r, false, &v));
  EXPECT_EQ(v.str(), text);
  f.Close();
  EXPECT_EQ(errors_.count(), 0u);
}

}  // namespace
}  // namespace dbs::test
