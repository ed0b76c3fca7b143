// The rows of a record browse, read on demand through a RecordSource a
// window at a time: the rows around the ones last shown are kept, and the
// source is moved from its current position, its top or its bottom,
// whichever is nearest. The whole source is never walked, so a browse over a
// table of any size opens at once. Every toolkit's record browse draws from
// one of these.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace dbs::ui {

// How much a record browse has read from its source.
struct SourceReads {
  int64_t lines = 0;    // rows read
  int64_t skipped = 0;  // rows moved over by skips
  int64_t jumps = 0;    // go-top and go-bottom calls
};

class RecordWindow {
 public:
  static constexpr int64_t kBlock = 64;

  explicit RecordWindow(RecordSource source);

  // The rows the source reported (fewer once it ended early).
  int64_t count() const { return count_; }
  size_t columns() const { return source_.headers.size(); }
  const std::vector<std::string>& headers() const { return source_.headers; }
  // The cells of row `row` (from 0), read if needed; empty past the end.
  const std::vector<std::string>& Row(int64_t row);
  // Drops what was read and takes the row count afresh.
  void Reload();
  const SourceReads& reads() const { return reads_; }
  // Called when a read found the source shorter than its count: the view
  // shows fewer rows from now on. It may be called while the view draws.
  void OnShrink(std::function<void(int64_t count)> fn) { on_shrink_ = std::move(fn); }

 private:
  void Fetch(int64_t row);
  // Moves the source to row `target`; false when the source ended before it.
  bool MoveTo(int64_t target);
  void ShrinkTo(int64_t count);
  void TrimCache(int64_t around);
  bool Usable() const { return source_.row_count && source_.line && source_.go_top && source_.skip; }

  RecordSource source_;
  int64_t count_ = 0;
  int64_t pos_ = -1;  // the source's current row; -1: unknown
  std::map<int64_t, std::vector<std::string>> cache_;
  SourceReads reads_;
  std::function<void(int64_t)> on_shrink_;
};

}  // namespace dbs::ui
