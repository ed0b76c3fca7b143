// The undo journal of one memo write.
//
// A memo write changes several places of the memo file one after the other:
// the memo's blocks (which may be the blocks of the memo it replaces), the
// free-list pages, the free-block headers of freed runs (which overwrite the
// block header of a freed memo) and the file header. When one of these
// writes fails, the file would be left with some of them done: the old memo
// overwritten or listed as free while the record still refers to it. The
// journal keeps the bytes each write replaces, so that a failed memo write
// can put the file back as it was before it started, under the same lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"

namespace dbs::memo {

// A File that passes every call to another one and keeps, before each write
// or cut, the bytes that will be replaced.
class JournaledFile final : public platform::File {
 public:
  explicit JournaledFile(platform::File* base) : base_(base) {}

  // Reads are passed on and remembered: the bytes a later write replaces
  // are often bytes the write read before (the header, free-list pages).
  platform::Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override;
  platform::Status Write(uint64_t offset, const void* buf, size_t n, size_t* put) override;
  // The length is asked of the file once; every change after that goes
  // through this journal (the memo write holds the memo file), so it is
  // known from then on, until a write or cut fails.
  platform::Status Size(uint64_t* size) override;
  platform::Status Truncate(uint64_t size) override;
  platform::Status Sync() override { return base_->Sync(); }
  platform::Status Lock(uint64_t offset, uint64_t length, platform::LockType type,
                        platform::LockWait wait) override {
    return base_->Lock(offset, length, type, wait);
  }
  platform::Status Unlock(uint64_t offset, uint64_t length) override { return base_->Unlock(offset, length); }
  const std::string& Path() const override { return base_->Path(); }

  // Writes the kept bytes back, the last change first, and cuts the file to
  // the length it had before the first change. False when that failed too.
  bool RollBack();

 private:
  // Notes the file's length before the first change.
  platform::Status Start();
  // Keeps the bytes of [offset, offset + n) that exist now.
  platform::Status Keep(uint64_t offset, uint64_t n);
  // Drops what was read of [offset, offset + n), which is about to change.
  void Forget(uint64_t offset, uint64_t n);

  struct Saved {
    uint64_t offset;
    std::string bytes;
  };
  platform::File* base_;
  std::vector<Saved> saved_;
  std::vector<Saved> read_;  // bytes read and not written since
  bool started_ = false;
  uint64_t size_before_ = 0;
  bool size_known_ = false;
  uint64_t size_ = 0;
};

}  // namespace dbs::memo
