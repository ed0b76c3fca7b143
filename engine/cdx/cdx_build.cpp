/*
 * Builds a tag's tree from scratch in two stages. KeySorter holds fixed-width entries (the key
 * padded to key_length, then a 4-byte big-endian record number) in two halves of one buffer. A
 * full half is radix-sorted on a helper thread while the other half fills, and sorted halves go to
 * a temporary file as runs. Finish then either emits a single in-memory half directly or merges
 * the runs through a heap. TreeBuilder takes that ascending stream and fills leaves left to right,
 * passing each finished page's last entry up as a branch entry and writing every page at once
 * through the bag. BuildTree joins the two inside an append block.
 */
#include "engine/cdx/cdx_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

#include "engine/cdx/cdx_fatal.h"

namespace dbs::cdx {

// The run size is at least ceil(sqrt(n)), doubled until it reaches 1 MB worth of entries, then
// capped at n. For example, n = 10000 with key length 12 gives sqrt 100 and want 65536; doubling
// reaches 102400, which is cut to 10000, so everything fits in one half.
uint32_t SortRunSize(uint32_t n, int key_length) {
  // An empty table still gets a run of 1, so the buffer is never empty.
  if (n == 0) return 1;
  uint64_t r = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  uint64_t want = 1048576u / static_cast<uint64_t>(key_length + 4);
  while (r < want) r *= 2;
  if (r > n) r = n;
  return static_cast<uint32_t>(r);
}

namespace {

// MSD radix sort of the entry indexes idx[0, n) by the entry bytes from
// `depth` on; `tmp` is scratch of n indexes. Small groups go to an insertion
// sort, a byte all entries share is stepped over without moving anything.
void RadixSort(const uint8_t* base, size_t e, uint32_t* idx, uint32_t* tmp, size_t n, size_t depth) {
  // The loop replaces recursion for the case where all entries share a byte; other cases recurse
  // per bucket and return.
  for (;;) {
    // Insertion sort compares every remaining byte, including the record number, so the order it
    // leaves is total.
    if (n < 32) {
      for (size_t i = 1; i < n; ++i) {
        uint32_t v = idx[i];
        const uint8_t* pv = base + static_cast<size_t>(v) * e + depth;
        size_t j = i;
        while (j > 0 && std::memcmp(base + static_cast<size_t>(idx[j - 1]) * e + depth, pv, e - depth) > 0) {
          idx[j] = idx[j - 1];
          --j;
        }
        idx[j] = v;
      }
      return;
    }
    // Past the last byte, all remaining entries are equal, and nothing is left to order.
    if (depth >= e) return;
    size_t count[256] = {};
    for (size_t i = 0; i < n; ++i) ++count[base[static_cast<size_t>(idx[i]) * e + depth]];
    // When the first entry's bucket holds all n entries, every entry shares this byte.
    if (count[base[static_cast<size_t>(idx[0]) * e + depth]] == n) {
      ++depth;
      continue;
    }
    size_t start[256];
    size_t pos = 0;
    for (int b = 0; b < 256; ++b) {
      start[b] = pos;
      pos += count[b];
    }
    size_t next[256];
    std::memcpy(next, start, sizeof next);
    // The scatter into tmp keeps each bucket contiguous at start[b]; copying back lets each bucket
    // reuse its own slice of tmp as scratch.
    for (size_t i = 0; i < n; ++i) tmp[next[base[static_cast<size_t>(idx[i]) * e + depth]]++] = idx[i];
    std::memcpy(idx, tmp, n * sizeof(uint32_t));
    for (int b = 0; b < 256; ++b)
      if (count[b] > 1) RadixSort(base, e, idx + start[b], tmp + start[b], count[b], depth + 1);
    return;
  }
}

}  // namespace

KeySorter::KeySorter(int key_length, uint32_t n, SortOptions opts)
    : key_length_(key_length), entry_(static_cast<size_t>(key_length) + 4), opts_(std::move(opts)) {
  if (!opts_.env) opts_.env = platform::Env::Default();
  // An explicit run size is capped at n (at least 1).
  uint32_t r = opts_.run_size ? std::min(opts_.run_size, std::max<uint32_t>(n, 1)) : SortRunSize(n, key_length);
  // The floor below which halving stops is ceil(sqrt(n)); an explicit run size may lower it.
  uint32_t floor_r = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(std::max<uint32_t>(n, 1)))));
  if (opts_.run_size) floor_r = std::min(floor_r, r);
  // Try twice the buffer first so that the build leaves memory for the rest
  // of the program; halve the run size while that fails.
  bool done = false;
  while (!done && r >= floor_r) {
    try {
      // Allocating four runs' worth proves there is room for twice the two-half buffer; it is
      // released at once, and only 2*r entries are kept.
      std::vector<uint8_t> trial(static_cast<size_t>(r) * 4 * entry_);
      trial.clear();
      trial.shrink_to_fit();
      buf_.resize(static_cast<size_t>(r) * 2 * entry_);
      done = true;
    } catch (const std::bad_alloc&) {
      r /= 2;
    }
  }
  // When even the floor failed the trial, the floor is allocated anyway, without the margin.
  if (!done) {
    r = floor_r;
    buf_.resize(static_cast<size_t>(r) * 2 * entry_);
  }
  run_ = std::max<uint32_t>(r, 1);
  if (buf_.size() < 2 * entry_ * run_) buf_.resize(2 * entry_ * run_);
  // Half 0 starts at the buffer, half 1 one run later; filling starts in half 0.
  halves_[0].data = buf_.data();
  halves_[1].data = buf_.data() + static_cast<size_t>(run_) * entry_;
  fill_ = halves_[0].data;
}

KeySorter::~KeySorter() {
  // The helper thread may still be sorting a half inside buf_, so it must end before the buffer
  // and the temporary file go.
  WaitForSort();
  if (temp_) {
    temp_.reset();
    (void)opts_.env->Delete(temp_name_);
  }
}

void KeySorter::Add(std::string_view key, uint32_t recno) {
  // A key of at least key_length bytes is passed on as it stands; shorter ones are padded with
  // zero bytes.
  if (key.size() >= static_cast<size_t>(key_length_)) {
    Add(reinterpret_cast<const uint8_t*>(key.data()), recno);
    return;
  }
  std::string padded(key);
  padded.resize(static_cast<size_t>(key_length_), '\0');
  Add(reinterpret_cast<const uint8_t*>(padded.data()), recno);
}

void KeySorter::SortHalf(Half& h) {
  // Only indexes are sorted; the entries stay where they were added. scratch_ is shared, and each
  // caller waits for the helper thread first.
  h.order.resize(h.count);
  for (size_t i = 0; i < h.count; ++i) h.order[i] = static_cast<uint32_t>(i);
  if (scratch_.size() < h.count) scratch_.resize(h.count);
  RadixSort(h.data, entry_, h.order.data(), scratch_.data(), h.count, 0);
}

void KeySorter::WaitForSort() {
  if (sorting_.joinable()) sorting_.join();
}

// A full half goes to the helper thread; the half it sorted before is
// written out first, by this thread, which does all file work.
void KeySorter::SwitchHalves() {
  // The other half must be written out and emptied before it is refilled, and the write has to
  // wait until its sort is done.
  Half& full = halves_[filling_];
  full.count = count_;
  WaitForSort();
  Half& other = halves_[1 - filling_];
  if (other.count > 0) {
    WriteRun(other);
    other.count = 0;
  }
  // The thread holds a reference into halves_, which is joined by WaitForSort before that half is
  // touched again.
  sorting_ = std::thread([this, &full] { SortHalf(full); });
  filling_ = 1 - filling_;
  fill_ = halves_[filling_].data;
  count_ = 0;
}

void KeySorter::WriteRun(const Half& h) {
  if (!temp_) {
    std::string dir = opts_.temp_dir;
    if (dir.empty()) {
      std::error_code ec;
      dir = std::filesystem::temp_directory_path(ec).string();
      if (ec || dir.empty()) dir = "/tmp";
    }
    if (!opts_.env->CreateTemp(dir, "cdxsort", &temp_name_, &temp_).ok() || !temp_)
      Unrecoverable(fatal::kSort, "Temporary sort file cannot be created.", dir);
  }
  // Runs lie back to back in the temporary file, each starting where the previous one ends.
  uint64_t off = runs_.empty() ? 0 : runs_.back().offset + runs_.back().count * entry_;
  // The entries in order, gathered into blocks of about 256 KB.
  const size_t per_block = std::max<size_t>(1, (size_t{256} << 10) / entry_);
  std::vector<uint8_t> block(std::min(per_block, h.count) * entry_);
  uint64_t at = off;
  for (size_t i = 0; i < h.count;) {
    size_t n = std::min(per_block, h.count - i);
    for (size_t j = 0; j < n; ++j)
      std::memcpy(block.data() + j * entry_, h.data + static_cast<size_t>(h.order[i + j]) * entry_, entry_);
    if (!temp_->WriteAll(at, block.data(), n * entry_).ok())
      Unrecoverable(fatal::kSort, "Temporary sort file cannot be written.", temp_name_);
    at += n * entry_;
    i += n;
  }
  runs_.push_back({off, h.count});
}

void KeySorter::Finish(const std::function<void(std::string_view, uint32_t)>& out) {
  const size_t e = entry_;
  auto emit = [&](const uint8_t* p) {
    out(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(key_length_)),
        Get32Be(p + key_length_));
  };
  Half& last = halves_[filling_];
  last.count = count_;
  WaitForSort();
  Half& other = halves_[1 - filling_];
  // No run written and no other half filled means everything fits in the current half, so it is
  // sorted and emitted without a temporary file.
  if (runs_.empty() && other.count == 0) {
    SortHalf(last);
    for (size_t i = 0; i < last.count; ++i) emit(last.data + static_cast<size_t>(last.order[i]) * e);
    return;
  }
  if (other.count > 0) {
    WriteRun(other);
    other.count = 0;
  }
  if (last.count > 0) {
    SortHalf(last);
    WriteRun(last);
    last.count = 0;
  }
  count_ = 0;
  // Merge: the buffer is shared equally among the runs as read buffers.
  struct Reader {
    uint64_t next = 0;   // file offset of the next unread entry
    size_t left = 0;     // entries not yet read from the file
    uint8_t* buf = nullptr;
    size_t cap = 0, have = 0, pos = 0;
  };
  size_t k = runs_.size();
  // Each run gets an equal slice of the buffer as its read window, at least one entry; the buffer
  // grows when that minimum exceeds it.
  size_t per = std::max<size_t>(1, (buf_.size() / e) / k);
  if (per * k * e > buf_.size()) buf_.resize(per * k * e);
  std::vector<Reader> rd(k);
  auto refill = [&](Reader& r) {
    size_t n = std::min(r.cap, r.left);
    if (n == 0) return false;
    if (!temp_->ReadExact(r.next, r.buf, n * e).ok())
      Unrecoverable(fatal::kSort, "Temporary sort file cannot be read.", temp_name_);
    r.next += n * e;
    r.left -= n;
    r.have = n;
    r.pos = 0;
    return true;
  };
  // Since std heaps put the greatest element first, the greater comparator makes this a min-heap
  // over the runs' current entries.
  std::vector<size_t> heap;  // runs by their current first entry, smallest on top
  for (size_t i = 0; i < k; ++i) {
    rd[i].next = runs_[i].offset;
    rd[i].left = runs_[i].count;
    rd[i].buf = buf_.data() + i * per * e;
    rd[i].cap = per;
    if (refill(rd[i])) heap.push_back(i);
  }
  auto head = [&](size_t i) { return rd[i].buf + rd[i].pos * e; };
  // Runs hold no equal entries (record numbers differ), so a strict order.
  auto greater = [&](size_t a, size_t b) { return std::memcmp(head(a), head(b), e) > 0; };
  std::make_heap(heap.begin(), heap.end(), greater);
  uint64_t produced = 0;
  // Each step emits the top run's entry and moves it to the back with pop_heap. Then either the
  // run is dropped because it is exhausted, or its next entry is pushed back in.
  while (!heap.empty()) {
    size_t i = heap.front();
    emit(head(i));
    ++produced;
    std::pop_heap(heap.begin(), heap.end(), greater);
    Reader& r = rd[i];
    ++r.pos;
    if (r.pos == r.have && !refill(r)) {
      heap.pop_back();
      continue;
    }
    std::push_heap(heap.begin(), heap.end(), greater);
  }
  // Every added entry must come out of the merge exactly once; any other count ends the program.
  if (produced != added_) Unrecoverable(fatal::kSort, "Sort merge gave a wrong number of keys.", temp_name_);
}

// ---------------------------------------------------------------- tree builder

TreeBuilder::TreeBuilder(Bag& bag, const Tag& tag, uint32_t max_recno)
    : bag_(bag), tag_(tag), widths_(WidthsFor(tag.key_length, max_recno)), capacity_(BranchCapacity(tag.key_length)) {
  // PassUp receives a reference to an entry inside levels_ while it may add a level; the
  // reservation keeps that reference from being invalidated.
  levels_.reserve(kMaxLevels + 1);  // entries of one level are passed up by reference
  levels_.emplace_back();
  Level& l = levels_[0];
  l.page.offset = bag_.TakePage();
  l.page.attr = kAttrLeaf;
  l.page.widths = widths_;
}

void TreeBuilder::StartPage(size_t level) {
  uint32_t off = bag_.TakePage();
  Level& l = levels_[level];
  Page prev = std::move(l.page);
  // The new page's offset is known before prev is written, so prev is written with its right link
  // already set.
  prev.right = off;
  Page next;
  next.offset = off;
  next.left = prev.offset;
  next.attr = level == 0 ? kAttrLeaf : kAttrBranch;
  next.widths = level == 0 ? widths_ : LeafWidths{};
  l.page = std::move(next);
  l.used = 0;
  // The parent gets prev's last key before prev is written; a full parent starts its own sibling
  // the same way.
  PassUp(level + 1, prev.entries.back(), prev.offset);
  bag_.WritePageNow(tag_, prev);
  if (level == 0) {
    // Leaf key strings and the entry vector's capacity are kept for reuse by the next leaf, which
    // avoids allocating them again per page.
    for (Entry& e : prev.entries) spare_keys_.push_back(std::move(e.key));
    prev.entries.clear();
    // The new leaf takes over the old one's room for entries.
    levels_[0].page.entries.swap(prev.entries);
  }
}

void TreeBuilder::PassUp(size_t level, const Entry& last, uint32_t child) {
  if (level >= levels_.size()) {
    // A new top level is created on demand up to kMaxLevels; deeper ends the program.
    if (level >= static_cast<size_t>(kMaxLevels)) bag_.Fail(fatal::kIntegrity, "Index tree deeper than 64 levels.");
    levels_.emplace_back();
    Level& l = levels_.back();
    l.page.offset = bag_.TakePage();
    l.page.attr = kAttrBranch;
  }
  if (static_cast<int>(levels_[level].page.entries.size()) >= capacity_) StartPage(level);
  Entry e;
  e.key = last.key;
  e.recno = last.recno;
  e.child = child;
  levels_[level].page.entries.push_back(std::move(e));
}

void TreeBuilder::Add(std::string_view key, uint32_t recno) {
  const int len = tag_.key_length;
  Level* l = &levels_[0];
  std::string_view prev;
  if (!l->page.entries.empty()) prev = l->page.entries.back().key;
  LeafCounts c = CountsAfter(prev, l->last_trail, key, tag_.fill, widths_);
  // An entry costs eb bytes plus the key length, minus the leading bytes it shares with the
  // previous key (dup) and its trailing fill bytes (trail). A non-empty leaf that would exceed
  // kLeafPool is closed first.
  if (!prev.empty() && l->used + widths_.eb + len - c.dup - c.trail > kLeafPool) {
    StartPage(0);
    l = &levels_[0];
    // The first key of a new leaf has no predecessor, so it is recounted without shared bytes.
    c = CountsAfter({}, 0, key, tag_.fill, widths_);
  }
  Entry e;
  if (!spare_keys_.empty()) {
    e.key = std::move(spare_keys_.back());
    spare_keys_.pop_back();
  }
  e.key.assign(key.data(), key.size());
  e.recno = recno;
  l->page.entries.push_back(std::move(e));
  l->used += widths_.eb + len - c.dup - c.trail;
  l->last_trail = c.trail;
}

uint32_t TreeBuilder::Finish() {
  uint32_t root = 0;
  // levels_.size() is re-read on each pass because PassUp may add a level above. The highest level
  // reached holds a single page, which becomes the root; with no keys, this is the constructor's
  // empty leaf.
  for (size_t level = 0; level < levels_.size(); ++level) {
    if (level + 1 < levels_.size()) {
      Page& p = levels_[level].page;
      PassUp(level + 1, p.entries.back(), p.offset);
      bag_.WritePageNow(tag_, levels_[level].page);
    } else {
      Page& p = levels_[level].page;
      p.attr = static_cast<uint16_t>(p.attr | kAttrRoot);
      root = p.offset;
      bag_.WritePageNow(tag_, p);
    }
  }
  return root;
}

void BuildTag(Bag& bag, Tag& tag, uint32_t n, const std::function<void(KeySorter&)>& scan,
              const SortOptions& opts, BuildProgress* progress) {
  tag.cache.clear();
  tag.Unposition();
  // An empty table, a custom tag or the directory gets a tree of one empty root leaf and no sort.
  if (n == 0 || tag.custom || tag.directory) {
    TreeBuilder b(bag, tag, 0);
    tag.root = b.Finish();
    tag.header_changed = true;
    return;
  }
  KeySorter sorter(tag.key_length, n, opts);
  scan(sorter);
  BuildTree(bag, tag, n, sorter, progress);
}

void BuildTree(Bag& bag, Tag& tag, uint32_t n, KeySorter& sorter, BuildProgress* progress) {
  tag.cache.clear();
  tag.Unposition();
  bag.BeginAppendBlock();
  TreeBuilder b(bag, tag, n);
  std::string last;
  bool have_last = false;
  sorter.Finish([&](std::string_view key, uint32_t recno) {
    if (progress) progress->Step();
    // Entries arrive sorted by key and then by big-endian record number, so a unique tag keeps the
    // lowest record number of each key.
    if (tag.unique) {
      if (have_last && key == last) return;
      last.assign(key.data(), key.size());
      have_last = true;
    }
    b.Add(key, recno);
  });
  tag.root = b.Finish();
  bag.EndAppendBlock();
  // The new root is saved only in memory; the header is marked so that it is written later.
  tag.header_changed = true;
}

}  // namespace dbs::cdx
