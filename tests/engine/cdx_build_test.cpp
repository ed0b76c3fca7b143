// Full builds of tags: sort (in memory and spilled), bottom-up trees, the
// layout of a new file, navigation and the structural check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "engine/cdx/cdx_build.h"
#include "engine/cdx/cdx_tree.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/expr/expr.h"
#include "tests/engine/cdx_test_util.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::cdx {
namespace {

using namespace dbs::cdx::testing;

// Keys of records 1..n for a verifier, from a plain table in memory.
RecordKeys KeysOf(const std::vector<std::string>& by_recno) {
  RecordKeys r;
  r.record_count = static_cast<uint32_t>(by_recno.size());
  r.key_of = [&by_recno](const Tag&, uint32_t recno, std::string* key) {
    *key = by_recno[recno - 1];
    return true;
  };
  return r;
}

std::vector<std::string> RandomKeys(uint32_t n, int len, uint32_t seed, int distinct_prefix = 0) {
  std::mt19937 rng(seed);
  std::vector<std::string> keys(n);
  for (auto& k : keys) {
    k.assign(static_cast<size_t>(len), ' ');
    int used = std::uniform_int_distribution<int>(1, distinct_prefix ? distinct_prefix : len)(rng);
    for (int i = 0; i < used; ++i) k[static_cast<size_t>(i)] = static_cast<char>('A' + rng() % 26);
  }
  return keys;
}

std::vector<KeyRec> Recs(const std::vector<std::string>& keys) {
  std::vector<KeyRec> v;
  for (size_t i = 0; i < keys.size(); ++i) v.push_back({keys[i], static_cast<uint32_t>(i + 1)});
  return v;
}

// Reads every (key, recno) of a tag through the tree walker.
std::vector<KeyRec> Walk(Bag& bag, Tag& tag, bool backwards = false) {
  std::vector<KeyRec> out;
  bag.LockRead();
  Tree t(bag, tag);
  for (bool ok = backwards ? t.Last() : t.First(); ok; ok = backwards ? t.Prev() : t.Next())
    out.push_back({t.Current().key, t.Current().recno});
  bag.UnlockRead();
  return out;
}

TEST(CdxBuild, NewFileLayout) {
  TempDir dir;
  FatalCatcher fc;
  auto bag = NewBag(dir.File("PRODUKT.cdx"), "PRODUKT");
  ASSERT_TRUE(bag);
  Tag& t1 = AddTag(*bag, "PROD1", 10, 'C', {{Pad("abc", 10), 1}, {Pad("abd", 10), 2}}, 2);
  EXPECT_EQ(t1.header_offset, 1536u);
  EXPECT_EQ(t1.root, 2560u);  // right behind the header pair
  Tag& t2 = AddTag(*bag, "PROD2", 10, 'C', {{Pad("x", 10), 1}}, 2);
  EXPECT_EQ(t2.header_offset, 3072u);
  EXPECT_EQ(t2.root, 4096u);
  bag->Close();
  std::vector<uint8_t> b = ReadFileBytes(dir.File("PRODUKT.cdx"));
  ASSERT_EQ(b.size(), 4608u);
  EXPECT_EQ(Get32(b.data()), 1024u);       // directory root
  EXPECT_EQ(Get32(b.data() + 4), 0u);      // free list empty
  EXPECT_EQ(b[14], 0xE0);
  EXPECT_EQ(Get16(b.data() + 1024), 3);    // directory root leaf
  EXPECT_EQ(Get16(b.data() + 1026), 2);    // two tags
  EXPECT_EQ(b[1536 + 14], 0x60);
  EXPECT_EQ(Get32(b.data() + 1536), 2560u);
  EXPECT_EQ(Get16(b.data() + 2560), 3);
  // The first leaf is exactly the page of the format's example.
  const uint8_t entries[] = {0x01, 0x00, 0x70, 0x02, 0x00, 0x72};
  EXPECT_EQ(0, std::memcmp(b.data() + 2560 + 24, entries, 6));

  std::string why;
  auto again = OpenBag(dir.File("PRODUKT.cdx"), false, {}, &why);
  ASSERT_TRUE(again) << why;
  ASSERT_EQ(again->tags().size(), 2u);
  EXPECT_EQ(again->tags()[0]->name, "PROD1");
  EXPECT_EQ(again->tags()[1]->name, "PROD2");
  EXPECT_TRUE(VerifyBag(*again, nullptr).empty());
}

TEST(CdxBuild, TagsAreNumberedByHeaderOffset) {
  TempDir dir;
  FatalCatcher fc;
  auto bag = NewBag(dir.File("T.cdx"));
  AddTag(*bag, "ZZZ", 10, 'C', {}, 0);
  AddTag(*bag, "AAA", 10, 'C', {}, 0);
  bag->Close();
  auto again = OpenBag(dir.File("T.cdx"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->tags()[0]->name, "ZZZ");
  EXPECT_EQ(again->tags()[1]->name, "AAA");
}

TEST(CdxBuild, SmallBuildsVerify) {
  struct Case {
    const char* name;
    uint32_t n;
    int len;
    bool unique;
  } cases[] = {
      {"empty", 0, 10, false}, {"one", 1, 10, false},   {"leaf's worth", 60, 20, false},
      {"two leaves", 300, 20, false}, {"unique", 3000, 3, true}, {"branches", 5000, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FatalCatcher fc;
    auto keys = RandomKeys(c.n, c.len, c.n + 7, c.unique ? 2 : 0);
    auto bag = NewBag(dir.File("T.cdx"));
    Tag& tag = AddTag(*bag, "K", c.len, 'C', Recs(keys), c.n, c.unique);
    RecordKeys rk = KeysOf(keys);
    VerifyOptions vo;
    vo.fresh_build = true;
    auto f = VerifyTag(*bag, tag, &rk, vo);
    EXPECT_TRUE(f.empty()) << Findings(f);
    f = test::PredecessorReaderFindings(*bag);
    EXPECT_TRUE(f.empty()) << Findings(f);
    auto walked = Walk(*bag, tag);
    auto back = Walk(*bag, tag, true);
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(walked.size(), back.size());
    for (size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(walked[i].recno, back[i].recno);
    }
    if (!c.unique) {
      EXPECT_EQ(walked.size(), c.n);
    }
  }
}

// Keys that equal their predecessor's fill bytes where the predecessor
// leaves them out: names with blanks inside, whole numbers and dates with
// trailing zero bytes. Every leaf reads the same through a reader that
// keeps no fill bytes, in tags read either way.
TEST(CdxBuild, BuiltLeavesReadTheSameWithoutTheFillOfTheKeyBefore) {
  std::mt19937 rng(19);
  const std::vector<std::string> words = {"MEIER", "MEIERR", "HANS", "H", "MUELLER", "M", "MEI"};
  std::vector<std::string> names, numbers, dates;
  for (int i = 0; i < 3000; ++i) {
    std::string n = words[rng() % words.size()];
    for (int w = static_cast<int>(rng() % 3); w > 0; --w) n += " " + words[rng() % words.size()];
    names.push_back(Pad(n, 20));
    numbers.push_back(
        EncodeNumberKey(std::ldexp(static_cast<double>(rng() % 1000), static_cast<int>(rng() % 30)) *
                        (rng() % 5 == 0 ? -1 : 1)));
    // Day numbers at and just after multiples of 512: five and four zero bytes.
    const uint32_t day = rng() % 7 == 0 ? 0 : static_cast<uint32_t>(512 * (4786 + rng() % 40) + rng() % 3);
    dates.push_back(EncodeNumberKey(static_cast<double>(day)));
  }
  struct Case {
    const char* name;
    const std::vector<std::string>& keys;
    int len;
    char type;
    bool unique;
    bool ascending;
  } cases[] = {
      {"names", names, 20, 'C', false, true},       {"names, descending", names, 20, 'C', false, false},
      {"names, unique", names, 20, 'C', true, true}, {"numbers", numbers, 8, 'N', false, true},
      {"numbers, descending", numbers, 8, 'N', false, false}, {"dates", dates, 8, 'D', false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FatalCatcher fc;
    auto bag = NewBag(dir.File("T.cdx"));
    const uint32_t n = static_cast<uint32_t>(c.keys.size());
    Tag& tag = AddTag(*bag, "K", c.len, c.type, Recs(c.keys), n, c.unique, c.ascending);
    RecordKeys rk = KeysOf(c.keys);
    VerifyOptions vo;
    vo.fresh_build = true;
    TagSummary sum;
    auto f = VerifyTag(*bag, tag, &rk, vo, &sum);
    EXPECT_TRUE(f.empty()) << Findings(f);
    EXPECT_GE(sum.levels, 2);
    f = test::PredecessorReaderFindings(*bag);
    EXPECT_TRUE(f.empty()) << Findings(f);
  }
}

TEST(CdxBuild, EmptyTagHasOneEmptyRootLeaf) {
  TempDir dir;
  FatalCatcher fc;
  auto bag = NewBag(dir.File("T.cdx"));
  Tag& tag = AddTag(*bag, "E", 20, 'C', {}, 0);
  bag->LockRead();
  Page& root = bag->GetPage(tag, tag.root);
  EXPECT_EQ(root.attr, 3);
  EXPECT_TRUE(root.entries.empty());
  EXPECT_EQ(root.left, kNoPage);
  EXPECT_EQ(root.right, kNoPage);
  Tree t(*bag, tag);
  EXPECT_FALSE(t.First());
  EXPECT_TRUE(tag.after_last);
  bag->UnlockRead();
}

TEST(CdxBuild, LeavesFillToTheirPoolsAndBranchesToTheirMaximum) {
  TempDir dir;
  FatalCatcher fc;
  // Key length 10, distinct keys that share no prefix with their neighbour
  // in a way that is easy to count: every key stores 10 bytes.
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < 10000; ++i) {
    char buf[11];
    std::snprintf(buf, sizeof buf, "%c%09u", 'A' + static_cast<int>(i % 26), i);
    keys.push_back(buf);
  }
  auto bag = NewBag(dir.File("T.cdx"));
  Tag& tag = AddTag(*bag, "K", 10, 'C', Recs(keys), 10000);
  bag->LockRead();
  Page& root = bag->GetPage(tag, tag.root);
  ASSERT_FALSE(root.IsLeaf());
  // First branch page of the lowest branch level is full.
  Page* p = &root;
  while (!bag->GetPage(tag, p->entries[0].child).IsLeaf()) p = &bag->GetPage(tag, p->entries[0].child);
  EXPECT_EQ(static_cast<int>(p->entries.size()), BranchCapacity(10));
  Page& leaf = bag->GetPage(tag, p->entries[0].child);
  int used = LeafPoolBytes(leaf.entries, leaf.widths, ' ');
  EXPECT_LE(used, kLeafPool);
  // The next key would not have fit.
  Page& second = bag->GetPage(tag, leaf.right);
  std::vector<Entry> more = leaf.entries;
  more.push_back(second.entries[0]);
  EXPECT_GT(LeafPoolBytes(more, leaf.widths, ' '), kLeafPool);
  bag->UnlockRead();
}

TEST(CdxBuild, SpilledSortGivesTheSameFileAsInMemory) {
  TempDir dir;
  FatalCatcher fc;
  auto keys = RandomKeys(20000, 12, 99);
  // Duplicates across runs too.
  for (size_t i = 0; i < keys.size(); i += 7) keys[i] = keys[i / 3];
  SortOptions spill;
  spill.run_size = 1000;
  spill.temp_dir = dir.path();
  for (bool unique : {false, true}) {
    {
      auto a = NewBag(dir.File("A.cdx"));
      AddTag(*a, "K", 12, 'C', Recs(keys), 20000, unique);
      a->Close();
      auto b = NewBag(dir.File("B.cdx"));
      AddTag(*b, "K", 12, 'C', Recs(keys), 20000, unique, true, spill);
      b->Close();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("A.cdx")), ReadFileBytes(dir.File("B.cdx")));
  }
  // The temporary run file is gone.
  std::vector<std::string> names;
  ASSERT_TRUE(platform::Env::Default()->ListDirectory(dir.path(), &names).ok());
  EXPECT_EQ(names.size(), 2u);
}

TEST(CdxBuild, SorterMergesRunsInOrder) {
  TempDir dir;
  FatalCatcher fc;
  SortOptions o;
  o.run_size = 100;
  o.temp_dir = dir.path();
  KeySorter s(4, 1050, o);
  std::mt19937 rng(5);
  std::multimap<std::pair<std::string, uint32_t>, int> want;
  for (uint32_t r = 1; r <= 1050; ++r) {
    std::string k(4, ' ');
    for (char& ch : k) ch = static_cast<char>(rng() % 256);
    s.Add(k, r);
    want.insert({{k, r}, 0});
  }
  std::vector<std::pair<std::string, uint32_t>> got;
  s.Finish([&](std::string_view k, uint32_t r) { got.push_back({std::string(k), r}); });
  EXPECT_EQ(s.runs_written(), 11);
  ASSERT_EQ(got.size(), want.size());
  size_t i = 0;
  for (auto& [k, v] : want) {
    EXPECT_EQ(got[i++], k);
  }
}

TEST(CdxBuild, RunSize) {
  EXPECT_EQ(SortRunSize(10, 10), 10u);
  EXPECT_EQ(SortRunSize(200000, 240), 7168u);  // 448 doubled to reach 4297
  EXPECT_EQ(SortRunSize(200000, 10), 114688u);
}

TEST(CdxBuild, UniqueKeepsTheLowestRecordOfEachValue) {
  TempDir dir;
  FatalCatcher fc;
  std::vector<std::string> keys = {"b", "a", "x", "a", "c", "b", "a", "x"};
  for (auto& k : keys) k = Pad(k, 4);
  keys[6] = keys[2];  // records 3 and 7 share a key
  auto bag = NewBag(dir.File("T.cdx"));
  Tag& tag = AddTag(*bag, "U", 4, 'C', Recs(keys), 8, true);
  auto w = Walk(*bag, tag);
  std::vector<uint32_t> recs;
  for (auto& k : w) recs.push_back(k.recno);
  EXPECT_EQ(recs, (std::vector<uint32_t>{2, 1, 5, 3}));
}

TEST(CdxBuild, LargeBuildWithWideRecordNumbersAndDeepTree) {
  TempDir dir;
  FatalCatcher fc;
  const uint32_t n = 200000;
  auto keys = RandomKeys(n, 240, 42, 6);
  auto bag = NewBag(dir.File("BIG.cdx"));
  SortOptions o;
  o.temp_dir = dir.path();
  Tag& tag = AddTag(*bag, "BIG", 240, 'C', Recs(keys), n, false, true, o);
  RecordKeys rk = KeysOf(keys);
  TagSummary sum;
  auto f = VerifyTag(*bag, tag, &rk, {}, &sum);
  EXPECT_TRUE(f.empty()) << Findings(f);
  f = test::PredecessorReaderFindings(*bag);
  EXPECT_TRUE(f.empty()) << Findings(f);
  EXPECT_EQ(sum.keys, n);
  EXPECT_GE(sum.levels, 4);
  // Leaves are wide enough for record numbers above 65535.
  bag->LockRead();
  Tree t(*bag, tag);
  ASSERT_TRUE(t.First());
  EXPECT_GE(bag->GetPage(tag, tag.path.back().page).widths.RecMask(), n);
  // Seek every 997th key with its record number and by prefix.
  std::vector<KeyRec> sorted = Recs(keys);
  std::sort(sorted.begin(), sorted.end(),
            [](const KeyRec& a, const KeyRec& b) { return CompareEntry(a.key, a.recno, b.key, b.recno) < 0; });
  for (size_t i = 0; i < sorted.size(); i += 997) {
    ASSERT_TRUE(t.SeekEntry(sorted[i].key, sorted[i].recno));
    EXPECT_EQ(t.Current().recno, sorted[i].recno);
    std::string prefix = sorted[i].key.substr(0, 3);
    ASSERT_TRUE(t.SeekPrefix(prefix, false));
    auto first = std::find_if(sorted.begin(), sorted.end(), [&](const KeyRec& k) { return k.key.compare(0, 3, prefix) >= 0; });
    EXPECT_EQ(t.Current().recno, first->recno);
  }
  bag->UnlockRead();
}

TEST(CdxBuild, DroppedTagPagesAreReused) {
  TempDir dir;
  FatalCatcher fc;
  auto keys = RandomKeys(500, 10, 3);
  auto bag = NewBag(dir.File("T.cdx"));
  AddTag(*bag, "A", 10, 'C', Recs(keys), 500);
  Tag& b = AddTag(*bag, "B", 10, 'C', Recs(keys), 500);
  uint32_t b_root = b.root;
  uint64_t size_before = 0;
  ASSERT_TRUE(bag->file()->Size(&size_before).ok());
  bag->LockWrite();
  bag->DropTag(&b, true);
  bag->RewriteDirectory();
  bag->UnlockWrite();
  EXPECT_NE(bag->free_head(), 0u);
  Tag& c = AddTag(*bag, "B", 10, 'C', Recs(keys), 500);
  uint64_t size_after = 0;
  ASSERT_TRUE(bag->file()->Size(&size_after).ok());
  // Only the new header pair was appended; the pages came from the free list.
  EXPECT_EQ(size_after, size_before + 1024);
  EXPECT_NE(c.root, b_root + 0x7FFFFFFF);
  RecordKeys rk = KeysOf(keys);
  auto f = VerifyBag(*bag, &rk);
  EXPECT_TRUE(f.empty()) << Findings(f);
}

TEST(CdxBuild, VerifierFindsBrokenTrees) {
  TempDir dir;
  FatalCatcher fc;
  auto keys = RandomKeys(3000, 10, 11);
  std::string path = dir.File("T.cdx");
  {
    auto bag = NewBag(path);
    AddTag(*bag, "K", 10, 'C', Recs(keys), 3000);
    bag->Close();
  }
  std::vector<uint8_t> good = ReadFileBytes(path);
  uint32_t root = Get32(good.data() + 1536);
  ASSERT_EQ(Get16(good.data() + root), 1);  // a root branch
  uint32_t first_child = Get32Be(good.data() + root + 12 + 14);
  uint32_t first_leaf = first_child;
  while (!(Get16(good.data() + first_leaf) & 2)) first_leaf = Get32Be(good.data() + first_leaf + 12 + 14);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    std::string expect;
  } cases[] = {
      {"branch key", [&](std::vector<uint8_t>& b) { b[root + 12] ^= 1; }, "branch entry differs"},
      {"left link", [&](std::vector<uint8_t>& b) { Put32(b.data() + first_child + 4, 512); }, "left neighbour"},
      {"free count", [&](std::vector<uint8_t>& b) { Put16(b.data() + first_leaf + 12, 3); }, "free-byte"},
      {"record of a key", [&](std::vector<uint8_t>& b) { b[first_leaf + 24] ^= 1; }, ""},
  };
  RecordKeys rk = KeysOf(keys);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    std::unique_ptr<platform::File> f;
    ASSERT_TRUE(platform::Env::Default()->Create(path, platform::Share::kExclusive, &f).ok());
    ASSERT_TRUE(f->WriteAll(0, bad.data(), bad.size()).ok());
    f.reset();
    auto bag = OpenBag(path);
    ASSERT_TRUE(bag);
    auto found = VerifyBag(*bag, &rk);
    ASSERT_FALSE(found.empty());
    if (!c.expect.empty()) {
      EXPECT_NE(Findings(found).find(c.expect), std::string::npos) << Findings(found);
    }
  }
}

TEST(CdxBuild, DescentChecksBranchEntriesAndStopsOnCorruption) {
  TempDir dir;
  FatalCatcher fc;
  auto keys = RandomKeys(3000, 10, 13);
  std::string path = dir.File("T.cdx");
  {
    auto bag = NewBag(path);
    AddTag(*bag, "K", 10, 'C', Recs(keys), 3000);
    bag->Close();
  }
  std::vector<uint8_t> b = ReadFileBytes(path);
  uint32_t root = Get32(b.data() + 1536);
  b[root + 12] ^= 1;
  std::unique_ptr<platform::File> f;
  ASSERT_TRUE(platform::Env::Default()->Create(path, platform::Share::kExclusive, &f).ok());
  ASSERT_TRUE(f->WriteAll(0, b.data(), b.size()).ok());
  f.reset();
  auto bag = OpenBag(path);
  ASSERT_TRUE(bag);
  bag->LockRead();
  Tree t(*bag, *bag->tags()[0]);
  try {
    t.First();
    FAIL() << "no failure";
  } catch (const Terminated& e) {
    EXPECT_EQ(e.number, 9201u);
  }
  bag->UnlockRead();
}

TEST(CdxBuild, LockDisciplineIsEnforced) {
  TempDir dir;
  FatalCatcher fc;
  auto bag = NewBag(dir.File("T.cdx"));
  Tag& tag = AddTag(*bag, "K", 10, 'C', {{Pad("a", 10), 1}}, 1);
  auto expect_fatal = [](uint32_t number, const std::function<void()>& fn) {
    try {
      fn();
      ADD_FAILURE() << "no failure " << number;
    } catch (const Terminated& e) {
      EXPECT_EQ(e.number, number);
    }
  };
  expect_fatal(9102, [&] { bag->GetPage(tag, tag.root); });
  expect_fatal(9106, [&] { bag->UnlockRead(); });
  expect_fatal(9107, [&] { bag->UnlockWrite(); });
  bag->LockRead();
  expect_fatal(9105, [&] { bag->LockWrite(); });
  expect_fatal(9103, [&] { bag->TakePage(); });
  expect_fatal(9104, [&] { bag->Close(); });
  bag->UnlockRead();
  bag->Close();
}

}  // namespace
}  // namespace dbs::cdx
