#include "engine/cdx/cdx_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

#include "engine/cdx/cdx_fatal.h"

namespace dbs::cdx {

uint32_t SortRunSize(uint32_t n, int key_length) {
  if (n == 0) return 1;
  uint64_t r = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  uint64_t want = 1048576u / static_cast<uint64_t>(key_length + 4);
  while (r < want) r *= 2;
  if (r > n) r = n;
  return static_cast<uint32_t>(r);
}

KeySorter::KeySorter(int key_length, uint32_t n, SortOptions opts)
    : key_length_(key_length), entry_(static_cast<size_t>(key_length) + 4), opts_(std::move(opts)) {
  if (!opts_.env) opts_.env = platform::Env::Default();
  uint32_t r = opts_.run_size ? std::min(opts_.run_size, std::max<uint32_t>(n, 1)) : SortRunSize(n, key_length);
  uint32_t floor_r = static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(std::max<uint32_t>(n, 1)))));
  if (opts_.run_size) floor_r = std::min(floor_r, r);
  // Try twice the buffer first so that the build leaves memory for the rest
  // of the program; halve the run size while that fails.
  bool done = false;
  while (!done && r >= floor_r) {
    try {
      std::vector<uint8_t> trial(static_cast<size_t>(r) * 4 * entry_);
      trial.clear();
      trial.shrink_to_fit();
      buf_.resize(static_cast<size_t>(r) * 2 * entry_);
      done = true;
    } catch (const std::bad_alloc&) {
      r /= 2;
    }
  }
  if (!done) {
    r = floor_r;
    buf_.resize(static_cast<size_t>(r) * 2 * entry_);
  }
  run_ = std::max<uint32_t>(r, 1);
  if (buf_.size() < 2 * entry_ * run_) buf_.resize(2 * entry_ * run_);
}

KeySorter::~KeySorter() {
  if (temp_) {
    temp_.reset();
    (void)opts_.env->Delete(temp_name_);
  }
}

void KeySorter::Add(std::string_view key, uint32_t recno) {
  if (count_ == run_) SpillRun();
  uint8_t* p = buf_.data() + count_ * entry_;
  std::memcpy(p, key.data(), std::min(key.size(), static_cast<size_t>(key_length_)));
  if (key.size() < static_cast<size_t>(key_length_))
    std::memset(p + key.size(), 0, static_cast<size_t>(key_length_) - key.size());
  Put32Be(p + key_length_, recno);
  ++count_;
  ++added_;
}

// Merge sort of `count` entries at `a`, with the second half of the buffer
// as work space. Entries compare as plain bytes: the record number is stored
// big-endian behind the key.
void KeySorter::SortBlock(uint8_t* a, size_t count) {
  const size_t e = entry_;
  uint8_t* work = buf_.data() + static_cast<size_t>(run_) * e;
  // Insertion sort of small blocks first.
  const size_t block = 8;
  std::vector<uint8_t> tmp(e);
  for (size_t start = 0; start < count; start += block) {
    size_t end = std::min(count, start + block);
    for (size_t i = start + 1; i < end; ++i) {
      std::memcpy(tmp.data(), a + i * e, e);
      size_t j = i;
      while (j > start && std::memcmp(a + (j - 1) * e, tmp.data(), e) > 0) {
        std::memcpy(a + j * e, a + (j - 1) * e, e);
        --j;
      }
      std::memcpy(a + j * e, tmp.data(), e);
    }
  }
  uint8_t* src = a;
  uint8_t* dst = work;
  for (size_t width = block; width < count; width *= 2) {
    for (size_t lo = 0; lo < count; lo += 2 * width) {
      size_t mid = std::min(count, lo + width), hi = std::min(count, lo + 2 * width);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (std::memcmp(src + i * e, src + j * e, e) <= 0) {
          std::memcpy(dst + k++ * e, src + i++ * e, e);
        } else {
          std::memcpy(dst + k++ * e, src + j++ * e, e);
        }
      }
      if (i < mid) std::memcpy(dst + k * e, src + i * e, (mid - i) * e), k += mid - i;
      if (j < hi) std::memcpy(dst + k * e, src + j * e, (hi - j) * e);
    }
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(a, src, count * e);
}

void KeySorter::SpillRun() {
  SortBlock(buf_.data(), count_);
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
  uint64_t off = runs_.empty() ? 0 : runs_.back().offset + runs_.back().count * entry_;
  if (!temp_->WriteAll(off, buf_.data(), count_ * entry_).ok())
    Unrecoverable(fatal::kSort, "Temporary sort file cannot be written.", temp_name_);
  runs_.push_back({off, count_});
  count_ = 0;
}

void KeySorter::Finish(const std::function<void(std::string_view, uint32_t)>& out) {
  const size_t e = entry_;
  auto emit = [&](const uint8_t* p) {
    out(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(key_length_)),
        Get32Be(p + key_length_));
  };
  if (runs_.empty()) {
    SortBlock(buf_.data(), count_);
    for (size_t i = 0; i < count_; ++i) emit(buf_.data() + i * e);
    return;
  }
  if (count_ > 0) SpillRun();
  // Merge: the buffer is shared equally among the runs as read buffers.
  struct Reader {
    uint64_t next = 0;   // file offset of the next unread entry
    size_t left = 0;     // entries not yet read from the file
    uint8_t* buf = nullptr;
    size_t cap = 0, have = 0, pos = 0;
  };
  size_t k = runs_.size();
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
  std::vector<size_t> order;  // runs by their current first entry
  for (size_t i = 0; i < k; ++i) {
    rd[i].next = runs_[i].offset;
    rd[i].left = runs_[i].count;
    rd[i].buf = buf_.data() + i * per * e;
    rd[i].cap = per;
    if (refill(rd[i])) order.push_back(i);
  }
  auto head = [&](size_t i) { return rd[i].buf + rd[i].pos * e; };
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return std::memcmp(head(a), head(b), e) < 0; });
  uint64_t produced = 0;
  while (!order.empty()) {
    size_t i = order.front();
    emit(head(i));
    ++produced;
    Reader& r = rd[i];
    ++r.pos;
    if (r.pos == r.have && !refill(r)) {
      order.erase(order.begin());
      continue;
    }
    // Move the run to its new place by bisection.
    size_t lo = 1, hi = order.size();
    const uint8_t* h = head(i);
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (std::memcmp(head(order[mid]), h, e) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // order[1..lo) are smaller: rotate the front into position lo-1.
    std::rotate(order.begin(), order.begin() + 1, order.begin() + static_cast<std::ptrdiff_t>(lo));
  }
  if (produced != added_) Unrecoverable(fatal::kSort, "Sort merge gave a wrong number of keys.", temp_name_);
}

// ---------------------------------------------------------------- tree builder

TreeBuilder::TreeBuilder(Bag& bag, const Tag& tag, uint32_t max_recno)
    : bag_(bag), tag_(tag), widths_(WidthsFor(tag.key_length, max_recno)), capacity_(BranchCapacity(tag.key_length)) {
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
  prev.right = off;
  Page next;
  next.offset = off;
  next.left = prev.offset;
  next.attr = level == 0 ? kAttrLeaf : kAttrBranch;
  next.widths = level == 0 ? widths_ : LeafWidths{};
  l.page = std::move(next);
  l.used = 0;
  PassUp(level + 1, prev.entries.back(), prev.offset);
  bag_.WritePageNow(tag_, prev);
}

void TreeBuilder::PassUp(size_t level, const Entry& last, uint32_t child) {
  if (level >= levels_.size()) {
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
  if (!prev.empty() && l->used + widths_.eb + len - c.dup - c.trail > kLeafPool) {
    StartPage(0);
    l = &levels_[0];
    c = CountsAfter({}, 0, key, tag_.fill, widths_);
  }
  Entry e;
  e.key.assign(key.data(), key.size());
  e.recno = recno;
  l->page.entries.push_back(std::move(e));
  l->used += widths_.eb + len - c.dup - c.trail;
  l->last_trail = c.trail;
}

uint32_t TreeBuilder::Finish() {
  uint32_t root = 0;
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
  if (n == 0 || tag.custom || tag.directory) {
    TreeBuilder b(bag, tag, 0);
    tag.root = b.Finish();
    tag.header_changed = true;
    return;
  }
  KeySorter sorter(tag.key_length, n, opts);
  scan(sorter);
  TreeBuilder b(bag, tag, n);
  std::string last;
  bool have_last = false;
  sorter.Finish([&](std::string_view key, uint32_t recno) {
    if (progress) progress->Step();
    if (tag.unique) {
      if (have_last && key == last) return;
      last.assign(key.data(), key.size());
      have_last = true;
    }
    b.Add(key, recno);
  });
  tag.root = b.Finish();
  tag.header_changed = true;
}

}  // namespace dbs::cdx
