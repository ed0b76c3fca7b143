/*
 * Reads and carries out a FileEdits plan. LowestChange finds where the file first differs, Overlay
 * shows a buffer as it will read afterwards, and ApplyEdits makes the change. Overlay and
 * ApplyEdits both apply the cut before the writes, so the preview matches the result.
 */
#include "engine/dbf/file_edits.h"

#include <algorithm>
#include <cstring>

namespace dbs {

// For size 1000, a cut at 900 and a write at 512, this gives 512.
uint64_t FileEdits::LowestChange(uint64_t size) const {
  uint64_t low = size;
  if (cut_at) low = std::min(low, *cut_at);
  for (const FileEdit& w : writes) low = std::min(low, w.offset);
  return low;
}

void FileEdits::Overlay(uint64_t offset, uint8_t* buf, size_t n) const {
  const uint64_t end = offset + n;
  if (cut_at && *cut_at < end) {
    uint64_t from = std::max(*cut_at, offset);
    std::memset(buf + (from - offset), 0, static_cast<size_t>(end - from));
  }
  for (const FileEdit& w : writes) {
    // Clips each write to the buffer window [offset, end).
    uint64_t a = std::max(w.offset, offset);
    uint64_t b = std::min(w.offset + w.bytes.size(), end);
    if (a >= b) continue;
    std::memcpy(buf + (a - offset), w.bytes.data() + (a - w.offset), static_cast<size_t>(b - a));
  }
}

platform::Status ApplyEdits(platform::File* f, const FileEdits& e) {
  if (e.cut_at) {
    if (platform::Status s = f->Truncate(*e.cut_at); !s.ok()) return s;
  }
  for (const FileEdit& w : e.writes) {
    if (platform::Status s = f->WriteAll(w.offset, w.bytes.data(), w.bytes.size()); !s.ok()) return s;
  }
  return platform::Status::Ok();
}

}  // namespace dbs
