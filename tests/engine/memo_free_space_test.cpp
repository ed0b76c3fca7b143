// Free space of memo files: the stored free lists (header list and page
// list), merging, shrinking at the end of the file, capacity limits, damaged
// lists, and a long random run of memo writes checked against a shadow copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/core/error.h"
#include "engine/memo/free_space.h"
#include "engine/memo/memo_file.h"
#include "engine/memo/memo_format.h"
#include "tests/engine/memo_test_util.h"
#include "tests/support/engine_fixture.h"

namespace dbs::test {
namespace {

using memo::FreeSpace;
using memo::MemoFile;
using memo::MemoRef;

// Fixture that adds two helpers for reading back the free space a memo file has stored.
class MemoFreeSpaceTest : public EngineTest {
 protected:
  // Builds a FreeSpace for the open file's type, version and block size and fills it from the
  // file. A failed read is only a non-fatal expectation, reported with its sub_code, so the caller
  // still gets a FreeSpace to inspect.
  FreeSpace Space(MemoFile& f) {
    FreeSpace fs(nullptr, f.type(), f.version(), f.block_size());
    memo::MemoFault fault = f.ReadFreeSpace(&fs);
    EXPECT_TRUE(fault.ok()) << fault.sub_code;
    return fs;
  }
  // Returns each run as (first block, block count), sorted by first block, so a test can compare
  // runs without depending on the order in which the list stores them.
  static std::vector<std::pair<uint32_t, uint32_t>> Runs(const FreeSpace& fs) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const memo::FreeRun& r : fs.runs()) out.emplace_back(r.first, r.blocks);
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Two 100-byte memos each need blocks 16-17. The second write reuses that place, so no run is
// freed, no directory page is made, and next_free stays at 16 + 2 = 18.
TEST_F(MemoFreeSpaceTest, OnlyMemoReplacedBySameSizeStaysInPlace) {
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("a.fpt"), MemoType::kFpt, 3, 64));
  MemoRef r = PutText(f, {}, std::string(100, 'a'));
  MemoRef r2 = PutText(f, r, std::string(100, 'b'));
  EXPECT_EQ(r2.block, r.block);
  FreeSpace fs = Space(f);
  EXPECT_TRUE(fs.runs().empty());
  EXPECT_EQ(fs.directory_offset(), 0u);
  EXPECT_EQ(fs.next_free(), 18u);
}

// Emptying memo b frees its one block, 17. That first free run makes the file add a directory page
// and a reverse page after the used blocks at 19.
TEST_F(MemoFreeSpaceTest, EmptyingMiddleMemoCreatesPagesAtTheEndByteExact) {
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("p.fpt"), MemoType::kFpt, 3, 64));
  MemoRef a = PutText(f, {}, "one");    // block 16
  MemoRef b = PutText(f, {}, "two");    // block 17
  MemoRef c = PutText(f, {}, "three");  // block 18
  ASSERT_EQ(b.block, 17u);
  PutText(f, b, "");
  f.Close();
  std::string bytes = ReadFileBytes(Path("p.fpt"));
  // Directory page at block 19, reverse page at block 35, 16 blocks each;
  // the file ends with the reverse page.
  ASSERT_EQ(bytes.size(), 35u * 64 + 8 + 1010);
  // The big-endian next free block is 35 + 16 = 51, just past the reverse page.
  EXPECT_EQ(Be32At(bytes, 0), 51u);
  EXPECT_EQ(Le32At(bytes, 528), 19u * 64);
  EXPECT_EQ(Le32At(bytes, 524), 35u * 64);
  // Three memos written plus one emptied gives 4.
  EXPECT_EQ(Le32At(bytes, 532), 4u);  // change counter: one per memo write
  // Both pages use the same header. The directory stores (offset, size) for the run and the
  // reverse page stores the same entry as (size, offset).
  for (uint32_t page : {19u * 64, 35u * 64}) {
    bool reverse = page == 35u * 64;
    SCOPED_TRACE(reverse ? "reverse" : "directory");
    EXPECT_EQ(Be32At(bytes, page), 1000u);
    EXPECT_EQ(Be32At(bytes, page + 4), 1010u);
    EXPECT_EQ(Le16At(bytes, page + 8), 7u);  // 4 * 1 + 3
    EXPECT_EQ(Le32At(bytes, page + 10), reverse ? 64u : 17u * 64);
    EXPECT_EQ(Le32At(bytes, page + 14), reverse ? 17u * 64 : 64u);
    EXPECT_EQ(bytes.substr(page + 18, 1000), std::string(1000, '\xAD'));
  }
  // The free run carries a free-block header.
  EXPECT_EQ(Be32At(bytes, 17 * 64), 1001u);
  EXPECT_EQ(Be32At(bytes, 17 * 64 + 4), 56u);

  // Emptying the neighbours merges their runs into one, but the file keeps
  // its length: the pages lie behind the runs.
  ASSERT_TRUE(f.Open(Path("p.fpt"), MemoType::kFpt, false, false));
  // Block 18 touches the run at 17, so the list keeps one entry of two blocks rather than two
  // entries.
  PutText(f, c, "");
  EXPECT_EQ(Runs(Space(f)), (std::vector<std::pair<uint32_t, uint32_t>>{{17, 2}}));
  PutText(f, a, "");
  FreeSpace fs = Space(f);
  EXPECT_EQ(Runs(fs), (std::vector<std::pair<uint32_t, uint32_t>>{{16, 3}}));
  EXPECT_EQ(fs.next_free(), 51u);
  // Two more memo writes after the first four.
  EXPECT_EQ(fs.change_counter(), 6u);
  f.Close();
  bytes = ReadFileBytes(Path("p.fpt"));
  EXPECT_EQ(bytes.size(), 35u * 64 + 8 + 1010);
  EXPECT_EQ(Be32At(bytes, 16 * 64), 1001u);
  // The merged run's header now covers 3 blocks less its own 8 bytes: 192 - 8 = 184.
  EXPECT_EQ(Be32At(bytes, 16 * 64 + 4), 3u * 64 - 8);
  EXPECT_EQ(Le16At(bytes, 19 * 64 + 8), 7u);
  EXPECT_EQ(Le32At(bytes, 19 * 64 + 10), 16u * 64);
  EXPECT_EQ(Le32At(bytes, 19 * 64 + 14), 3u * 64);
}

// Once the last free run is used up, both pages go and the file is cut back to the used blocks.
TEST_F(MemoFreeSpaceTest, PagesAtTheEndGoWhenTheListEmpties) {
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("e.fpt"), MemoType::kFpt, 3, 64));
  MemoRef a = PutText(f, {}, std::string(100, 'a'));  // blocks 16-17
  MemoRef b = PutText(f, {}, "b");                    // block 18
  PutText(f, a, "");                                  // pages at 19 and 35
  EXPECT_EQ(Space(f).next_free(), 51u);
  // 110 bytes fits in the two-block run at 16, so the run is taken whole and the list is left
  // empty.
  MemoRef n = PutText(f, {}, std::string(110, 'n'));  // takes the free run
  EXPECT_EQ(n.block, 16u);
  FreeSpace fs = Space(f);
  EXPECT_TRUE(fs.runs().empty());
  EXPECT_EQ(fs.directory_offset(), 0u);
  EXPECT_EQ(fs.reverse_offset(), 0u);
  // With the pages at 19-50 gone, next_free drops back to 19, just after memo b, and the file
  // length follows.
  EXPECT_EQ(fs.next_free(), 19u);
  EXPECT_EQ(FileSize(Path("e.fpt")), 19u * 64);
  EXPECT_EQ(GetText(f, b), "b");
  EXPECT_EQ(GetText(f, n), std::string(110, 'n'));
}

// Runs the same merge check for versions 2 and 3, which store their free lists differently.
TEST_F(MemoFreeSpaceTest, TouchingRunsAreOneEntryWhateverTheirOrder) {
  for (int version : {2, 3}) {
    SCOPED_TRACE(version);
    MemoFile f;
    ASSERT_TRUE(f.Create(Path("m.fpt"), MemoType::kFpt, version, 64));
    std::vector<MemoRef> r;
    // Memo i is 64 * i bytes longer than memo i - 1, so each memo takes more blocks than the one
    // before it.
    for (int i = 0; i < 6; ++i) r.push_back(PutText(f, {}, std::string(static_cast<size_t>(60 + 64 * i), 'x')));
    // Free the runs of memos 1 and 3 (1 and 3 blocks... of different sizes),
    // then memo 2 between them: all three become one entry.
    PutText(f, r[1], "");
    PutText(f, r[3], "");
    // Memo 2 still sits between the two freed runs, so they stay separate.
    EXPECT_EQ(Space(f).runs().size(), 2u);
    PutText(f, r[2], "");
    FreeSpace fs = Space(f);
    ASSERT_EQ(fs.runs().size(), 1u);
    EXPECT_EQ(fs.runs()[0].first, r[1].block);
    // The merged run ends where memo 4 begins.
    EXPECT_EQ(fs.runs()[0].blocks, r[4].block - r[1].block);
  }
}

// Version 2 with 32-byte blocks stores the free list in the 512-byte header instead of in pages.
TEST_F(MemoFreeSpaceTest, HeaderListBytesInSixFiles) {
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("s.fpt"), MemoType::kFpt, 2, 32));
  std::vector<MemoRef> r;
  for (int i = 0; i < 5; ++i) r.push_back(PutText(f, {}, std::string(static_cast<size_t>(30 + 32 * i), 'x')));
  PutText(f, r[1], "");  // 3 blocks (94 + 8 bytes)
  PutText(f, r[3], "");  // 5 blocks
  f.Close();
  std::string bytes = ReadFileBytes(Path("s.fpt"));
  EXPECT_EQ(bytes.substr(8, 8), std::string("SIxMemo\0", 8));
  // Entry count, followed by 6-byte entries from offset 20.
  EXPECT_EQ(Le16At(bytes, 18), 2u);
  // Smallest first: blocks (16-bit), first block (32-bit).
  EXPECT_EQ(Le16At(bytes, 20), 3u);
  EXPECT_EQ(Le32At(bytes, 22), r[1].block);
  EXPECT_EQ(Le16At(bytes, 26), 5u);
  EXPECT_EQ(Le32At(bytes, 28), r[3].block);
  // Offsets 32 to 511 are the unused entry slots, and they stay zero.
  EXPECT_EQ(bytes.substr(32, 480), std::string(480, '\0'));
  // No free-block headers in SIx files: the old memo bytes stay.
  EXPECT_EQ(Be32At(bytes, r[1].block * 32), 1u);
}

// Version 1 keeps no free list. A run can only be reused by the rewrite that frees it.
TEST_F(MemoFreeSpaceTest, StandardFptReusesOnlyTheRunFreedInTheSameWrite) {
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("v1.fpt"), MemoType::kFpt, 1, 64));
  // With a 512-byte header and 64-byte blocks, data starts at block 8.
  MemoRef a = PutText(f, {}, std::string(200, 'a'));  // 4 blocks at 8
  MemoRef b = PutText(f, {}, std::string(200, 'b'));  // 4 blocks at 12
  MemoRef c = PutText(f, {}, "c");                    // block 16
  MemoRef a2 = PutText(f, a, std::string(100, 'A'));  // fits the old run
  EXPECT_EQ(a2.block, a.block);
  MemoRef b2 = PutText(f, b, "");  // forgotten: nothing is stored
  EXPECT_EQ(b2.block, 0u);
  MemoRef d = PutText(f, {}, "d");  // does not reuse b's old run
  EXPECT_EQ(d.block, 17u);
  EXPECT_TRUE(Space(f).runs().empty());
  EXPECT_EQ(GetText(f, c), "c");
  EXPECT_EQ(GetText(f, a2), std::string(100, 'A'));
  f.Close();
  std::string bytes = ReadFileBytes(Path("v1.fpt"));
  // Header bytes 16-511 stay zero because no free list is stored there.
  EXPECT_EQ(bytes.substr(16, 496), std::string(496, '\0'));  // no header list
}

TEST_F(MemoFreeSpaceTest, StoredListsKeepTheLargestRunsUpToTheirCapacity) {
  struct Case {
    int version;
    size_t capacity;
  };
  // The number of runs each version's list can hold: 82 for version 2 and 126 for version 3.
  for (Case c : {Case{2, 82}, Case{3, 126}}) {
    SCOPED_TRACE(c.version);
    MemoFile f;
    ASSERT_TRUE(f.Create(Path("cap.fpt"), MemoType::kFpt, c.version, 16));
    // Memos of alternating sizes; freeing every other one gives separate
    // runs of growing size.
    std::vector<MemoRef> r;
    // Ten more runs than the list can hold, so ten must be dropped.
    const size_t n = c.capacity + 10;
    for (size_t i = 0; i < 2 * n; ++i) {
      // Each small 8-byte memo keeps its neighbours apart, so the freed even memos cannot merge
      // with each other.
      size_t len = i % 2 == 0 ? 8 + 16 * (i / 2) : 8;
      r.push_back(PutText(f, {}, std::string(len, 'x')));
    }
    for (size_t i = 0; i < 2 * n; i += 2) PutText(f, r[i], "");
    FreeSpace fs = Space(f);
    ASSERT_EQ(fs.runs().size(), c.capacity);
    // The smallest runs were dropped: the stored ones are the largest.
    uint32_t smallest = fs.runs().front().blocks;
    // The freed runs hold 1, 2, ... n blocks. Keeping the largest `capacity` of them leaves n -
    // capacity + 1 = 11 as the smallest kept run.
    EXPECT_EQ(smallest, 1u + (n - c.capacity));
    // The stored list is in ascending order of size.
    for (size_t i = 1; i < fs.runs().size(); ++i) EXPECT_LE(fs.runs()[i - 1].blocks, fs.runs()[i].blocks);
  }
}

// Each case damages one field of a good file. A write must then fail with exactly one corruption
// error and leave the file byte for byte as it was.
TEST_F(MemoFreeSpaceTest, DamagedListsStopTheWriteWithCorruption) {
  // A FlexFile file with a free list.
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("bad.fpt"), MemoType::kFpt, 3, 64));
  MemoRef a = PutText(f, {}, "a");
  MemoRef b = PutText(f, {}, "b");
  PutText(f, a, "");
  f.Close();
  std::string good = ReadFileBytes(Path("bad.fpt"));
  // The little-endian directory offset at header byte 528.
  uint32_t dir = Le32At(good, 528);
  ASSERT_NE(dir, 0u);

  struct Case {
    const char* what;
    size_t off;
    std::string bytes;
  };
  // The cases are: the page type changed to the free-block mark, a page length far past the file's
  // end, a directory offset inside the 512-byte header, and an offset beyond the used blocks.
  const Case cases[] = {
      {"page of wrong type", dir, Be32Bytes(1001)},
      {"page larger than the file", dir + 4, Be32Bytes(900000)},
      {"directory offset inside the header", 528, Le32Bytes(512)},
      {"directory offset past the used blocks", 528, Le32Bytes(100 * 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = good;
    damaged.replace(c.off, c.bytes.size(), c.bytes);
    WriteFileBytes(Path("bad.fpt"), damaged);
    ASSERT_TRUE(f.Open(Path("bad.fpt"), MemoType::kFpt, false, false));
    // Clears errors left from opening the file, so the count covers only the write.
    errors_.Clear();
    MemoRef out;
    EXPECT_FALSE(f.Write(b, Value::Char("new"), &out));
    ASSERT_EQ(errors_.count(), 1u);
    EXPECT_EQ(errors_.last().gen_code, gen::kCorruption);
    EXPECT_EQ(errors_.last().sub_code, 1012);
    EXPECT_EQ(errors_.last().file_name, Path("bad.fpt"));
    // The old memo must still read back after the failed write.
    EXPECT_EQ(GetText(f, b), "b");
    f.Close();
    EXPECT_EQ(ReadFileBytes(Path("bad.fpt")), damaged);  // nothing changed
  }

  // SIx header list with more entries than slots.
  ASSERT_TRUE(f.Create(Path("six.fpt"), MemoType::kFpt, 2, 64));
  MemoRef s = PutText(f, {}, "s");
  f.Close();
  // Header byte 18 holds the entry count. Setting it to 83 is one more than the 82 slots that
  // version 2 holds in the capacity test.
  PatchFile(Path("six.fpt"), 18, std::string("\x53\x00", 2));  // 83
  ASSERT_TRUE(f.Open(Path("six.fpt"), MemoType::kFpt, false, false));
  errors_.Clear();
  MemoRef out;
  EXPECT_FALSE(f.Write(s, Value::Char("t"), &out));
  EXPECT_TRUE(errors_.Saw(gen::kCorruption, 1012));

  // A header shorter than 512 bytes cannot be read for the write.
  f.Close();
  // The file is opened first and cut to 100 bytes afterwards. So the open succeeds, and the short
  // header is only found when the write reads it.
  ASSERT_TRUE(f.Create(Path("short.smt"), MemoType::kSmt, 2, 32));
  f.Close();
  ASSERT_TRUE(f.Open(Path("short.smt"), MemoType::kSmt, false, false));
  WriteFileBytes(Path("short.smt"), ReadFileBytes(Path("short.smt")).substr(0, 100));
  errors_.Clear();
  EXPECT_FALSE(f.Write({}, Value::Char("t"), &out));
  EXPECT_TRUE(errors_.Saw(gen::kRead, 1010));
}

// Writing through references that point into the header, past the file's end, or at an already
// freed block must store a fresh memo and must not free or overwrite what those references point
// at.
TEST_F(MemoFreeSpaceTest, CorruptReferencesAreNeverFreed) {
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("c.fpt"), MemoType::kFpt, 3, 64));
  MemoRef a = PutText(f, {}, "alpha");
  MemoRef b = PutText(f, {}, "beta");
  MemoRef stale = a;
  MemoRef a2 = PutText(f, a, std::string(300, 'A'));  // a's block is free now
  // Block 1 lies inside the header, 5000 is past the end, and stale points at a's old block, which
  // is now free.
  std::vector<MemoRef> bogus = {MemoRef{1, 0, 0}, MemoRef{5000, 0, 0}, stale};
  for (const MemoRef& r : bogus) {
    MemoRef out;
    ASSERT_TRUE(f.Write(r, Value::Char("x"), &out));
    // Empties each new memo again, so its own run does enter the free list.
    PutText(f, out, "");
  }
  // The header, live memos and the free list are intact.
  EXPECT_EQ(GetText(f, b), "beta");
  EXPECT_EQ(GetText(f, a2), std::string(300, 'A'));
  FreeSpace fs = Space(f);
  for (const memo::FreeRun& r : fs.runs()) {
    // No run may start inside the header, which ends at block 16.
    EXPECT_GE(r.first, 16u);
    EXPECT_FALSE(r.first <= b.block && b.block < r.first + r.blocks);
  }
  f.Close();
  MemoFile g;
  ASSERT_TRUE(g.Open(Path("c.fpt"), MemoType::kFpt, false, false));
  // A reopen that still reads version 3 shows the header was not overwritten.
  EXPECT_EQ(g.version(), 3);
}

// ---------------------------------------------------------------- random run

struct Layout {
  MemoType type;
  int version;
  uint32_t bs;
};

// Fixture for the random run, with one instance per Layout.
class MemoRandomTest : public MemoFreeSpaceTest, public testing::WithParamInterface<Layout> {};

// Checks every invariant of the file against the shadow copy.
void CheckFile(MemoFile& f, const std::map<int, std::pair<MemoRef, std::string>>& shadow, const FreeSpace& fs) {
  uint32_t bs = f.block_size();
  uint32_t first_data = memo::FirstDataBlock(f.type(), f.version(), bs);
  // Every memo reads back.
  std::vector<std::pair<uint32_t, uint32_t>> used;  // [first, end) block ranges
  for (const auto& [slot, entry] : shadow) {
    const auto& [ref, text] = entry;
    // Block 0 means nothing is stored, which is only valid for an empty text.
    if (ref.block == 0) {
      ASSERT_TRUE(text.empty()) << "slot " << slot;
      continue;
    }
    ASSERT_EQ(GetText(f, ref), text) << "slot " << slot;
    ASSERT_GE(ref.block, first_data);
    auto blocks = static_cast<uint32_t>(memo::BlocksFor(f.type(), bs, text.size()));
    used.emplace_back(ref.block, ref.block + blocks);
  }
  // Directory and reverse pages take blocks just as memos do, so they join the used ranges.
  if (fs.kind() == FreeSpace::Kind::kPageList && fs.directory_offset() != 0) {
    uint32_t pb = fs.PageBlocks();
    used.emplace_back(fs.directory_offset() / bs, fs.directory_offset() / bs + pb);
    if (fs.reverse_offset()) used.emplace_back(fs.reverse_offset() / bs, fs.reverse_offset() / bs + pb);
  }
  std::sort(used.begin(), used.end());
  // No two live memos (or pages) share a block.
  for (size_t i = 1; i < used.size(); ++i) ASSERT_LE(used[i - 1].second, used[i].first) << "blocks shared";
  // All used blocks lie below next_free.
  if (!used.empty()) { ASSERT_LE(used.back().second, fs.next_free()); }
  // Free runs overlap neither live memos nor each other.
  std::vector<std::pair<uint32_t, uint32_t>> free_runs;
  for (const memo::FreeRun& r : fs.runs()) {
    ASSERT_GT(r.blocks, 0u);
    free_runs.emplace_back(r.first, r.first + r.blocks);
    ASSERT_LE(r.first + r.blocks, fs.next_free());
    // Uses half-open ranges, so a run that ends where a memo begins does not count as overlapping
    // it.
    for (const auto& u : used) ASSERT_FALSE(r.first < u.second && u.first < r.first + r.blocks) << "free run over a memo";
  }
  std::sort(free_runs.begin(), free_runs.end());
  for (size_t i = 1; i < free_runs.size(); ++i) {
    // Strictly less: a run ending exactly where the next begins should have been merged into one
    // entry.
    ASSERT_LT(free_runs[i - 1].second, free_runs[i].first) << "touching or overlapping free runs";
  }
}

TEST_P(MemoRandomTest, LongRandomSequenceAgainstShadowCopy) {
  const Layout layout = GetParam();
  MemoFile f;
  ASSERT_TRUE(f.Create(Path("r.mem"), layout.type, layout.version, layout.bs));
  // The seed depends only on the layout, so a failing run repeats exactly.
  std::mt19937 rng(20240611u + static_cast<uint32_t>(layout.version) * 7u + layout.bs);
  std::map<int, std::pair<MemoRef, std::string>> shadow;
  // All 40 slots start as empty memos with no block.
  for (int slot = 0; slot < 40; ++slot) shadow[slot] = {MemoRef{}, std::string()};
  const uint32_t bs = f.block_size();
  size_t most_runs = 0;  // the run must exercise the free list
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    int slot = static_cast<int>(rng() % 40);
    size_t len = 0;
    switch (rng() % 5) {
      case 0: len = 0; break;
      // One-block texts leave room for the 8-byte header. When bs is 8 or less, the modulus of 1
      // gives length 0 instead of dividing by zero.
      case 1: len = rng() % (bs > 8 ? bs - 8 : 1); break;   // one block
      case 2: len = rng() % (4 * bs); break;                // a few blocks
      case 3: len = rng() % (40 * bs); break;               // many blocks
      default: len = rng() % 300; break;
    }
    std::string text(len, '\0');
    for (char& ch : text) ch = static_cast<char>('A' + rng() % 26);
    if (layout.type == MemoType::kDbt) std::replace(text.begin(), text.end(), '\x1A', 'z');

    // A snapshot taken before the write, so the result can be judged against the runs that were
    // free beforehand.
    FreeSpace before = Space(f);
    auto& [ref, old_text] = shadow[slot];
    uint64_t need = memo::BlocksFor(layout.type, bs, len);
    bool fits = false;
    // True when any single free run could hold the new text.
    for (const memo::FreeRun& r : before.runs()) fits = fits || r.blocks >= need;

    MemoRef out;
    ASSERT_TRUE(f.Write(ref, Value::Char(text), &out));
    ref = out;
    old_text = text;
    FreeSpace after = Space(f);
    most_runs = std::max(most_runs, after.runs().size());
    // A non-empty text that fits a free run must be put there and must not extend the file.
    if (len > 0 && fits) { ASSERT_LE(after.next_free(), before.next_free()) << "grew although a run fitted"; }
    // The DBT layout never reuses space, so next_free never goes down.
    if (layout.type == MemoType::kDbt) { ASSERT_GE(after.next_free(), before.next_free()); }
    CheckFile(f, shadow, after);
    // An ASSERT inside CheckFile only leaves that helper, so the test has to stop here itself.
    if (HasFatalFailure()) return;
  }
  // DBT and version 1 files never keep runs. Every other layout must have held at least five runs
  // at some point, so the list really was exercised.
  if (layout.type == MemoType::kDbt || layout.version == 1) {
    EXPECT_EQ(most_runs, 0u);
  } else {
    EXPECT_GE(most_runs, 5u);
  }
  // Reopen and read everything once more.
  f.Close();
  // Checks again after reopening, so the state has to come from the stored bytes and not from what
  // the open object remembers.
  ASSERT_TRUE(f.Open(Path("r.mem"), layout.type, false, false));
  CheckFile(f, shadow, Space(f));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MemoRandomTest,
                         testing::Values(Layout{MemoType::kFpt, 3, 64}, Layout{MemoType::kFpt, 3, 32},
                                         Layout{MemoType::kFpt, 3, 512}, Layout{MemoType::kFpt, 2, 64},
                                         Layout{MemoType::kFpt, 1, 64}, Layout{MemoType::kSmt, 2, 32},
                                         Layout{MemoType::kDbt, 1, 512}, Layout{MemoType::kFpt, 4, 16}),
                         [](const testing::TestParamInfo<Layout>& i) {
                           // Builds test names such as FptV3B64.
                           const char* name = i.param.type == MemoType::kFpt ? "Fpt" : i.param.type == MemoType::kDbt ? "Dbt" : "Smt";
                           return std::string(name) + "V" + std::to_string(i.param.version) + "B" + std::to_string(i.param.bs);
                         });

}  // namespace
}  // namespace dbs::test
