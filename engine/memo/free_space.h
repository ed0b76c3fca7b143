// Free space of a memo file while one memo write runs.
//
// The list is read from the file at the start of every memo write and written
// back at its end (never kept between writes, so several programs sharing the
// file under its lock always see the current list). Runs are kept sorted by
// size, smallest first, so the first run that fits is the best fit.
//
// Where the list lives depends on the file:
//   DBT              none: freed space is never reused
//   FPT version 1    none stored: a freed run is reusable only within the
//                    write that freed it
//   FPT version 2,   header list: count at 18, 82 slots of 6 bytes from 20
//   SMT
//   FPT versions     page list: a directory page (offset, size per run) and a
//   3 and 4          reverse page (size, offset) stored like memos of type
//                    1000, found through header offsets 528 and 524; each
//                    free run starts with a block header of type 1001
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dbf/dbf_area.h"
#include "engine/memo/memo_format.h"
#include "platform/env.h"

namespace dbs::memo {

struct FreeRun {
  uint32_t first = 0;   // first block
  uint32_t blocks = 0;  // number of blocks
  bool changed = false; // its free-block header must be (re)written
};

class FreeSpace {
 public:
  enum class Kind { kNone, kTransient, kHeaderList, kPageList };
  static constexpr uint32_t kHeaderCapacity = 82;
  static constexpr uint32_t kNewPageSize = 1010;

  FreeSpace(platform::File* file, MemoType type, int version, uint32_t block_size);

  // Reads the header and the stored list. Nothing is changed on failure.
  MemoFault Read();
  // Frees the run starting at `block`. `bytes` is its size in bytes
  // (including the block header for FPT); 0 takes the size from the run's
  // FPT block header. A run that is not a plausible used run (inside the
  // header, beyond the used space, already free or a free-list page) is left
  // alone rather than handed out twice.
  MemoFault Free(uint32_t block, uint64_t bytes);
  // Allocates a run for a memo of `bytes` data bytes (block rule of the
  // file type), best fit from the list or at the end of the file.
  MemoFault Allocate(uint64_t bytes, uint32_t* block);
  // Writes list, pages and header back when anything changed, and cuts the
  // file when its used space shrank.
  MemoFault WriteBack();

  // Repairs. Takes [first, first + blocks) out of the listed free runs (a
  // run that holds a live memo must never be handed out again); the parts
  // of a run on either side stay free.
  void Claim(uint32_t first, uint32_t blocks);
  // Sets the next free block and has the header written at WriteBack.
  void SetNextFree(uint32_t block);

  Kind kind() const { return kind_; }
  uint32_t next_free() const { return next_free_; }
  const std::vector<FreeRun>& runs() const { return runs_; }
  size_t capacity() const { return capacity_; }
  uint32_t directory_offset() const { return dir_off_; }
  uint32_t reverse_offset() const { return rev_off_; }
  uint32_t change_counter() const { return counter_; }
  uint32_t page_size() const { return page_size_; }
  // Blocks one free-list page occupies (its 8-byte block header included).
  uint32_t PageBlocks() const;
  // Whether WriteBack wrote anything.
  bool wrote() const { return wrote_; }

 private:
  bool OverlapsKnown(uint64_t first, uint64_t blocks) const;
  bool OverlapsPages(uint64_t first, uint64_t blocks) const;
  void Merge();
  void Sort();
  MemoFault AllocateBlocks(uint64_t blocks, uint32_t* block);
  MemoFault ReadHeaderList();
  MemoFault ReadPageList(uint64_t file_size);
  MemoFault WritePage(uint32_t offset, bool reverse, const std::vector<FreeRun>& stored);

  platform::File* file_;
  MemoType type_;
  uint32_t bs_;
  Kind kind_ = Kind::kNone;
  std::vector<uint8_t> header_;
  uint32_t header_size_ = 512;
  uint32_t first_data_ = 1;
  uint32_t next_free_ = 0;
  uint32_t next_free_read_ = 0;
  std::vector<FreeRun> runs_;
  size_t capacity_ = 0;
  uint32_t rev_off_ = 0;
  uint32_t dir_off_ = 0;
  uint32_t counter_ = 0;
  uint32_t page_size_ = kNewPageSize;
  bool dirty_ = false;          // header (next free block) must be written
  bool runs_changed_ = false;   // the stored list must be written
  bool wrote_ = false;
};

}  // namespace dbs::memo
