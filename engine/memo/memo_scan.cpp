/*
 * Checks a memo file against the memo references of a table's records and plans repairs without
 * changing the file; ApplyMemoPlan later carries out the memo-file side of that plan. Checker::Run
 * reads the header and then, in order, reads the free list, clears references that cannot point at
 * a memo, keeps one owner for each group of overlapping memos and plans copies for the others,
 * claims owners lying in free space, and settles the next free block, which also places the
 * copies. Each step adds findings to the MemoScan that ScanMemo returns.
 */
#include "engine/memo/memo_scan.h"

#include <algorithm>

#include "engine/memo/free_space.h"
#include "engine/memo/memo_bytes.h"

namespace dbs::memo {

namespace {

// Buffer size for reads and copies: DbtLength and ApplyMemoPlan move data in pieces of at most
// this many bytes.
constexpr size_t kPiece = 65536;

// Block types a memo can have; the free-list page (1000) and the free-run
// header (1001) are no memo, and neither is anything unknown.
bool IsMemoBlockType(uint32_t t) {
  switch (t) {
    case blk::kPicture: case blk::kText: case blk::kObject: case blk::kSixDouble: case blk::kSixDate:
    case blk::kSixLogical: case blk::kSixChar: case blk::kSixArray: case blk::kFlexArray:
      return true;
    default: return t >= blk::kFlexNil && t <= blk::kFlexZero;
  }
}

std::string Where(const MemoUse& u) {
  return "record " + std::to_string(u.record) + ", field " + std::to_string(u.field);
}

// A reference that passed CheckUses: its index into the uses and the run of blocks its memo takes.
// end() is one past the last block.
struct Kept {
  size_t use = 0;
  uint32_t block = 0;
  uint32_t blocks = 0;
  uint64_t end() const { return uint64_t{block} + blocks; }
};

class Checker {
 public:
  Checker(platform::File* f, MemoType type, const std::vector<MemoUse>& uses, MemoScan* out)
      : f_(f), type_(type), uses_(uses), s_(*out) {}

  void Run() {
    if (!f_->Size(&size_).ok()) return Bad("the memo file's size cannot be read");
    std::vector<uint8_t> hdr(kMaxHeaderSize, 0);
    size_t got = 0;
    // A read shorter than 512 bytes counts as no header. The full buffer is requested so that
    // ParseHeader sees as many header bytes as exist.
    if (!f_->Read(0, hdr.data(), hdr.size(), &got).ok() || got < 512)
      return Bad("the memo file is shorter than a memo header (" + std::to_string(size_) + " bytes)");
    if (type_ == MemoType::kDbt) {
      s_.version = kVersionStandard;
      s_.block_size = kDbtBlockSize;
    } else {
      HeaderInfo info;
      ParseHeader(type_, hdr.data(), got, &info);
      s_.version = info.version;
      s_.block_size = info.block_size;
    }
    // A zero block size would divide by zero below, so the scan stops here with readable still
    // false.
    if (s_.block_size == 0) return Bad("the memo header gives block size 0");
    s_.readable = true;
    bs_ = s_.block_size;
    first_ = FirstDataBlock(type_, s_.version, bs_);
    s_.stored_next_free = GetNextFree(type_, hdr.data());
    // The file length in blocks, rounded up and never below the first data block: 1000 bytes with
    // 64-byte blocks give 16.
    end_block_ = std::max<uint64_t>((size_ + bs_ - 1) / bs_, first_);
    ReadFreeList();
    CheckUses();
    FindShared();
    FindClaims();
    SettleNextFree();
  }

 private:
  void Bad(const std::string& what) { s_.findings.push_back({"memo-header", 0, what, ""}); }
  void Find(const char* kind, uint32_t record, std::string what, std::string action) {
    s_.findings.push_back({kind, record, std::move(what), std::move(action)});
  }

  void ReadFreeList() {
    FreeSpace fs(f_, type_, s_.version, bs_);
    if (MemoFault fault = fs.Read(); !fault.ok()) {
      Find("memo-free-list", 0, "the memo file's free list cannot be read",
           "free list dropped (its space stays unused until the next pack)");
      s_.drop_free_list = true;
      return;
    }
    runs_ = fs.runs();
    // Sorted by first block for the binary search in FindClaims.
    std::sort(runs_.begin(), runs_.end(), [](const FreeRun& a, const FreeRun& b) { return a.first < b.first; });
    // Page-list free space keeps its own pages, addressed by byte offset. pages_end_ is the block
    // past the furthest of them, which keeps the next free block from being settled inside them.
    if (fs.kind() == FreeSpace::Kind::kPageList) {
      for (uint32_t off : {fs.directory_offset(), fs.reverse_offset()})
        if (off != 0) pages_end_ = std::max<uint64_t>(pages_end_, off / bs_ + fs.PageBlocks());
    }
  }

  // Plans the removal of reference i and records why, together with its old block, or "unreadable"
  // when the field did not decode.
  void Clear(size_t i, const std::string& what) {
    const MemoUse& u = uses_[i];
    RefAction a;
    a.use = i;
    a.clear = true;
    s_.refs.push_back(a);
    Find("memo-ref", u.record, Where(u) + ": " + what,
         "reference cleared (it was " + (u.valid ? "block " + std::to_string(u.ref.block) : "unreadable") + ")");
  }

  // Bytes from `off` to the first 0x1A (DBT), or to the end of the file.
  uint64_t DbtLength(uint64_t off) {
    std::vector<uint8_t> b(kPiece);
    for (uint64_t at = off; at < size_;) {
      size_t got = 0;
      if (!f_->Read(at, b.data(), b.size(), &got).ok() || got == 0) break;
      auto it = std::find(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(got), uint8_t{0x1A});
      if (it != b.begin() + static_cast<std::ptrdiff_t>(got)) return at - off + static_cast<uint64_t>(it - b.begin());
      at += got;
    }
    // No 0x1A was found, or a read failed: the memo is taken to run to the end of the file.
    return size_ - off;
  }

  void CheckUses() {
    for (size_t i = 0; i < uses_.size(); ++i) {
      const MemoUse& u = uses_[i];
      if (!u.valid) {
        Clear(i, "the memo reference is no block number");
        continue;
      }
      const uint32_t b = u.ref.block;
      if (b == 0) continue;
      const uint64_t off = uint64_t{b} * bs_;
      if (b < first_) {
        Clear(i, "block " + std::to_string(b) + " lies inside the memo file's header");
        continue;
      }
      if (off >= size_) {
        Clear(i, "block " + std::to_string(b) + " lies past the end of the memo file");
        continue;
      }
      uint64_t len = 0;
      // An FPT memo starts with an 8-byte header holding a big-endian block type and data length,
      // and the whole memo must fit inside the file.
      if (type_ == MemoType::kFpt) {
        uint8_t bh[8];
        if (off + 8 > size_ || !f_->ReadExact(off, bh, sizeof bh).ok()) {
          Clear(i, "block " + std::to_string(b) + " is cut off by the end of the memo file");
          continue;
        }
        const uint32_t t = GetBe32(bh);
        len = GetBe32(bh + 4);
        if (!IsMemoBlockType(t)) {
          Clear(i, "block " + std::to_string(b) + " holds no memo (block type " + std::to_string(t) + ")");
          continue;
        }
        if (off + 8 + len > size_) {
          Clear(i, "the memo at block " + std::to_string(b) + " (" + std::to_string(len) +
                       " bytes) runs past the end of the memo file");
          continue;
        }
      } else if (type_ == MemoType::kDbt) {
        // DBT memos carry no length and end at the first 0x1A byte.
        len = DbtLength(off);
      } else {
        len = u.ref.length;
        if (off + len > size_) {
          Clear(i, "the memo at block " + std::to_string(b) + " runs past the end of the memo file");
          continue;
        }
      }
      // An empty memo still takes one block. The count is capped so that block plus blocks stays
      // within 32 bits: a memo at block 0xFFFFFFF0 keeps at most 15 blocks.
      uint64_t blocks = std::max<uint64_t>(1, BlocksFor(type_, bs_, len));
      kept_.push_back({i, b, static_cast<uint32_t>(std::min<uint64_t>(blocks, 0xFFFFFFFFu - b))});
    }
  }

  // Two references to the same blocks: freeing one memo (when its record
  // gets a new one) would free the other's too. The later one gets a copy.
  void FindShared() {
    // Sorted by block, then by record, so that among memos at the same block the lowest record
    // becomes the owner.
    std::sort(kept_.begin(), kept_.end(), [&](const Kept& a, const Kept& b) {
      return a.block != b.block ? a.block < b.block : uses_[a.use].record < uses_[b.use].record;
    });
    uint64_t reach = 0;
    const Kept* owner = nullptr;
    // reach is the end of the last owner, and every run that starts before it becomes a copy.
    // Example: an owner at block 10 with 3 blocks gives reach 13, so a memo at block 12 is copied.
    // Any run starting at or past reach becomes the next owner.
    for (const Kept& k : kept_) {
      if (owner && k.block < reach) {
        RefAction a;
        a.use = k.use;
        a.copy = true;
        a.old_block = k.block;
        a.blocks = k.blocks;
        copies_.push_back({a, uses_[owner->use].record});
        continue;
      }
      owners_.push_back(k);
      if (k.end() > reach) {
        reach = k.end();
        owner = &k;
      }
    }
  }

  void FindClaims() {
    for (const Kept& k : owners_) {
      // upper_bound finds the first free run that starts after the memo's block. The run before it
      // overlaps if it reaches past that block, as a run at 8 of 4 blocks covers block 10. Runs
      // that start before the memo's end also overlap.
      auto it = std::upper_bound(runs_.begin(), runs_.end(), k.block,
                                 [](uint32_t b, const FreeRun& r) { return b < r.first; });
      bool overlaps = false;
      if (it != runs_.begin() && uint64_t{std::prev(it)->first} + std::prev(it)->blocks > k.block) overlaps = true;
      for (auto j = it; j != runs_.end() && j->first < k.end(); ++j) overlaps = true;
      if (!overlaps) continue;
      s_.claims.push_back({k.block, k.blocks});
      const MemoUse& u = uses_[k.use];
      Find("memo-free-space", u.record,
           Where(u) + ": the memo at block " + std::to_string(k.block) + " lies in space the free list gives as free",
           "memo kept, its blocks taken out of the free list");
    }
  }

  void SettleNextFree() {
    // used is the first block after all live data: the header, the free-list pages and the owners'
    // memos. Copies are left out because they are placed after it.
    uint64_t used = std::max<uint64_t>(first_, pages_end_);
    for (const Kept& k : owners_) used = std::max(used, k.end());
    const uint32_t stored = s_.stored_next_free;
    uint64_t next = stored;
    // A stored value behind used is raised to used. A value past the file's end is lowered, but
    // never below used.
    if (used > stored) {
      Find("memo-next-free", 0,
           "the next free block " + std::to_string(stored) + " lies behind the used space (memos reach block " +
               std::to_string(used) + "): the next memo written would overwrite live memos",
           "next free block set to " + std::to_string(used));
      next = used;
    } else if (stored > end_block_) {
      next = std::max(used, end_block_);
      Find("memo-next-free", 0,
           "the next free block " + std::to_string(stored) + " lies past the end of the memo file (block " +
               std::to_string(end_block_) + ")",
           "next free block set to " + std::to_string(next));
    }
    // Copies are laid out back to back from the settled next free block. With next at 50 and
    // copies of 2 and 3 blocks, they go to 50 and 52, and next ends at 55.
    for (auto& [a, owner_record] : copies_) {
      a.new_block = static_cast<uint32_t>(next);
      next += a.blocks;
      const MemoUse& u = uses_[a.use];
      Find("memo-shared", u.record,
           Where(u) + ": the memo at block " + std::to_string(u.ref.block) + " shares its blocks with record " +
               std::to_string(owner_record) + "'s memo",
           "record gets a copy of its own at block " + std::to_string(a.new_block));
      s_.refs.push_back(a);
    }
    // When the copies would end beyond the 32-bit block range, no next free block is planned.
    if (next > 0xFFFFFFFFu) {
      Find("memo-next-free", 0, "the memo file has no room for the copies", "");
      return;
    }
    // Only a changed value is planned, so a file whose next free block is in order gets no
    // next_free.
    if (next != stored) s_.next_free = static_cast<uint32_t>(next);
  }

  platform::File* f_;
  MemoType type_;
  const std::vector<MemoUse>& uses_;
  MemoScan& s_;
  uint64_t size_ = 0;
  uint32_t bs_ = 0;
  uint32_t first_ = 0;
  uint64_t end_block_ = 0;
  uint64_t pages_end_ = 0;
  std::vector<FreeRun> runs_;
  std::vector<Kept> kept_;
  std::vector<Kept> owners_;
  std::vector<std::pair<RefAction, uint32_t>> copies_;
};

// Zeroes a fixed range of header bytes chosen by memo type and version, then writes the whole
// header back. For any other type and version the header is rewritten unchanged.
MemoFault DropFreeList(platform::File* f, MemoType type, int version) {
  std::vector<uint8_t> hdr(HeaderSize(type, version), 0);
  if (platform::Status s = f->ReadExact(0, hdr.data(), hdr.size()); !s.ok()) return MemoFault::ReadError(s);
  if (type == MemoType::kSmt || version == kVersionSix) {
    std::fill(hdr.begin() + 18, hdr.begin() + 512, uint8_t{0});
  } else if (version == kVersionFlex || version == kVersionClip) {
    std::fill(hdr.begin() + 524, hdr.begin() + 532, uint8_t{0});
  }
  if (platform::Status s = f->WriteAll(0, hdr.data(), hdr.size()); !s.ok()) return MemoFault::WriteError(s);
  return {};
}

}  // namespace

MemoScan ScanMemo(platform::File* memo, MemoType type, const std::vector<MemoUse>& uses) {
  MemoScan s;
  Checker(memo, type, uses, &s).Run();
  return s;
}

MemoFault ApplyMemoPlan(platform::File* f, MemoType type, const MemoScan& scan) {
  const uint64_t bs = scan.block_size;
  uint64_t size = 0;
  if (platform::Status s = f->Size(&size); !s.ok()) return MemoFault::ReadError(s);
  // Copies first, from the bytes as they are, to the space behind the used
  // space that nothing else is written to.
  std::vector<uint8_t> buf(kPiece);
  for (const RefAction& a : scan.refs) {
    if (!a.copy) continue;
    // Offsets are in bytes. The length is cut to what the file holds past the source, so a memo
    // ending with the file copies only the bytes that exist.
    const uint64_t src = a.old_block * bs, dst = a.new_block * bs;
    const uint64_t n = std::min<uint64_t>(a.blocks * bs, size - src);
    for (uint64_t done = 0; done < n;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, n - done));
      if (platform::Status s = f->ReadExact(src + done, buf.data(), piece); !s.ok()) return MemoFault::ReadError(s);
      if (platform::Status s = f->WriteAll(dst + done, buf.data(), piece); !s.ok()) return MemoFault::WriteError(s);
      done += piece;
    }
  }
  // This runs before the FreeSpace read below, so that read sees the header as rewritten here.
  if (scan.drop_free_list) {
    if (MemoFault fault = DropFreeList(f, type, scan.version); !fault.ok()) return fault;
  }
  if (scan.claims.empty() && !scan.next_free) return {};
  // The free space is read again from the file. The claimed runs are then taken out, the next free
  // block is set, and the result is written back.
  FreeSpace fs(f, type, scan.version, static_cast<uint32_t>(bs));
  if (MemoFault fault = fs.Read(); !fault.ok()) return fault;
  for (const auto& [first, blocks] : scan.claims) fs.Claim(first, blocks);
  if (scan.next_free) fs.SetNextFree(*scan.next_free);
  return fs.WriteBack();
}

}  // namespace dbs::memo
