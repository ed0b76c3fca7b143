/*
 * Serves rows of a RecordSource by number through a cache that is filled a block at a time. Row()
 * calls Fetch() on a miss. Fetch() picks the block, MoveTo() reaches it by the shortest route, and
 * TrimCache() bounds memory. pos_ lets the next move start where the source stands, and ShrinkTo()
 * lowers count_ when skips fall short.
 */
#include "ui/record_window.h"

#include <algorithm>
#include <climits>

namespace dbs::ui {

RecordWindow::RecordWindow(RecordSource source) : source_(std::move(source)) {
  // A source that lacks any required callback shows zero rows, and a negative count is clamped to
  // 0.
  count_ = Usable() ? std::max<int64_t>(0, source_.row_count()) : 0;
}

void RecordWindow::Reload() {
  cache_.clear();
  pos_ = -1;
  count_ = Usable() ? std::max<int64_t>(0, source_.row_count()) : 0;
}

const std::vector<std::string>& RecordWindow::Row(int64_t row) {
  static const std::vector<std::string> kNone;
  if (row < 0 || row >= count_) return kNone;
  auto it = cache_.find(row);
  if (it == cache_.end()) {
    Fetch(row);
    it = cache_.find(row);
    if (it == cache_.end()) return kNone;
  }
  return it->second;
}

void RecordWindow::Fetch(int64_t row) {
  int64_t start;
  if (!cache_.empty() && row == cache_.rbegin()->first + 1) {
    start = row;  // scrolling down: the next block
  } else if (!cache_.empty() && row == cache_.begin()->first - 1) {
    start = std::max<int64_t>(0, row - kBlock + 1);  // scrolling up: the block before
  } else {
    // On a jump, the block starts a quarter block before the row and is pulled back so it does not
    // pass the end; e.g. count 100 and row 90 give min(74, 36) = 36, so rows 36..99 are read.
    start = std::max<int64_t>(0, std::min(row - kBlock / 4, count_ - kBlock));
  }
  int64_t end = std::min(count_, start + kBlock);
  if (!MoveTo(start)) return;
  for (int64_t r = start; r < end; ++r) {
    if (r > start) {
      int64_t moved = source_.skip(1);
      reads_.skipped += moved < 0 ? -moved : moved;
      if (moved != 1) {
        if (moved == 0) ShrinkTo(r);  // the source ended early
        // When skip moved 0, the source is still on row r-1; any other shortfall leaves its
        // position unknown.
        pos_ = moved == 0 ? r - 1 : -1;
        break;
      }
    }
    pos_ = r;
    if (cache_.find(r) == cache_.end()) {
      cache_[r] = source_.line();
      ++reads_.lines;
    }
  }
  TrimCache(row);
}

bool RecordWindow::MoveTo(int64_t target) {
  int64_t from_top = target;
  int64_t from_bottom = source_.go_bottom ? count_ - 1 - target : INT64_MAX;
  int64_t from_here = pos_ >= 0 ? (target > pos_ ? target - pos_ : pos_ - target) : INT64_MAX;
  int64_t base;
  if (from_here <= from_top && from_here <= from_bottom) {
    base = pos_;
  } else if (from_top <= from_bottom) {
    source_.go_top();
    ++reads_.jumps;
    base = 0;
  } else {
    source_.go_bottom();
    ++reads_.jumps;
    base = count_ - 1;
  }
  int64_t want = target - base;
  int64_t moved = want == 0 ? 0 : source_.skip(want);
  reads_.skipped += moved < 0 ? -moved : moved;
  if (moved == want) {
    pos_ = target;
    return true;
  }
  // The source holds fewer rows than it reported.
  if (want > 0) {
    pos_ = base + moved;
    ShrinkTo(pos_ + 1);
  } else {
    // Went up from the bottom and met the top early: the rows above the
    // bottom are all there are.
    pos_ = 0;
    // The skip from the bottom moved -moved rows before meeting the top, so the rows are 0..-moved
    // and the count is -moved+1.
    ShrinkTo(-moved + 1);
  }
  return pos_ == target;
}

void RecordWindow::ShrinkTo(int64_t count) {
  if (count >= count_) return;
  count_ = std::max<int64_t>(0, count);
  for (auto it = cache_.lower_bound(count_); it != cache_.end();) it = cache_.erase(it);
  if (on_shrink_) on_shrink_(count_);
}

void RecordWindow::TrimCache(int64_t around) {
  const int64_t keep = 4 * kBlock;
  if (static_cast<int64_t>(cache_.size()) <= keep) return;
  for (auto it = cache_.begin(); it != cache_.end();) {
    // Once the cache holds more than 256 rows, only rows within 128 of the row just fetched are
    // kept.
    if (it->first < around - keep / 2 || it->first > around + keep / 2)
      it = cache_.erase(it);
    else
      ++it;
  }
}

}  // namespace dbs::ui
