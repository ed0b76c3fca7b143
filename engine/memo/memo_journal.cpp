/*
 * Wraps a platform file so that a series of writes and truncations can be undone. Before any byte
 * changes, Keep saves its current contents; RollBack writes the saved pieces back and truncates to
 * the size at the first change. Reads are cached in read_ so that Keep can take old bytes from
 * them, and each write or truncate drops the cached reads it overlaps. The size is tracked in
 * size_ and asked for again after a failure.
 */
#include "engine/memo/memo_journal.h"

#include <algorithm>

namespace dbs::memo {

platform::Status JournaledFile::Size(uint64_t* size) {
  // The size is asked of the file once, then kept up to date by Write and Truncate.
  if (!size_known_) {
    platform::Status s = base_->Size(&size_);
    if (!s.ok()) return s;
    size_known_ = true;
  }
  *size = size_;
  return platform::Status::Ok();
}

platform::Status JournaledFile::Start() {
  // Only the first change records size_before_.
  if (started_) return platform::Status::Ok();
  platform::Status s = Size(&size_before_);
  started_ = s.ok();
  return s;
}

platform::Status JournaledFile::Read(uint64_t offset, void* buf, size_t n, size_t* got) {
  platform::Status s = base_->Read(offset, buf, n, got);
  // Keeps a copy of every non-empty read for Keep to reuse.
  if (s.ok() && *got > 0) read_.push_back({offset, std::string(static_cast<const char*>(buf), *got)});
  return s;
}

platform::Status JournaledFile::Keep(uint64_t offset, uint64_t n) {
  uint64_t size = 0;
  platform::Status s = Size(&size);
  // Nothing past the end is saved, because RollBack's truncation removes those bytes. With size
  // 1000, a 100-byte write at 950 saves 50 bytes.
  if (!s.ok() || offset >= size || n == 0) return s;
  Saved keep;
  keep.offset = offset;
  size_t len = static_cast<size_t>(std::min(n, size - offset));
  // Bytes read before and not written since are the bytes there now.
  for (const Saved& r : read_) {
    // A cached read is used only when it covers the whole range.
    if (r.offset <= offset && offset + len <= r.offset + r.bytes.size()) {
      keep.bytes = r.bytes.substr(static_cast<size_t>(offset - r.offset), len);
      break;
    }
  }
  if (keep.bytes.size() != len) {
    keep.bytes.resize(len);
    s = base_->ReadExact(offset, keep.bytes.data(), keep.bytes.size());
  }
  if (s.ok()) saved_.push_back(std::move(keep));
  return s;
}

void JournaledFile::Forget(uint64_t offset, uint64_t n) {
  // Drops every cached read that overlaps [offset, offset + n), since its bytes may no longer
  // match the file.
  std::erase_if(read_, [&](const Saved& r) { return r.offset < offset + n && offset < r.offset + r.bytes.size(); });
}

platform::Status JournaledFile::Write(uint64_t offset, const void* buf, size_t n, size_t* put) {
  platform::Status s = Start();
  if (s.ok()) s = Keep(offset, n);
  if (!s.ok()) {
    // Without the old bytes the write could not be undone: it is not made.
    *put = 0;
    return s;
  }
  Forget(offset, n);
  s = base_->Write(offset, buf, n, put);
  if (s.ok())
    size_ = std::max<uint64_t>(size_, offset + *put);
  else
    size_known_ = false;  // a write cut short may have grown the file
  return s;
}

platform::Status JournaledFile::Truncate(uint64_t size) {
  platform::Status s = Start();
  uint64_t now = 0;
  if (s.ok()) s = Size(&now);
  if (s.ok() && size < now) s = Keep(size, now - size);
  if (!s.ok()) return s;
  // UINT64_MAX - size as the length covers everything after size without offset + n overflowing.
  Forget(size, UINT64_MAX - size);
  s = base_->Truncate(size);
  if (s.ok())
    size_ = size;
  else
    size_known_ = false;
  return s;
}

bool JournaledFile::RollBack() {
  if (!started_) return true;
  bool ok = true;
  // Restored newest first, so where saves overlap, the oldest bytes, those from before any change,
  // are written last and win.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    ok = base_->WriteAll(it->offset, it->bytes.data(), it->bytes.size()).ok() && ok;
  size_known_ = false;
  read_.clear();
  uint64_t size = 0;
  if (!base_->Size(&size).ok()) return false;
  // Truncating to the size before the first change removes anything the writes appended.
  if (size != size_before_) ok = base_->Truncate(size_before_).ok() && ok;
  saved_.clear();
  started_ = false;
  return ok;
}

}  // namespace dbs::memo
