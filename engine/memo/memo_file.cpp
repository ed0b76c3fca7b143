/*
 * Manages one memo file through a platform file handle. Create, CreateTemp and Open fix the type,
 * version and block size, and every later offset is derived from these as block number times block
 * size. Read and Length find a memo by its reference in a different way per type: FPT from its
 * 8-byte block header, SMT from the length kept in the reference, DBT by scanning for 0x1A. Write
 * encodes a value and hands it to StoreItem, which frees the old run and allocates a new one
 * through FreeSpace over a JournaledFile, rolling the journal back when a step fails. CopyTo and
 * ReplaceWith are the two steps of a pack: memos are appended one by one to a temporary file,
 * which is then copied over this one.
 */
#include "engine/memo/memo_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_journal.h"
#include "engine/memo/memo_value.h"
#include "platform/paths.h"

namespace dbs::memo {

namespace {

// Terminator of DBT memo text. A stored memo ends with two of these, and ScanDbt stops at the
// first one.
constexpr uint8_t kDbtEnd = 0x1A;
// Written into the last byte of a FlexFile run that the memo does not fill.
constexpr uint8_t kFlexEndMark = 0xAF;
// Bytes moved by each read and write pair when ReplaceWith copies the packed file.
constexpr size_t kCopyPiece = 65536;

// Sets the subsystem only when the caller left it empty, then passes the record on; the result of
// Raise is the retry answer.
bool DefaultRaiser(ErrorRecord& e) {
  if (e.subsystem.empty()) e.subsystem = "DBFFPT";
  return Raise(e);
}

}  // namespace

MemoFile::MemoFile() : raiser_(DefaultRaiser) {}

MemoFile::~MemoFile() { Close(); }

// Builds the record from the fault's three codes. An empty file_name means path_ is used, so
// callers where path_ is not yet meaningful pass another name. The raiser's answer is returned,
// and callers that allow a retry loop on it.
bool MemoFile::RaiseFault(const MemoFault& f, bool can_retry, bool can_default, const std::string& file_name) {
  ErrorRecord e;
  e.gen_code = f.gen_code;
  e.sub_code = f.sub_code;
  e.os_code = f.os_code;
  e.file_name = file_name.empty() ? path_ : file_name;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return raiser_(e);
}

// ------------------------------------------------------------------ lifecycle

bool MemoFile::Create(const std::string& path, MemoType type, int version, uint32_t block_size) {
  // Closing first drops any handle and lock from an earlier file. path_ is set before the type
  // check so that the fault names the requested path.
  Close();
  path_ = path;
  if (type != MemoType::kDbt && type != MemoType::kFpt && type != MemoType::kSmt) {
    RaiseFault({gen::kCreate, sub::kBadMemoType, 0}, false, true);
    return false;
  }
  platform::Env* env = platform::Env::Default();
  // Retries for as long as the raiser asks to; a refusal returns false with file_ empty.
  for (;;) {
    platform::Status s = env->Create(path, platform::Share::kExclusive, &file_);
    if (s.ok()) break;
    file_.reset();
    if (!RaiseFault({gen::kCreate, sub::kCreate, s.code}, true, true)) return false;
  }
  type_ = type;
  version_ = version;
  // DBT ignores the block_size argument: Create(p, kDbt, 1, 64) still gives 512-byte blocks.
  block_size_ = type == MemoType::kDbt ? kDbtBlockSize : block_size;
  shared_ = read_only_ = false;
  if (!Reinitialise()) {
    Close();
    return false;
  }
  return true;
}

bool MemoFile::CreateTemp(const std::string& beside, MemoType type, int version, uint32_t block_size) {
  Close();
  platform::Env* env = platform::Env::Default();
  const std::string dir = platform::DirName(beside);
  for (;;) {
    // path_ is filled in only by a successful CreateTemp, so the fault names the directory
    // instead.
    platform::Status s = env->CreateTemp(dir, platform::BaseName(beside) + "~p", &path_, &file_);
    if (s.ok()) break;
    file_.reset();
    if (!RaiseFault({gen::kCreate, sub::kCreate, s.code}, true, true, dir)) return false;
  }
  type_ = type;
  version_ = version;
  block_size_ = type == MemoType::kDbt ? kDbtBlockSize : block_size;
  shared_ = read_only_ = false;
  // Unlike Create, a temporary that fails to initialise is deleted.
  if (!Reinitialise()) {
    CloseAndDelete();
    return false;
  }
  return true;
}

bool MemoFile::Open(const std::string& path, MemoType type, bool shared, bool read_only) {
  Close();
  path_ = path;
  if (type != MemoType::kDbt && type != MemoType::kFpt && type != MemoType::kSmt) {
    RaiseFault({gen::kOpen, sub::kBadMemoType, 0}, false, true);
    return false;
  }
  platform::Env* env = platform::Env::Default();
  platform::OpenOptions opts;
  opts.access = read_only ? platform::Access::kReadOnly : platform::Access::kReadWrite;
  opts.share = shared ? platform::Share::kShared : platform::Share::kExclusive;
  for (;;) {
    platform::Status s = env->Open(path, opts, &file_);
    if (s.ok()) break;
    file_.reset();
    if (!RaiseFault({gen::kOpen, sub::kOpen, s.code}, true, true)) return false;
  }
  type_ = type;
  shared_ = shared;
  read_only_ = read_only;
  // Standard until the header says otherwise; DBT files return just below without reading any
  // header field.
  version_ = kVersionStandard;
  if (type == MemoType::kDbt) {
    block_size_ = kDbtBlockSize;
    return true;
  }
  // Read the header under the shared memo lock, so that no writer is half
  // way through changing it.
  bool took = false;
  // took stays false when the lock could not be had; the header is then read without it, and only
  // a lock actually taken is released.
  if (shared_) took = file_->Lock(0, 1, platform::LockType::kShared, platform::LockWait::kWait).ok();
  // Zero-filled buffer of the largest header size. got tells ParseHeader how many bytes are real,
  // so a file shorter than 512 bytes is rejected.
  std::vector<uint8_t> h(kMaxHeaderSize, 0);
  size_t got = 0;
  platform::Status s = file_->Read(0, h.data(), h.size(), &got);
  if (took) file_->Unlock(0, 1);
  HeaderInfo info;
  // Zero marks failure. A failed read, a header that is too short, or a stored block size of 0 all
  // lead to the corruption fault below.
  block_size_ = 0;
  if (s.ok() && ParseHeader(type, h.data(), got, &info)) {
    version_ = info.version;
    block_size_ = info.block_size;
  }
  if (block_size_ == 0) {
    RaiseFault({gen::kCorruption, sub::kCorrupt, 0}, false, true);
    Close();
    return false;
  }
  return true;
}

bool MemoFile::Reinitialise() {
  // Example: FPT standard with 64-byte blocks has a 512-byte header and first data block 8, so end
  // is 512. With 1024-byte blocks the first data block is 1 and end is 1024, so the header is
  // zero-padded to fill block 0.
  std::vector<uint8_t> h = BuildHeader(type_, version_, block_size_);
  uint64_t end = uint64_t{GetNextFree(type_, h.data())} * block_size_;
  h.resize(std::max<uint64_t>(end, h.size()), 0);
  platform::Status s = file_->WriteAll(0, h.data(), h.size());
  // Cutting the file at the end of the header drops every memo and free run after it.
  if (s.ok()) s = file_->Truncate(h.size());
  // Set even when the write fails, because some bytes may already have changed.
  unsynced_ = true;
  if (!s.ok()) {
    RaiseFault(MemoFault::WriteError(s), false, true);
    return false;
  }
  return true;
}

bool MemoFile::Sync() {
  // Nothing to do without a file or pending writes. The flag is cleared before the result is
  // checked.
  if (!file_ || !unsynced_) return true;
  platform::Status s = file_->Sync();
  unsynced_ = false;
  if (!s.ok()) {
    RaiseFault(MemoFault::WriteError(s), false, true);
    return false;
  }
  return true;
}

void MemoFile::Close() {
  // Releases the memo lock before the handle goes. path_ is kept, and CloseAndDelete relies on
  // that.
  if (file_ && locked_) Unlock();
  file_.reset();
  unsynced_ = false;
}

void MemoFile::CloseAndDelete() {
  // Only a file that was open is deleted, so a second call deletes nothing.
  bool had = file_ != nullptr;
  Close();
  if (had && !path_.empty()) platform::Env::Default()->Delete(path_);
}

// ---------------------------------------------------------------------- locks

bool MemoFile::LockForWrite() {
  // Exclusive files need no lock; locked_ stays false, so Unlock does nothing.
  if (!shared_) return true;
  // Byte 0 serves as the memo lock, and this waits until other holders release it.
  platform::Status s = file_->Lock(0, 1, platform::LockType::kExclusive, platform::LockWait::kWait);
  if (!s.ok()) return false;
  locked_ = true;
  return true;
}

void MemoFile::Unlock() {
  if (!locked_) return;
  file_->Unlock(0, 1);
  locked_ = false;
}

// -------------------------------------------------------------------- reading

MemoFault MemoFile::Fetch(uint64_t offset, uint64_t len, std::string* data) {
  // Checked before the file size, so an impossible length is reported as corruption rather than as
  // a read error.
  if (len > kMaxMemoLength) return MemoFault::Corrupt();
  uint64_t size = 0;
  platform::Status s = file_->Size(&size);
  if (!s.ok()) return MemoFault::ReadError(s);
  // A length running past the end of the file cannot be read in full; no
  // buffer is set aside for it.
  if (offset > size || len > size - offset) return MemoFault::ReadError(platform::Status::Ok());
  // Sized before reading so that ReadExact fills the string in place. A length of 0 yields an
  // empty string without any read.
  data->assign(static_cast<size_t>(len), '\0');
  if (len == 0) return {};
  s = file_->ReadExact(offset, data->data(), data->size());
  if (!s.ok()) return MemoFault::ReadError(s);
  return {};
}

// Reads one 512-byte block at a time from offset and stops at the first 0x1A. text may be null
// only when want_text is false, and *len is set only on success.
MemoFault MemoFile::ScanDbt(uint64_t offset, std::string* text, bool want_text, uint32_t* len) {
  std::vector<char> buf(kDbtBlockSize);
  uint64_t total = 0;
  if (text) text->clear();
  for (;;) {
    size_t got = 0;
    platform::Status s = file_->Read(offset + total, buf.data(), buf.size(), &got);
    if (!s.ok()) return MemoFault::ReadError(s);
    // A block that starts at or beyond the end of the file holds no memo.
    if (got == 0 && total == 0) return MemoFault::ReadError(s);
    auto* end = static_cast<char*>(std::memchr(buf.data(), kDbtEnd, got));
    size_t take = end ? static_cast<size_t>(end - buf.data()) : got;
    // The limit is checked before appending, so the text never grows past kMaxMemoLength.
    if (total + take > kMaxMemoLength) return MemoFault::Corrupt();
    if (want_text) text->append(buf.data(), take);
    total += take;
    if (end || got < buf.size()) break;  // terminator found, or the file ends
  }
  *len = static_cast<uint32_t>(total);
  return {};
}

bool MemoFile::Read(const MemoRef& ref, bool vfp_table, Value* out) {
  // Block 0 is the header, so a reference to it stands for an empty memo.
  if (ref.block == 0) {
    *out = Value::Char(std::string(), true);
    return true;
  }
  // The product is computed in 64 bits because a 32-bit block number times the block size can
  // exceed 32 bits.
  uint64_t off = uint64_t{ref.block} * block_size_;
  uint32_t block_type = blk::kText;
  std::string data;
  MemoFault f;
  if (type_ == MemoType::kFpt) {
    // The block header and the start of the data in one read: most memos
    // are short, and one that fits needs neither the size check nor a
    // second read.
    uint8_t first[kFirstRead];
    size_t got = 0;
    platform::Status s = file_->Read(off, first, sizeof first, &got);
    // Fewer than 8 bytes means there is no full block header; this becomes a read error with the
    // end-of-file code.
    if (s.ok() && got < 8) s = platform::Status::Error(platform::oserr::kHandleEof, "short read of " + file_->Path());
    if (!s.ok()) {
      f = MemoFault::ReadError(s);
    } else {
      block_type = GetBe32(first);
      uint32_t len = GetBe32(first + 4);
      // got is at least 8 here. A 100-byte memo with got 512 fits (100 <= 504) and is taken from
      // first; a 600-byte memo goes to Fetch, which checks it against the file size.
      if (len <= got - 8)
        data.assign(reinterpret_cast<const char*>(first + 8), len);
      else
        f = Fetch(off + 8, len, &data);
    }
  } else if (type_ == MemoType::kSmt) {
    // SMT keeps the type and length in the reference, not in the file.
    block_type = ref.type;
    f = Fetch(off, ref.length, &data);
  } else {
    uint32_t len = 0;
    // DBT text carries no type, so block_type stays text.
    f = ScanDbt(off, &data, true, &len);
  }
  if (!f.ok()) {
    RaiseFault(f, false, true);
    return false;
  }
  *out = DecodeValue(type_, block_type, std::move(data), vfp_table);
  return true;
}

bool MemoFile::Length(const MemoRef& ref, uint32_t* len) {
  *len = 0;
  if (ref.block == 0) return true;
  uint64_t off = uint64_t{ref.block} * block_size_;
  MemoFault f;
  if (type_ == MemoType::kFpt) {
    uint8_t bh[8];
    // Only the 8-byte block header is read, and the stored length is returned without checking it
    // against the file size.
    platform::Status s = file_->ReadExact(off, bh, sizeof bh);
    if (s.ok()) {
      *len = GetBe32(bh + 4);
    } else {
      f = MemoFault::ReadError(s);
    }
  } else if (type_ == MemoType::kSmt) {
    *len = ref.length;
  } else {
    // Scans the whole text without keeping it, just to count the bytes up to the first 0x1A.
    f = ScanDbt(off, nullptr, false, len);
  }
  if (!f.ok()) {
    RaiseFault(f, false, true);
    return false;
  }
  return true;
}

// -------------------------------------------------------------------- writing

bool MemoFile::NeedsRun(uint32_t item_type, const std::string& data) const {
  // Non-empty data always needs a run. In FPT an empty item other than picture or text also needs
  // one, for example an empty object of type 2 still gets its block header. Empty DBT and SMT
  // items never need one.
  return !data.empty() || (type_ == MemoType::kFpt && item_type != blk::kPicture && item_type != blk::kText);
}

MemoFault MemoFile::StoreItem(const MemoRef& old, uint32_t item_type, const std::string& data, MemoRef* out) {
  bool need_run = NeedsRun(item_type, data);
  *out = MemoRef{};
  // Nothing was stored before and nothing is to be stored, so *out stays the empty reference and
  // the file is not touched.
  if (old.block == 0 && !need_run) return {};
  if (data.size() > kMaxMemoLength) return {gen::kWrite, sub::kWrite, platform::oserr::kInvalidParameter};

  // Every change of this write goes through the journal: when one of them
  // fails, the file is put back as it was, so that the old memo stays
  // readable where the record still refers to it and is not listed as free.
  JournaledFile journal(file_.get());
  // FreeSpace reads and writes through the journal, so its changes can be undone together with the
  // data write.
  FreeSpace fs(&journal, type_, version_, block_size_);
  MemoFault f = fs.Read();
  if (!f.ok()) return f;
  if (old.block != 0) {
    // SMT passes the length from the reference; FPT and DBT pass 0.
    f = fs.Free(old.block, type_ == MemoType::kSmt ? old.length : 0);
    if (!f.ok()) return f;
  }
  if (need_run) {
    uint32_t block = 0;
    f = fs.Allocate(data.size(), &block);
    if (!f.ok()) return f;
    std::vector<uint8_t> buf;
    // Whole blocks of the run. For FPT with 64-byte blocks and 100 data bytes: 108 bytes in total,
    // 2 blocks, 128 run bytes.
    uint64_t run_bytes = BlocksFor(type_, block_size_, data.size()) * block_size_;
    if (type_ == MemoType::kFpt) {
      buf.resize(8);
      PutBe32(&buf[0], item_type);
      PutBe32(&buf[4], static_cast<uint32_t>(data.size()));
    }
    buf.insert(buf.end(), data.begin(), data.end());
    // The two terminators that BlocksFor counted.
    if (type_ == MemoType::kDbt) buf.insert(buf.end(), {kDbtEnd, kDbtEnd});
    // Padded only when the buffer does not end on a block boundary. 108 bytes in 64-byte blocks
    // become 128 with the last byte marked; 120 data bytes (128 with the header) get no mark.
    if (type_ == MemoType::kFpt && version_ == kVersionFlex && buf.size() % block_size_ != 0) {
      // FlexFile marks the last byte of a run the memo does not fill.
      buf.resize(static_cast<size_t>(run_bytes), 0);
      buf.back() = kFlexEndMark;
    }
    // Set before the write, since a failed write may still have changed bytes.
    unsynced_ = true;
    platform::Status s = journal.WriteAll(uint64_t{block} * block_size_, buf.data(), buf.size());
    if (!s.ok()) {
      journal.RollBack();
      return MemoFault::WriteError(s);
    }
    // The reference is filled in only after the data is on disk.
    out->block = block;
    out->type = static_cast<uint16_t>(item_type);
    out->length = static_cast<uint32_t>(data.size());
  }
  // Free-space changes are written last; if that fails, the journal restores every byte changed in
  // this call.
  f = fs.WriteBack();
  if (fs.wrote()) unsynced_ = true;
  if (!f.ok()) journal.RollBack();
  return f;
}

bool MemoFile::Write(const MemoRef& old, const Value& v, MemoRef* out) {
  StoredItem item;
  // Encoding is checked before read-only, so a value the file type cannot hold reports a data-type
  // fault even on a read-only file.
  if (!EncodeValue(v, type_, version_, &item)) {
    RaiseFault({gen::kDataType, sub::kDataType, 0}, false, true);
    return false;
  }
  if (read_only_) {
    RaiseFault({gen::kWrite, sub::kWrite, platform::oserr::kAccessDenied}, false, true);
    return false;
  }
  // An empty memo into a field without one changes no byte of the file:
  // there is nothing to lock for.
  if (old.block == 0 && !NeedsRun(item.type, item.data)) {
    *out = MemoRef{};
    return true;
  }
  if (!LockForWrite()) {
    RaiseFault({gen::kLock, sub::kLock, platform::oserr::kLockViolation}, false, true);
    return false;
  }
  MemoFault f = StoreItem(old, item.type, item.data, out);
  // The lock is released whether or not the store succeeded.
  Unlock();
  if (!f.ok()) {
    RaiseFault(f, false, true);
    return false;
  }
  return true;
}

// ----------------------------------------------------------------------- pack

bool MemoFile::CopyTo(const MemoRef& ref, MemoFile* dest, MemoRef* out) {
  *out = MemoRef{};
  if (ref.block == 0) return true;
  uint64_t off = uint64_t{ref.block} * block_size_;
  std::string bytes;
  MemoFault f;
  if (type_ == MemoType::kFpt) {
    uint8_t bh[8];
    platform::Status s = file_->ReadExact(off, bh, sizeof bh);
    // Fetches the block header together with the data (length + 8), so the copy keeps its FPT
    // block type.
    f = s.ok() ? Fetch(off, uint64_t{GetBe32(bh + 4)} + 8, &bytes) : MemoFault::ReadError(s);
  } else if (type_ == MemoType::kSmt) {
    f = Fetch(off, ref.length, &bytes);
  } else {
    uint32_t len = 0;
    f = ScanDbt(off, &bytes, true, &len);
    // Both terminators, as every DBT memo is written.
    bytes.append(2, static_cast<char>(kDbtEnd));
  }
  if (!f.ok()) {
    RaiseFault(f, false, true);
    return false;
  }
  uint64_t size = 0;
  platform::Status s = dest->file_->Size(&size);
  uint32_t bs = dest->block_size_;
  // Rounds the destination size up to a block boundary. Size 1100 with 64-byte blocks gives block
  // 18, so the memo is written at offset 1152.
  uint64_t block = (size + bs - 1) / bs;
  // References hold 32-bit block numbers, so a destination past that range is reported as disk
  // full.
  if (s.ok() && block > 0xFFFFFFFFull) s = platform::Status::Error(platform::oserr::kDiskFull, "memo file full");
  if (s.ok()) s = dest->file_->WriteAll(block * bs, bytes.data(), bytes.size());
  dest->unsynced_ = true;
  if (!s.ok()) {
    dest->RaiseFault(MemoFault::WriteError(s), false, true);
    return false;
  }
  // Only the block number changes; the type and length come from the source reference.
  out->block = static_cast<uint32_t>(block);
  out->type = ref.type;
  out->length = ref.length;
  return true;
}

bool MemoFile::ReplaceWith(MemoFile* packed) {
  uint64_t size = 0;
  platform::Status s = packed->file_->Size(&size);
  if (!s.ok()) {
    RaiseFault(MemoFault::ReadError(s), false, true, packed->path_);
    return false;
  }
  // The packed file's block count, rounded up with this file's block size: 1000 bytes in 64-byte
  // blocks gives 16. It is then limited to 32 bits.
  uint64_t next = (size + block_size_ - 1) / block_size_;
  uint8_t nb[4];
  PutNextFree(type_, nb, static_cast<uint32_t>(std::min<uint64_t>(next, 0xFFFFFFFFull)));
  // Only the 4 next-free bytes at offset 0 are rewritten; the rest of the packed header stays as
  // it was.
  s = packed->file_->WriteAll(0, nb, sizeof nb);
  if (!s.ok()) {
    packed->RaiseFault(MemoFault::WriteError(s), false, true);
    return false;
  }
  std::vector<char> buf(kCopyPiece);
  // Copies from offset 0, header included, so this file takes on the packed file's header and
  // layout.
  for (uint64_t pos = 0; pos < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kCopyPiece, size - pos));
    s = packed->file_->ReadExact(pos, buf.data(), n);
    if (!s.ok()) {
      RaiseFault(MemoFault::ReadError(s), false, true, packed->path_);
      return false;
    }
    s = file_->WriteAll(pos, buf.data(), n);
    if (!s.ok()) {
      RaiseFault(MemoFault::WriteError(s), false, true);
      return false;
    }
    pos += n;
  }
  // Cutting this file at the packed length removes the old bytes that lay beyond it.
  s = file_->Truncate(size);
  unsynced_ = true;
  if (!s.ok()) {
    RaiseFault(MemoFault::WriteError(s), false, true);
    return false;
  }
  return true;
}

MemoFault MemoFile::ReadFreeSpace(FreeSpace* out) {
  *out = FreeSpace(file_.get(), type_, version_, block_size_);
  return out->Read();
}

}  // namespace dbs::memo
