#include "engine/memo/free_space.h"

#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/memo/memo_bytes.h"

namespace dbs::memo {

namespace {
constexpr uint32_t kMaxBlock = 0xFFFFFFFFu;
constexpr uint8_t kPageFill = 0xAD;
}  // namespace

FreeSpace::FreeSpace(platform::File* file, MemoType type, int version, uint32_t block_size)
    : file_(file), type_(type), bs_(block_size) {
  header_size_ = HeaderSize(type, version);
  first_data_ = FirstDataBlock(type, version, block_size);
  if (type == MemoType::kDbt) {
    kind_ = Kind::kNone;
  } else if (type == MemoType::kSmt || version == kVersionSix) {
    kind_ = Kind::kHeaderList;
    capacity_ = kHeaderCapacity;
  } else if (version == kVersionFlex || version == kVersionClip) {
    kind_ = Kind::kPageList;
    capacity_ = (kNewPageSize - 2) / 8;
  } else {
    kind_ = Kind::kTransient;
  }
}

uint32_t FreeSpace::PageBlocks() const {
  return static_cast<uint32_t>(BlocksFor(MemoType::kFpt, bs_, page_size_));
}

MemoFault FreeSpace::Read() {
  header_.assign(kMaxHeaderSize, 0);
  size_t got = 0;
  platform::Status s = file_->Read(0, header_.data(), header_.size(), &got);
  if (!s.ok() || got < 512) return MemoFault::ReadError(s);
  uint64_t size = 0;
  s = file_->Size(&size);
  if (!s.ok()) return MemoFault::ReadError(s);
  // A next free block inside the header would hand the header out as memo
  // space; memos never start before the first data block.
  next_free_ = std::max(GetNextFree(type_, header_.data()), first_data_);
  // Nothing lives beyond the end of the file: a damaged next free block far
  // past it would make the next memo land terabytes into the file.
  if (bs_ != 0) {
    uint64_t end_block = std::max<uint64_t>((size + bs_ - 1) / bs_, first_data_);
    if (next_free_ > end_block) next_free_ = static_cast<uint32_t>(end_block);
  }
  next_free_read_ = next_free_;
  runs_.clear();
  MemoFault f;
  if (kind_ == Kind::kHeaderList) f = ReadHeaderList();
  if (kind_ == Kind::kPageList) f = ReadPageList(size);
  if (!f.ok()) return f;

  // Keep only runs that lie in the used space, clear of the header, the
  // pages and each other: a damaged list must never hand out live blocks.
  std::vector<FreeRun> stored;
  stored.swap(runs_);
  for (const FreeRun& r : stored) {
    uint64_t end = uint64_t{r.first} + r.blocks;
    if (r.blocks == 0 || r.first < first_data_ || end > next_free_) continue;
    if (OverlapsPages(r.first, r.blocks) || OverlapsKnown(r.first, r.blocks)) continue;
    runs_.push_back({r.first, r.blocks, false});
  }
  // A run left out must leave the stored list too: one lying beyond the used
  // space would otherwise count as free once memos grow over it.
  if (runs_.size() != stored.size()) runs_changed_ = true;
  Sort();
  return {};
}

void FreeSpace::Claim(uint32_t first, uint32_t blocks) {
  const uint64_t end = uint64_t{first} + blocks;
  std::vector<FreeRun> kept;
  for (const FreeRun& r : runs_) {
    const uint64_t r_end = uint64_t{r.first} + r.blocks;
    if (r_end <= first || r.first >= end) {
      kept.push_back(r);
      continue;
    }
    runs_changed_ = true;
    if (r.first < first) kept.push_back({r.first, first - r.first, true});
    if (r_end > end) kept.push_back({static_cast<uint32_t>(end), static_cast<uint32_t>(r_end - end), true});
  }
  runs_.swap(kept);
  Sort();
}

void FreeSpace::SetNextFree(uint32_t block) {
  next_free_ = block;
  dirty_ = true;
}

MemoFault FreeSpace::ReadHeaderList() {
  uint16_t count = GetLe16(&header_[18]);
  if (count > kHeaderCapacity) return MemoFault::Corrupt();
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* slot = &header_[20 + 6 * size_t{i}];
    runs_.push_back({GetLe32(slot + 2), GetLe16(slot), false});
  }
  return {};
}

MemoFault FreeSpace::ReadPageList(uint64_t file_size) {
  rev_off_ = GetLe32(&header_[524]);
  dir_off_ = GetLe32(&header_[528]);
  counter_ = GetLe32(&header_[532]);
  page_size_ = kNewPageSize;
  capacity_ = (kNewPageSize - 2) / 8;
  if (dir_off_ == 0) {
    rev_off_ = 0;  // a reverse page without a directory page is not used
    return {};
  }
  uint8_t bh[8];
  size_t got = 0;
  platform::Status s = file_->Read(dir_off_, bh, sizeof bh, &got);
  if (!s.ok() || got < sizeof bh || GetBe32(bh) != blk::kFreePage) return MemoFault::Corrupt();
  page_size_ = GetBe32(bh + 4);
  if (page_size_ < 2 || uint64_t{dir_off_} + 8 + page_size_ > file_size) return MemoFault::Corrupt();
  // Pages must lie in the used space, or writing them would damage the
  // header or run past the used blocks.
  for (uint32_t off : {dir_off_, rev_off_}) {
    if (off == 0) continue;
    uint64_t end_block = (uint64_t{off} + 8 + page_size_ + bs_ - 1) / bs_;
    if (off / bs_ < first_data_ || end_block > next_free_) return MemoFault::Corrupt();
  }
  std::vector<uint8_t> page(page_size_);
  s = file_->Read(uint64_t{dir_off_} + 8, page.data(), page.size(), &got);
  if (!s.ok() || got < page.size()) return MemoFault::Corrupt();
  capacity_ = (page_size_ - 2) / 8;
  uint16_t stored = GetLe16(page.data());
  size_t count = stored >= 3 ? (stored - 3u) / 4u : 0;
  count = std::min(count, capacity_);  // more entries than the page can hold: the rest is ignored
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = &page[2 + 8 * i];
    runs_.push_back({GetLe32(e) / bs_, GetLe32(e + 4) / bs_, false});
  }
  return {};
}

bool FreeSpace::OverlapsPages(uint64_t first, uint64_t blocks) const {
  if (kind_ != Kind::kPageList) return false;
  for (uint32_t off : {dir_off_, rev_off_}) {
    if (off == 0) continue;
    uint64_t p = off / bs_;
    uint64_t pend = (uint64_t{off} + 8 + page_size_ + bs_ - 1) / bs_;
    if (first < pend && p < first + blocks) return true;
  }
  return false;
}

bool FreeSpace::OverlapsKnown(uint64_t first, uint64_t blocks) const {
  for (const FreeRun& r : runs_) {
    if (first < uint64_t{r.first} + r.blocks && r.first < first + blocks) return true;
  }
  return false;
}

void FreeSpace::Sort() {
  std::stable_sort(runs_.begin(), runs_.end(),
                   [](const FreeRun& a, const FreeRun& b) { return a.blocks < b.blocks; });
}

// Joins touching runs and gives runs at the end of the used space back to
// the file, until nothing changes. Runs are joined whichever of the two comes
// first in the list.
void FreeSpace::Merge() {
  bool again = true;
  while (again) {
    again = false;
    for (size_t i = 0; i < runs_.size() && !again; ++i) {
      FreeRun& r = runs_[i];
      if (uint64_t{r.first} + r.blocks == next_free_) {
        next_free_ -= r.blocks;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
        runs_changed_ = dirty_ = again = true;
        break;
      }
      for (size_t j = 0; j < runs_.size(); ++j) {
        if (j == i) continue;
        FreeRun& o = runs_[j];
        if (uint64_t{r.first} + r.blocks == o.first) {
          r.blocks += o.blocks;
        } else if (uint64_t{o.first} + o.blocks == r.first) {
          r.first = o.first;
          r.blocks += o.blocks;
        } else {
          continue;
        }
        r.changed = true;
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(j));
        runs_changed_ = dirty_ = again = true;
        break;
      }
    }
  }
}

MemoFault FreeSpace::Free(uint32_t block, uint64_t bytes) {
  if (kind_ == Kind::kNone || block == 0) return {};
  if (bytes == 0 && type_ == MemoType::kFpt) {
    uint8_t bh[8];
    size_t got = 0;
    platform::Status s = file_->Read(uint64_t{block} * bs_, bh, sizeof bh, &got);
    if (!s.ok()) return MemoFault::ReadError(s);
    if (got < sizeof bh) return {};  // beyond the end of the file: nothing to free
    uint32_t t = GetBe32(bh);
    if (t == blk::kFreePage || t == blk::kFreeRun) return {};  // free space already
    bytes = uint64_t{GetBe32(bh + 4)} + 8;
  }
  uint64_t blocks = bs_ ? (bytes + bs_ - 1) / bs_ : 0;
  if (blocks == 0) return MemoFault::Corrupt();
  if (block < first_data_ || block + blocks > next_free_) return {};
  if (OverlapsPages(block, blocks) || OverlapsKnown(block, blocks)) return {};
  dirty_ = true;
  if (block + blocks == next_free_) {
    next_free_ -= static_cast<uint32_t>(blocks);
    Merge();
    Sort();
    return {};
  }
  runs_changed_ = true;
  bool taken = false;
  for (FreeRun& r : runs_) {
    if (uint64_t{r.first} + r.blocks == block) {
      r.blocks += static_cast<uint32_t>(blocks);
    } else if (block + blocks == r.first) {
      r.first = block;
      r.blocks += static_cast<uint32_t>(blocks);
    } else {
      continue;
    }
    r.changed = taken = true;
    break;
  }
  if (!taken) runs_.push_back({block, static_cast<uint32_t>(blocks), true});
  Merge();
  Sort();
  return {};
}

MemoFault FreeSpace::AllocateBlocks(uint64_t blocks, uint32_t* block) {
  if (blocks == 0) blocks = 1;
  dirty_ = true;
  if (kind_ != Kind::kNone) {
    for (size_t i = 0; i < runs_.size(); ++i) {
      FreeRun& r = runs_[i];
      if (r.blocks < blocks) continue;
      *block = r.first;
      runs_changed_ = true;
      r.first += static_cast<uint32_t>(blocks);
      r.blocks -= static_cast<uint32_t>(blocks);
      if (r.blocks == 0) {
        runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        r.changed = true;
        Sort();
      }
      return {};
    }
  }
  if (uint64_t{next_free_} + blocks > kMaxBlock) {
    return {gen::kWrite, sub::kWrite, platform::oserr::kDiskFull};
  }
  *block = next_free_;
  next_free_ += static_cast<uint32_t>(blocks);
  return {};
}

MemoFault FreeSpace::Allocate(uint64_t bytes, uint32_t* block) {
  return AllocateBlocks(BlocksFor(type_, bs_, bytes), block);
}

MemoFault FreeSpace::WritePage(uint32_t offset, bool reverse, const std::vector<FreeRun>& stored) {
  std::vector<uint8_t> page(8 + size_t{page_size_}, kPageFill);
  PutBe32(&page[0], blk::kFreePage);
  PutBe32(&page[4], page_size_);
  PutLe16(&page[8], static_cast<uint16_t>(4 * stored.size() + 3));
  for (size_t i = 0; i < stored.size(); ++i) {
    uint32_t off = stored[i].first * bs_;
    uint32_t size = stored[i].blocks * bs_;
    uint8_t* e = &page[10 + 8 * i];
    PutLe32(e, reverse ? size : off);
    PutLe32(e + 4, reverse ? off : size);
  }
  platform::Status s = file_->WriteAll(offset, page.data(), page.size());
  if (!s.ok()) return MemoFault::WriteError(s);
  return {};
}

MemoFault FreeSpace::WriteBack() {
  wrote_ = false;
  if (!dirty_ && !runs_changed_) return {};
  MemoFault f;
  if (kind_ == Kind::kHeaderList) {
    size_t n = std::min<size_t>(runs_.size(), kHeaderCapacity);
    PutLe16(&header_[18], static_cast<uint16_t>(n));
    std::memset(&header_[20], 0, 492);
    size_t skip = runs_.size() - n;
    for (size_t i = 0; i < n; ++i) {
      const FreeRun& r = runs_[skip + i];
      uint8_t* slot = &header_[20 + 6 * i];
      // Slots count blocks in 16 bits; a larger run is recorded as the
      // largest part that fits, the rest stays idle until the next pack.
      PutLe16(slot, static_cast<uint16_t>(std::min<uint32_t>(r.blocks, 0xFFFF)));
      PutLe32(slot + 2, r.first);
    }
  } else if (kind_ == Kind::kPageList) {
    ++counter_;
    if (runs_.empty() && dir_off_ != 0) {
      // The pages go only when they are the last blocks of the file, whole
      // blocks one after the other: a damaged page offset must not cut off
      // the memos behind it.
      const uint64_t pb = PageBlocks();
      uint32_t lower = rev_off_ ? std::min(dir_off_, rev_off_) : dir_off_;
      uint32_t upper = rev_off_ ? std::max(dir_off_, rev_off_) : dir_off_;
      bool whole = dir_off_ % bs_ == 0 && rev_off_ % bs_ == 0;
      bool adjacent = !rev_off_ || uint64_t{upper / bs_} == lower / bs_ + pb;
      if (whole && adjacent && upper / bs_ + pb == next_free_) {
        uint64_t total = pb * (rev_off_ ? 2 : 1);
        dir_off_ = rev_off_ = 0;
        next_free_ -= static_cast<uint32_t>(total);
      }
    } else if (!runs_.empty() && dir_off_ == 0) {
      page_size_ = kNewPageSize;
      capacity_ = (kNewPageSize - 2) / 8;
      uint32_t dir_block = 0, rev_block = 0;
      f = AllocateBlocks(PageBlocks(), &dir_block);
      if (f.ok()) f = AllocateBlocks(PageBlocks(), &rev_block);
      if (!f.ok()) return f;
      if (uint64_t{dir_block} * bs_ > 0xFFFFFFFFull || uint64_t{rev_block} * bs_ > 0xFFFFFFFFull) {
        return {gen::kWrite, sub::kWrite, platform::oserr::kDiskFull};
      }
      dir_off_ = dir_block * bs_;
      rev_off_ = rev_block * bs_;
      runs_changed_ = true;
    }
    if (dir_off_ != 0 && runs_changed_) {
      // The page keeps the largest runs (the end of the list) whose byte
      // offset and size fit the page's 32-bit entries.
      std::vector<FreeRun> stored;
      for (auto it = runs_.rbegin(); it != runs_.rend() && stored.size() < capacity_; ++it) {
        if ((uint64_t{it->first} + it->blocks) * bs_ <= 0xFFFFFFFFull) stored.insert(stored.begin(), *it);
      }
      f = WritePage(dir_off_, false, stored);
      if (f.ok() && rev_off_ != 0) f = WritePage(rev_off_, true, stored);
      if (!f.ok()) return f;
    }
    PutLe32(&header_[524], rev_off_);
    PutLe32(&header_[528], dir_off_);
    PutLe32(&header_[532], counter_);
  }
  if (runs_changed_ && kind_ == Kind::kPageList) {
    for (FreeRun& r : runs_) {
      if (!r.changed) continue;
      uint64_t bytes = uint64_t{r.blocks} * bs_;
      if (bytes >= 8) {
        uint8_t bh[8];
        PutBe32(bh, blk::kFreeRun);
        PutBe32(bh + 4, static_cast<uint32_t>(std::min<uint64_t>(bytes - 8, 0xFFFFFFFFull)));
        platform::Status s = file_->WriteAll(uint64_t{r.first} * bs_, bh, sizeof bh);
        if (!s.ok()) return MemoFault::WriteError(s);
      }
      r.changed = false;
    }
  }
  PutNextFree(type_, header_.data(), next_free_);
  platform::Status s = file_->WriteAll(0, header_.data(), header_size_);
  if (!s.ok()) return MemoFault::WriteError(s);
  wrote_ = true;
  if (next_free_ < next_free_read_) {
    uint64_t size = 0;
    uint64_t end = uint64_t{next_free_} * bs_;
    s = file_->Size(&size);
    if (s.ok() && size > end) s = file_->Truncate(end);
    if (!s.ok()) return MemoFault::WriteError(s);
  }
  dirty_ = runs_changed_ = false;
  return {};
}

}  // namespace dbs::memo
