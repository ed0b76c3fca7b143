// Key maintenance on the tree itself: single adds and deletes, leaf and
// branch balancing, root split, free pages, and long random sequences
// checked against a model and the structural check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "engine/cdx/cdx_maint.h"
#include "engine/cdx/cdx_tree.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/expr/expr.h"
#include "tests/engine/cdx_test_util.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::cdx {
namespace {

using namespace dbs::cdx::testing;

// A tag in a bag of its own with a model of the entries it must hold.
class TreeFixture {
 public:
  TreeFixture(const std::string& path, int key_length, bool unique, const std::vector<KeyRec>& initial = {},
              uint32_t n = 0, bool shared = false, char type = 'C')
      : path_(path), type_(type) {
    bag_ = NewBag(path_);
    tag_ = &AddTag(*bag_, "K", key_length, type, initial, n, unique);
    for (const KeyRec& k : initial) Model(k.key, k.recno, true);
    if (shared) {
      bag_->Close();
      bag_ = OpenBag(path_, true, Resolver());
      tag_ = bag_->tags()[0].get();
    }
  }
  Bag& bag() { return *bag_; }
  void Reopen(bool shared) {
    bag_->Close();
    bag_ = OpenBag(path_, shared, Resolver());
    ASSERT_NE(bag_, nullptr);
    tag_ = bag_->tags()[0].get();
  }
  std::vector<uint32_t> TreePages() {
    bag_->LockRead();
    std::vector<uint32_t> v = bag_->TreePages(*tag_);
    bag_->UnlockRead();
    return v;
  }
  Tag& tag() { return *tag_; }
  const std::string& path() const { return path_; }

  bool Add(const std::string& key, uint32_t recno) {
    bag_->LockWrite();
    bool added = TreeEditor(*bag_, *tag_).Add(key, recno);
    bag_->UnlockWrite();
    if (added) Model(key, recno, true);
    return added;
  }
  bool Delete(const std::string& key, uint32_t recno) {
    bag_->LockWrite();
    bool removed = TreeEditor(*bag_, *tag_).Delete(key, recno);
    bag_->UnlockWrite();
    if (removed) Model(key, recno, false);
    return removed;
  }
  // Entries in tree order.
  std::vector<KeyRec> Walk() {
    std::vector<KeyRec> out;
    bag_->LockRead();
    Tree t(*bag_, *tag_);
    for (bool ok = t.First(); ok; ok = t.Next()) out.push_back({t.Current().key, t.Current().recno});
    bag_->UnlockRead();
    return out;
  }
  // Replaces the tag's (empty) root leaf in the file by one holding `keys`
  // in the looser form, as an older writer left it, and opens the bag again.
  void WriteLooseRoot(const std::vector<KeyRec>& keys) {
    Page p;
    p.offset = tag_->root;
    p.attr = kAttrLeaf | kAttrRoot;
    uint32_t max_rec = 0;
    for (const KeyRec& k : keys) {
      p.entries.push_back({k.key, k.recno, 0});
      max_rec = std::max(max_rec, k.recno);
    }
    p.widths = WidthsFor(tag_->key_length, max_rec);
    uint8_t buf[kPageSize];
    std::string why;
    ASSERT_TRUE(EncodeLeaf(p, tag_->key_length, tag_->fill, buf, &why, LeafForm::kLoose)) << why;
    ASSERT_TRUE(bag_->file()->WriteAll(p.offset, buf, kPageSize).ok());
    Reopen(false);
    for (const KeyRec& k : keys) Model(k.key, k.recno, true);
  }
  // The structural check, every leaf read by a reader that keeps no fill
  // bytes, and the comparison with the model.
  void Check(const std::string& where) {
    SCOPED_TRACE(where);
    auto f = VerifyBag(*bag_, nullptr);
    ASSERT_TRUE(f.empty()) << Findings(f);
    f = test::PredecessorReaderFindings(*bag_);
    ASSERT_TRUE(f.empty()) << Findings(f);
    std::vector<KeyRec> got = Walk();
    ASSERT_EQ(got.size(), model_.size());
    size_t i = 0;
    for (const auto& [k, r] : model_) {
      ASSERT_EQ(got[i].key, k) << "entry " << i;
      ASSERT_EQ(got[i].recno, r) << "entry " << i;
      ++i;
    }
  }
  // Pages of the tree, level by level, root first.
  std::vector<std::vector<Page>> Levels() {
    std::vector<std::vector<Page>> out;
    bag_->LockRead();
    std::vector<uint32_t> level{tag_->root};
    while (!level.empty()) {
      std::vector<Page> pages;
      std::vector<uint32_t> next;
      for (uint32_t off : level) {
        pages.push_back(bag_->GetPage(*tag_, off));
        if (!pages.back().IsLeaf())
          for (const Entry& e : pages.back().entries) next.push_back(e.child);
      }
      out.push_back(std::move(pages));
      level = std::move(next);
    }
    bag_->UnlockRead();
    return out;
  }
  // The free list as the file holds it.
  std::vector<uint32_t> FreeList() {
    std::vector<uint32_t> out;
    uint8_t b[4];
    EXPECT_TRUE(bag_->file()->ReadExact(4, b, 4).ok());
    uint32_t off = Get32(b);
    while (off != 0 && off != kNoPage && out.size() < 100000) {
      out.push_back(off);
      EXPECT_TRUE(bag_->file()->ReadExact(off, b, 4).ok());
      off = Get32(b);
    }
    return out;
  }
  // Every page of the file is a header page, a page of a tree or a free
  // page, exactly once.
  void CheckEveryPageAccountedFor() {
    std::map<uint32_t, int> seen;
    for (uint32_t off : {0u, 512u, tag_->header_offset, tag_->header_offset + 512}) ++seen[off];
    bag_->LockRead();
    for (uint32_t off : bag_->TreePages(bag_->directory())) ++seen[off];
    for (uint32_t off : bag_->TreePages(*tag_)) ++seen[off];
    bag_->UnlockRead();
    for (uint32_t off : FreeList()) ++seen[off];
    for (uint64_t off = 0; off < FileSize(); off += kPageSize)
      EXPECT_EQ(seen[static_cast<uint32_t>(off)], 1) << "page " << off;
  }
  uint32_t VersionOnDisk() {
    uint8_t b[4];
    EXPECT_TRUE(bag_->file()->ReadExact(8, b, 4).ok());
    return Get32Be(b);
  }
  uint64_t FileSize() {
    uint64_t s = 0;
    EXPECT_TRUE(bag_->file()->Size(&s).ok());
    return s;
  }
  size_t ModelSize() const { return model_.size(); }
  const std::set<std::pair<std::string, uint32_t>>& model() const { return model_; }

 private:
  // The tag's key type (and with it its fill byte) on opening, as a key
  // expression would give it.
  TagResolver Resolver() const {
    return [type = type_](Tag& tag, std::string*) {
      tag.key_type = type;
      return true;
    };
  }
  void Model(const std::string& key, uint32_t recno, bool add) {
    if (add) {
      model_.insert({key, recno});
    } else {
      model_.erase({key, recno});
    }
  }

  std::string path_;
  char type_;
  std::unique_ptr<Bag> bag_;
  Tag* tag_ = nullptr;
  std::set<std::pair<std::string, uint32_t>> model_;
};

std::string NumKey(int i, int len, char tail = 'x') {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", i);
  std::string k(buf);
  k.resize(static_cast<size_t>(len), tail);
  return k;
}

TEST(CdxMaintTree, LeafWhoseOnlyKeyGoesLeavesTheTreeAndIsFreed) {
  // A leaf in the middle and the last leaf of the level.
  for (size_t position : {size_t{4}, size_t{9}}) {
  SCOPED_TRACE(position);
  TempDir dir;
  FatalCatcher fc;
  // 200-byte keys: two per leaf, ten leaves, branch pages of two entries.
  std::vector<KeyRec> keys;
  for (int i = 1; i <= 20; ++i) keys.push_back({NumKey(i, 200), static_cast<uint32_t>(i)});
  TreeFixture t(dir.File("T.cdx"), 200, false, keys, 20);
  auto before = t.Levels();
  ASSERT_EQ(before.back().size(), 10u);
  const Page victim = before.back()[position];
  ASSERT_EQ(victim.entries.size(), 2u);
  // One key goes: the leaf keeps the other (its window could not save a page).
  ASSERT_TRUE(t.Delete(victim.entries[0].key, victim.entries[0].recno));
  t.Check("after the first delete");
  auto mid = t.Levels();
  ASSERT_EQ(mid.back().size(), 10u);
  EXPECT_EQ(mid.back()[position].offset, victim.offset);
  EXPECT_EQ(mid.back()[position].entries.size(), 1u);
  // The last key goes: a leaf leaves the tree (re-packing fills the
  // window from the left, so the page that empties may be its neighbour),
  // the level stays linked, and the page becomes a free page.
  ASSERT_TRUE(t.Delete(victim.entries[1].key, victim.entries[1].recno));
  t.Check("after the second delete");
  auto after = t.Levels();
  ASSERT_EQ(after.back().size(), 9u);
  std::set<uint32_t> now;
  for (const Page& p : after.back()) now.insert(p.offset);
  std::vector<uint32_t> gone;
  for (const Page& p : mid.back())
    if (!now.count(p.offset)) gone.push_back(p.offset);
  ASSERT_EQ(gone.size(), 1u);
  auto fl = t.FreeList();
  EXPECT_NE(std::find(fl.begin(), fl.end(), gone[0]), fl.end());
  std::vector<uint8_t> page(kPageSize);
  ASSERT_TRUE(t.bag().file()->ReadExact(gone[0], page.data(), kPageSize).ok());
  EXPECT_TRUE(std::all_of(page.begin() + 4, page.end(), [](uint8_t b) { return b == 0; }));
  // The last leaf has no right neighbour to take keys from: it goes itself.
  if (position == 9) {
    EXPECT_EQ(gone[0], victim.offset);
  }
  t.CheckEveryPageAccountedFor();
  }
}

TEST(CdxMaintTree, FullRootLeafBecomesABranchWithTwoLeavesAtTheSameOffset) {
  TempDir dir;
  FatalCatcher fc;
  TreeFixture t(dir.File("T.cdx"), 10, false);
  const uint32_t root = t.tag().root;
  const uint32_t header = t.tag().header_offset;
  int i = 0;
  for (;; ++i) {
    auto levels = t.Levels();
    ASSERT_EQ(levels.size(), 1u);
    const Page& r = levels[0][0];
    // Stop when the next key (13 bytes: entry and stored key) no longer fits.
    if (LeafFree(r, ' ') < 3 + 10) break;
    ASSERT_TRUE(t.Add(NumKey(i, 10, 'a' + static_cast<char>(i % 26)), static_cast<uint32_t>(i + 1)));
  }
  ASSERT_GT(i, 20);
  ASSERT_TRUE(t.Add("zzzz" + std::string(6, 'z'), static_cast<uint32_t>(i + 1)));
  t.Check("after the split");
  auto levels = t.Levels();
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0][0].offset, root);
  EXPECT_EQ(levels[0][0].attr, kAttrRoot);
  ASSERT_EQ(levels[1].size(), 2u);
  EXPECT_EQ(levels[1][0].attr, kAttrLeaf);
  EXPECT_EQ(levels[1][1].attr, kAttrLeaf);
  EXPECT_EQ(levels[1][0].right, levels[1][1].offset);
  EXPECT_EQ(levels[1][1].left, levels[1][0].offset);
  EXPECT_EQ(t.tag().root, root);
  // The tag header in the file still names the same root.
  uint8_t h[4];
  ASSERT_TRUE(t.bag().file()->ReadExact(header, h, 4).ok());
  EXPECT_EQ(Get32(h), root);
}

// Pairs of keys where the second takes over the first one's fill bytes in
// the looser form: 40 pairs need 360 pool bytes so, 1040 in the strict form.
std::vector<KeyRec> FillSharingPairs() {
  std::vector<KeyRec> keys;
  for (int i = 0; i < 40; ++i) {
    std::string p = {static_cast<char>('A' + i / 8), static_cast<char>('a' + i % 8)};
    keys.push_back({Pad(p, 20), static_cast<uint32_t>(2 * i + 1)});
    keys.push_back({Pad(p, 19) + "Z", static_cast<uint32_t>(2 * i + 2)});
  }
  return keys;
}

// A leaf an older writer left in the looser form is re-packed in the strict
// one as soon as its keys change, and split when that no longer fits.
TEST(CdxMaintTree, LeafInTheLooserFormIsWrittenStrictWhenItsKeysChange) {
  struct Case {
    const char* name;
    std::vector<KeyRec> keys;
    bool add;
    KeyRec change;
  } cases[] = {
      {"delete from fill-sharing pairs", FillSharingPairs(), false, {Pad("Aa", 19) + "Z", 2}},
      {"add to fill-sharing pairs", FillSharingPairs(), true, {Pad("Ab", 20), 100}},
      // C takes over 99 bytes of B, mostly B's fill, in the looser form;
      // without B it shares nothing with A and stores all 100 bytes.
      {"delete the key whose fill the next one shares",
       [] {
         std::vector<KeyRec> k = {{"P" + std::string(99, 'x'), 1},
                                  {"Q" + std::string(99, ' '), 2},
                                  {"Q" + std::string(98, ' ') + "c", 3}};
         for (uint32_t r = 4; r < 90; ++r) {
           char buf[8];
           std::snprintf(buf, sizeof buf, "R%04u", r);
           k.push_back({Pad(buf, 100), r});
         }
         return k;
       }(),
       false,
       {"Q" + std::string(99, ' '), 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FatalCatcher fc;
    const int len = static_cast<int>(c.keys[0].key.size());
    TreeFixture t(dir.File("T.cdx"), len, false);
    t.WriteLooseRoot(c.keys);
    {
      auto levels = t.Levels();
      ASSERT_EQ(levels.size(), 1u);
      ASSERT_GT(LeafPoolBytes(levels[0][0].entries, levels[0][0].widths, ' '), kLeafPool);
    }
    ASSERT_TRUE(c.add ? t.Add(c.change.key, c.change.recno) : t.Delete(c.change.key, c.change.recno));
    t.Check("after the change");
    EXPECT_EQ(t.Levels().size(), 2u) << "the leaf no longer fitted and was split";
    t.CheckEveryPageAccountedFor();
  }
}

// A leaf in the looser form whose keys stay (only a neighbour link of it
// changes while keys move next door) goes back in that form: its keys need
// more than the pool in the strict one.
TEST(CdxMaintTree, LeafInTheLooserFormWhoseKeysStayIsWrittenBackUnchanged) {
  TempDir dir;
  FatalCatcher fc;
  TreeFixture t(dir.File("T.cdx"), 20, false);
  t.WriteLooseRoot(FillSharingPairs());
  const uint32_t root = t.tag().root;
  std::vector<uint8_t> before(kPageSize), after(kPageSize);
  ASSERT_TRUE(t.bag().file()->ReadExact(root, before.data(), kPageSize).ok());
  t.bag().LockWrite();
  t.bag().GetPage(t.tag(), root);
  t.bag().MarkChanged(t.tag(), root);
  t.bag().UnlockWrite();
  ASSERT_TRUE(t.bag().file()->ReadExact(root, after.data(), kPageSize).ok());
  EXPECT_EQ(before, after);
  auto f = VerifyBag(t.bag(), nullptr);
  EXPECT_TRUE(f.empty()) << Findings(f);
  EXPECT_EQ(t.Walk().size(), 80u);
}

TEST(CdxMaintTree, UniqueTagKeepsOneEntryPerValue) {
  TempDir dir;
  FatalCatcher fc;
  TreeFixture t(dir.File("T.cdx"), 10, true);
  EXPECT_TRUE(t.Add(Pad("abc", 10), 7));
  EXPECT_FALSE(t.Add(Pad("abc", 10), 3));  // an equal key exists, whatever its record
  EXPECT_FALSE(t.Add(Pad("abc", 10), 7));
  EXPECT_TRUE(t.Add(Pad("abd", 10), 3));
  EXPECT_FALSE(t.Delete(Pad("abc", 10), 3));  // only the exact entry is removed
  EXPECT_TRUE(t.Delete(Pad("abc", 10), 7));
  EXPECT_TRUE(t.Add(Pad("abc", 10), 3));
  t.Check("unique");
  auto got = t.Walk();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].recno, 3u);
}

TEST(CdxMaintTree, EqualKeysAreOrderedByRecordNumber) {
  TempDir dir;
  FatalCatcher fc;
  TreeFixture t(dir.File("T.cdx"), 10, false);
  for (uint32_t r : {5u, 2u, 9u, 1u}) ASSERT_TRUE(t.Add(Pad("same", 10), r));
  EXPECT_FALSE(t.Add(Pad("same", 10), 9));
  auto got = t.Walk();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].recno, 1u);
  EXPECT_EQ(got[1].recno, 2u);
  EXPECT_EQ(got[2].recno, 5u);
  EXPECT_EQ(got[3].recno, 9u);
  t.Check("equal keys");
}

TEST(CdxMaintTree, LargeRecordNumberWidensEveryEntryOfTheLeaf) {
  TempDir dir;
  FatalCatcher fc;
  std::vector<KeyRec> keys;
  for (int i = 1; i <= 10; ++i) keys.push_back({NumKey(i, 10), static_cast<uint32_t>(i)});
  TreeFixture t(dir.File("T.cdx"), 10, false, keys, 10);
  EXPECT_EQ(t.Levels()[0][0].widths.eb, 3);
  ASSERT_TRUE(t.Add(NumKey(5, 10, 'y'), 70000));
  t.Check("widened");
  // Read back from the file (a fresh bag): every entry of the leaf is 4 bytes.
  t.bag().Close();
  auto again = OpenBag(t.path());
  ASSERT_NE(again, nullptr);
  Tag& tag = *again->tags()[0];
  again->LockRead();
  Page& r = again->GetPage(tag, tag.root);
  EXPECT_EQ(r.widths.eb, 4);
  EXPECT_EQ(r.entries.size(), 11u);
  EXPECT_EQ(r.entries[5].recno, 70000u);
  again->UnlockRead();
}

TEST(CdxMaintTree, FreedPagesAreReusedBeforeTheFileGrows) {
  TempDir dir;
  FatalCatcher fc;
  std::vector<KeyRec> keys;
  for (int i = 1; i <= 3000; ++i) keys.push_back({NumKey(i, 40, 'k'), static_cast<uint32_t>(i)});
  TreeFixture t(dir.File("T.cdx"), 40, false, keys, 3000);
  const uint64_t size = t.FileSize();
  const uint32_t version = t.VersionOnDisk();
  for (int i = 1; i <= 2000; ++i) ASSERT_TRUE(t.Delete(keys[static_cast<size_t>(i - 1)].key, keys[static_cast<size_t>(i - 1)].recno));
  t.Check("after deleting");
  auto fl = t.FreeList();
  EXPECT_GT(fl.size(), 20u);
  EXPECT_EQ(t.FileSize(), size);
  // Exclusive use: the head is kept at offset 4, the counter stays.
  EXPECT_EQ(t.VersionOnDisk(), version);
  for (int i = 1; i <= 2000; ++i)
    ASSERT_TRUE(t.Add(keys[static_cast<size_t>(i - 1)].key, keys[static_cast<size_t>(i - 1)].recno));
  t.Check("after adding again");
  // The pages came from the free list: the tree is about as large as the
  // full build's, and no page is lost.
  EXPECT_LE(t.FileSize(), size + 8 * kPageSize);
  t.CheckEveryPageAccountedFor();
}

TEST(CdxMaintTree, ExclusiveUseNeverReadsTheFreeListOnDisk) {
  TempDir dir;
  FatalCatcher fc;
  std::vector<KeyRec> keys;
  for (int i = 1; i <= 3000; ++i) keys.push_back({NumKey(i, 40, 'k'), static_cast<uint32_t>(i)});
  TreeFixture t(dir.File("T.cdx"), 40, false, keys, 3000);
  for (int i = 1; i <= 2000; ++i) ASSERT_TRUE(t.Delete(keys[static_cast<size_t>(i - 1)].key, static_cast<uint32_t>(i)));
  const std::vector<uint32_t> listed = t.FreeList();
  ASSERT_GT(listed.size(), 20u);
  // Opened exclusively: an empty list; new pages come from the end.
  t.Reopen(false);
  EXPECT_EQ(t.bag().free_head(), 0u);
  const uint64_t size = t.FileSize();
  for (int i = 1; i <= 300; ++i) ASSERT_TRUE(t.Add(NumKey(i, 40, 'm'), static_cast<uint32_t>(3000 + i)));
  EXPECT_GT(t.FileSize(), size);
  std::set<uint32_t> tree;
  for (uint32_t p : t.TreePages()) tree.insert(p);
  for (uint32_t p : listed) EXPECT_EQ(tree.count(p), 0u) << "page " << p << " of the old list was used";
  t.Check("exclusive");
  // Opened shared, the list on disk is used again.
  t.Reopen(true);
  std::vector<uint32_t> now = t.FreeList();
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(t.bag().free_head(), now.front());
  const uint64_t size2 = t.FileSize();
  for (int i = 301; i <= 400; ++i) ASSERT_TRUE(t.Add(NumKey(i, 40, 'm'), static_cast<uint32_t>(3000 + i)));
  EXPECT_EQ(t.FileSize(), size2);
  EXPECT_LT(t.FreeList().size(), now.size());
  t.Check("shared");
}

TEST(CdxMaintTree, SharedWriteBumpsTheVersionAndWritesTheHead) {
  TempDir dir;
  FatalCatcher fc;
  std::vector<KeyRec> keys;
  for (int i = 1; i <= 2000; ++i) keys.push_back({NumKey(i, 40, 'k'), static_cast<uint32_t>(i)});
  TreeFixture t(dir.File("T.cdx"), 40, false, keys, 2000, /*shared=*/true);
  const uint32_t v0 = t.VersionOnDisk();
  ASSERT_TRUE(t.Add(NumKey(1, 40, 'z'), 2001));
  EXPECT_EQ(t.VersionOnDisk(), v0 + 1);
  // A delete that frees pages writes them as a chain ending in the old head.
  for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(t.Delete(keys[static_cast<size_t>(i - 1)].key, static_cast<uint32_t>(i)));
  EXPECT_EQ(t.VersionOnDisk(), v0 + 1001);
  auto fl = t.FreeList();
  EXPECT_GT(fl.size(), 5u);
  EXPECT_EQ(fl.front(), t.bag().free_head());
  // Nothing changes: no write, the counter stays.
  EXPECT_FALSE(t.Delete(keys[0].key, 1));
  EXPECT_EQ(t.VersionOnDisk(), v0 + 1001);
  t.Check("shared");
}

TEST(CdxMaintTree, MismatchedNeighbourLinksStopTheProgram) {
  TempDir dir;
  std::vector<KeyRec> keys;
  for (int i = 1; i <= 400; ++i) keys.push_back({NumKey(i, 10), static_cast<uint32_t>(i)});
  std::string path = dir.File("T.cdx");
  uint32_t second_leaf = 0;
  {
    FatalCatcher fc;
    TreeFixture t(path, 10, false, keys, 400);
    auto levels = t.Levels();
    ASSERT_GE(levels.back().size(), 4u);
    second_leaf = levels.back()[1].offset;
    t.bag().Close();
  }
  // Break the left link of the second leaf.
  {
    std::unique_ptr<platform::File> f;
    ASSERT_TRUE(platform::Env::Default()->Open(path, {}, &f).ok());
    uint8_t bad[4];
    Put32(bad, kNoPage);
    ASSERT_TRUE(f->WriteAll(second_leaf + 4, bad, 4).ok());
  }
  FatalCatcher fc;
  auto bag = OpenBag(path);
  ASSERT_NE(bag, nullptr);
  Tag& tag = *bag->tags()[0];
  bag->LockRead();
  std::string key;
  uint32_t rec = 0;
  {
    Page& leaf = bag->GetPage(tag, second_leaf);
    key = leaf.entries[3].key;
    rec = leaf.entries[3].recno;
  }
  bag->UnlockRead();
  bag->LockWrite();
  try {
    TreeEditor(*bag, tag).Delete(key, rec);
    ADD_FAILURE() << "no failure";
  } catch (const Terminated& e) {
    EXPECT_EQ(e.number, 9201u);
  }
}

// Random adds and deletes against a model, for several key lengths: short
// keys (deep leaves, wide branch pages), long keys (two entries per branch
// page), unique tags, record numbers that need wider leaf entries, and
// numeric keys.
struct RandomCase {
  int key_length;
  bool unique;
  bool shared;
  uint32_t max_recno;
  int steps;
  char type = 'C';
};

class CdxMaintRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(CdxMaintRandom, SequenceStaysWellFormedAndEqualToTheModel) {
  const RandomCase c = GetParam();
  TempDir dir;
  FatalCatcher fc;
  std::mt19937 rng(static_cast<uint32_t>(c.key_length * 31 + c.unique * 7 + c.shared));
  auto random_key = [&] {
    if (c.type == 'N') {
      // Small whole numbers scaled by powers of two, either sign: many
      // trailing zero bytes and long shared prefixes.
      double v = std::ldexp(static_cast<double>(rng() % 64), static_cast<int>(rng() % 48) - 8);
      return EncodeNumberKey(rng() % 4 == 0 ? -v : v);
    }
    std::string k(static_cast<size_t>(c.key_length), ' ');
    // Few distinct first bytes, blanks among them, and a random length: long
    // shared prefixes, many trailing blanks, keys that share a predecessor's
    // blanks, equal keys.
    int used = std::uniform_int_distribution<int>(0, std::min(c.key_length, 12))(rng);
    for (int i = 0; i < used; ++i) k[static_cast<size_t>(i)] = "abc "[rng() % 4];
    if (rng() % 8 == 0) std::fill(k.begin(), k.end(), static_cast<char>('a' + rng() % 26));
    return k;
  };
  std::vector<KeyRec> initial;
  for (uint32_t r = 1; r <= 300; ++r) initial.push_back({random_key(), r});
  std::vector<KeyRec> built = initial;
  if (c.unique) {
    std::sort(built.begin(), built.end(), [](const KeyRec& a, const KeyRec& b) {
      return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    built.erase(std::unique(built.begin(), built.end(), [](const KeyRec& a, const KeyRec& b) { return a.key == b.key; }),
                built.end());
  }
  TreeFixture t(dir.File("T.cdx"), c.key_length, c.unique, built, 300, c.shared, c.type);
  std::vector<std::pair<std::string, uint32_t>> live(t.model().begin(), t.model().end());
  for (int step = 1; step <= c.steps; ++step) {
    bool grow = live.size() < 50 || (rng() % 100) < (step < c.steps / 2 ? 60u : 40u);
    if (grow) {
      std::string k = random_key();
      uint32_t r = std::uniform_int_distribution<uint32_t>(1, c.max_recno)(rng);
      bool exists = false;
      for (const auto& [mk, mr] : live)
        if (mk == k && (c.unique || mr == r)) exists = true;
      ASSERT_EQ(t.Add(k, r), !exists) << "step " << step;
      if (!exists) live.push_back({k, r});
    } else {
      size_t i = rng() % live.size();
      ASSERT_TRUE(t.Delete(live[i].first, live[i].second)) << "step " << step;
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 1000 == 0) {
      t.Check("step " + std::to_string(step));
      t.CheckEveryPageAccountedFor();
    }
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Empty it completely: the root becomes an empty root leaf.
  while (!live.empty()) {
    ASSERT_TRUE(t.Delete(live.back().first, live.back().second));
    live.pop_back();
  }
  t.Check("emptied");
  t.CheckEveryPageAccountedFor();
  auto levels = t.Levels();
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(levels[0][0].attr, kAttrLeaf | kAttrRoot);
  EXPECT_TRUE(levels[0][0].entries.empty());
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, CdxMaintRandom,
                         ::testing::Values(RandomCase{10, false, false, 1000, 40000},
                                           RandomCase{10, true, false, 1000, 20000},
                                           RandomCase{40, false, true, 100000, 20000},
                                           RandomCase{120, false, false, 5000000, 10000},
                                           RandomCase{240, false, false, 500, 8000},
                                           RandomCase{240, true, true, 500, 6000},
                                           RandomCase{8, false, false, 1000, 20000, 'N'},
                                           RandomCase{8, true, true, 70000, 10000, 'N'}),
                         [](const ::testing::TestParamInfo<RandomCase>& i) {
                           return std::string(i.param.type == 'N' ? "numeric" : "len") +
                                  std::to_string(i.param.key_length) + (i.param.unique ? "_unique" : "") +
                                  (i.param.shared ? "_shared" : "");
                         });

}  // namespace
}  // namespace dbs::cdx
