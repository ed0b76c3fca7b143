#include "engine/memo/memo_journal.h"

#include <algorithm>

namespace dbs::memo {

platform::Status JournaledFile::Start() {
  if (started_) return platform::Status::Ok();
  platform::Status s = base_->Size(&size_before_);
  started_ = s.ok();
  return s;
}

platform::Status JournaledFile::Keep(uint64_t offset, uint64_t n) {
  uint64_t size = 0;
  platform::Status s = base_->Size(&size);
  if (!s.ok() || offset >= size || n == 0) return s;
  Saved keep;
  keep.offset = offset;
  keep.bytes.resize(static_cast<size_t>(std::min(n, size - offset)));
  s = base_->ReadExact(offset, keep.bytes.data(), keep.bytes.size());
  if (s.ok()) saved_.push_back(std::move(keep));
  return s;
}

platform::Status JournaledFile::Write(uint64_t offset, const void* buf, size_t n, size_t* put) {
  platform::Status s = Start();
  if (s.ok()) s = Keep(offset, n);
  if (!s.ok()) {
    // Without the old bytes the write could not be undone: it is not made.
    *put = 0;
    return s;
  }
  return base_->Write(offset, buf, n, put);
}

platform::Status JournaledFile::Truncate(uint64_t size) {
  platform::Status s = Start();
  uint64_t now = 0;
  if (s.ok()) s = base_->Size(&now);
  if (s.ok() && size < now) s = Keep(size, now - size);
  if (!s.ok()) return s;
  return base_->Truncate(size);
}

bool JournaledFile::RollBack() {
  if (!started_) return true;
  bool ok = true;
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    ok = base_->WriteAll(it->offset, it->bytes.data(), it->bytes.size()).ok() && ok;
  uint64_t size = 0;
  if (!base_->Size(&size).ok()) return false;
  if (size != size_before_) ok = base_->Truncate(size_before_).ok() && ok;
  saved_.clear();
  started_ = false;
  return ok;
}

}  // namespace dbs::memo
