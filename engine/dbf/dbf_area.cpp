/*
 * Keeps a table of fixed-length records open as a work area: Open and Create read or write a
 * 32-byte header and one 32-byte descriptor per field, and give each field its offset in the
 * record. One buffer (record_) holds the current record. ReadRecord fills it only when needed, and
 * WriteBack stores it when changed_ is set; positioning, appending, flushing and closing each call
 * WriteBack first. A shared table guards its header, appends and records with byte locks through
 * LockAction, and takes its record count again from the file size. Pack and Zap rewrite the file
 * in place between BeginRewrite and EndRewrite; before-images let a failed or killed rewrite be
 * undone, and errors raised meanwhile are held in rewrite_ rather than raised.
 */
#include "engine/dbf/dbf_area.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "engine/core/date.h"
#include "engine/core/plain_number.h"
#include "engine/core/settings.h"
#include "engine/dbf/field_codec.h"
#include "engine/dbf/rewrite_recovery.h"
#include "engine/workarea/driver.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace dbs {

namespace {

// Written just past the last record, and as the last byte of the descriptor block in Create, which
// is the same position while the table is empty.
constexpr uint8_t kEof = 0x1A;

// What the version byte and the flags byte say about a table; known is false for any version byte
// the switch does not list.
struct VersionInfo {
  bool known = false;
  TableType type = TableType::kStandard;
  MemoType memo = MemoType::kNone;
  bool encrypted = false;
};

// flags is read only for the 0x30/0x31 pair, where bit 0x02 means an FPT memo; an unknown v gives
// known = false, which ReadHeader treats as corruption.
VersionInfo ClassifyVersion(uint8_t v, uint8_t flags) {
  VersionInfo i;
  i.known = true;
  switch (v) {
    case 0x03: break;
    case 0x83: i.memo = MemoType::kDbt; break;
    case 0xF5: i.memo = MemoType::kFpt; break;
    case 0xE5: i.memo = MemoType::kSmt; break;
    // Both bytes give the same info here; ReadHeader sets has_autoinc_ from 0x31 separately.
    case 0x30:
    case 0x31:
      i.type = TableType::kVfp;
      if (flags & 0x02) i.memo = MemoType::kFpt;
      break;
    // The encrypted bytes are the plain ones with the low nibble set to 6, as WriteHeader builds
    // them: 0x83 becomes 0x86, 0xF5 becomes 0xF6.
    case 0x06: i.encrypted = true; break;
    case 0x86:
      i.encrypted = true;
      i.memo = MemoType::kDbt;
      break;
    case 0xE6:
      i.encrypted = true;
      i.memo = MemoType::kSmt;
      break;
    case 0xF6:
      i.encrypted = true;
      i.memo = MemoType::kFpt;
      break;
    default: i.known = false;
  }
  return i;
}

}  // namespace

DbfArea::DbfArea(const Driver& driver) : WorkArea(driver) {}

DbfArea::~DbfArea() = default;

// A zero setting means scheme 1; the creating flag is not used.
int DbfArea::DriverLockScheme(bool /*creating*/) const {
  int s = GetSettings().dbf_lock_scheme;
  return s != 0 ? s : 1;
}

// ---------------------------------------------------------------- errors

bool DbfArea::Report(ErrorRecord& e) {
  // Outside a rewrite the error is raised at once and the handler's answer is returned. During a
  // rewrite only the first error is kept, with its subsystem filled in. The call returns false, so
  // the step stops, and EndRewrite raises the kept error after putting the files back.
  if (!rewrite_) return RaiseError(e);
  if (!rewrite_->held) {
    if (e.subsystem.empty()) e.subsystem = DriverName();
    rewrite_->held = e;
  }
  return false;
}

// The record names the table file and the OS code; callers that loop retry while this returns
// true.
bool DbfArea::RaiseIo(int gen_code, int sub_code, const platform::Status& s, bool can_retry, bool can_default) {
  ErrorRecord e;
  e.gen_code = gen_code;
  e.sub_code = sub_code;
  e.os_code = s.code;
  e.file_name = file_name_;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return Report(e);
}

// The field's name goes in the operation slot of the error.
bool DbfArea::RaiseField(int gen_code, int sub_code, int pos, bool can_default) {
  ErrorRecord e;
  e.gen_code = gen_code;
  e.sub_code = sub_code;
  e.operation = FieldName(pos);
  e.can_default = can_default;
  return Report(e);
}

bool DbfArea::RaiseSimple(int gen_code, int sub_code, bool can_retry, bool can_default) {
  ErrorRecord e;
  e.gen_code = gen_code;
  e.sub_code = sub_code;
  e.can_retry = can_retry;
  e.can_default = can_default;
  return Report(e);
}

// ---------------------------------------------------------------- open / create / close

bool DbfArea::Open(const OpenParams& p) {
  platform::Env* env = platform::Env::Default();
  // file_name_ is set before the open so that errors raised in the retry loop name the file.
  file_name_ = platform::WithDefaultExtension(platform::NormalizeSeparators(p.file), ".dbf");
  // A lock scheme already set on this area is kept; only zero takes the driver setting.
  if (lock_scheme_ == 0) lock_scheme_ = DriverLockScheme(false);
  shared_ = p.shared;
  read_only_ = p.read_only;

  platform::OpenOptions opts;
  opts.access = read_only_ ? platform::Access::kReadOnly : platform::Access::kReadWrite;
  opts.share = shared_ ? platform::Share::kShared : platform::Share::kExclusive;
  // Retries for as long as the handler answers true; any other answer ends the open.
  for (;;) {
    platform::Status s = env->Open(file_name_, opts, &file_);
    if (s.ok()) break;
    if (!RaiseIo(gen::kOpen, 1001, s, true, true)) return false;
  }
  // From here on, errors and memo file names use the path the opened file reports.
  file_name_ = file_->Path();

  // A rewrite is only started on an exclusive, writable table (CheckRewritable), so leftovers of
  // one are looked for only under the same conditions.
  if (!shared_ && !read_only_ && !RecoverRewrite()) {
    CloseFiles();
    return false;
  }
  if (!ReadHeader()) {
    CloseFiles();
    return false;
  }

  // Field descriptors.
  size_t count = header_len_ >= 32 ? (header_len_ - 32u) / 32u : 0;
  // Descriptor count from the header length, e.g. 32 + 2*32 + 1 = 97 gives (97 - 32) / 32 = 2; the
  // terminator byte is dropped by the integer division.
  std::vector<uint8_t> desc(count * 32);
  for (;;) {
    // With no descriptors nothing is read; a failed read is retried while the handler allows.
    platform::Status s = count ? file_->ReadExact(32, desc.data(), desc.size()) : platform::Status::Ok();
    if (s.ok()) break;
    ErrorRecord e;
    e.gen_code = gen::kCorruption;
    e.sub_code = 1012;
    e.file_name = file_name_;
    e.can_retry = e.can_default = true;
    if (!RaiseError(e)) {
      CloseFiles();
      return false;
    }
  }
  fields_.clear();
  // Byte 0 of every record is the deletion mark, so fields start at offset 1.
  record_len_ = 1;
  bool vfp = table_type_ == TableType::kVfp;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = desc.data() + i * 32;
    // The 0x0D terminator ends the list early, even if the header length leaves room for more.
    if (d[0] == 0x0D) break;
    FieldDef f;
    // A bad descriptor, or a record longer than 0xFFFF bytes, fails the open with no retry; no
    // error is raised while the program is quitting.
    if (!ParseDescriptor(d, vfp, &f) || static_cast<uint32_t>(record_len_) + f.len > 0xFFFF) {
      if (!GetSettings().quitting) {
        ErrorRecord e;
        e.gen_code = gen::kCorruption;
        e.sub_code = 1012;
        e.file_name = file_name_;
        e.can_default = true;
        RaiseError(e);
      }
      CloseFiles();
      return false;
    }
    // has_autoinc_ may already be set from the version byte; fields can only turn it on.
    if (IsMemoType(f.type, f.len, vfp)) has_memo_ = true;
    // These types are filled in by WriteBack on every write: '=' and '@' with a time stamp, '^'
    // with a row-version counter.
    if (f.type == '=' || f.type == '@' || f.type == '^') has_stamps_ = true;
    if (f.type == '+' || (f.flags & 8)) has_autoinc_ = true;
    f.offset = record_len_;
    record_len_ = static_cast<uint16_t>(record_len_ + f.len);
    AddField(f);
  }
  // A table whose version byte names no memo file but which has memo fields gets the driver's
  // default memo type.
  if (has_memo_ && memo_type_ == MemoType::kNone) memo_type_ = DefaultMemoType();

  // At this layer OpenMemoFile always returns false, so here a table with memo fields does not
  // open.
  if (has_memo_ && !OpenMemoFile(platform::StripExtension(file_name_))) {
    CloseFiles();
    return false;
  }

  // Set before the base open, so that the Close on its failure goes the full way (write back,
  // locks, header).
  is_open_ = true;
  if (!WorkArea::Open(p)) {
    Close();
    return false;
  }
  // The buffer is sized but not valid: the first access reads the record from the file.
  record_.assign(record_len_, ' ');
  valid_ = false;
  // The count from the header is replaced by one taken from the file size, e.g. a size of 1000
  // with a 97-byte header and 30-byte records gives 903 / 30 = 30.
  if (!CountRecords(&rec_count_)) {
    Close();
    return false;
  }
  return GoTop();
}

// Reads and classifies the first 32 bytes. The record count taken here is provisional, and
// has_memo_ is cleared for the field loop to set. A read failure and an unknown version byte both
// raise corruption, and a retry reads the header again.
bool DbfArea::ReadHeader() {
  for (;;) {
    platform::Status s = file_->ReadExact(0, header_.data(), 32);
    VersionInfo vi;
    if (s.ok()) {
      vi = ClassifyVersion(header_[0], header_[28]);
      if (vi.known) {
        table_type_ = vi.type;
        memo_type_ = vi.memo;
        has_memo_ = false;
        encrypted_ = vi.encrypted;
        // For a 0x31 table the counter flag comes from the header byte as well as from the fields.
        has_autoinc_ = header_[0] == 0x31;
        has_struct_index_ = (header_[28] & 0x01) != 0;
        header_len_ = ReadLe16(&header_[8]);
        rec_count_ = ReadLe32(&header_[4]);
        return true;
      }
    }
    ErrorRecord e;
    e.gen_code = gen::kCorruption;
    e.sub_code = 1012;
    e.file_name = file_name_;
    e.can_retry = e.can_default = true;
    if (!RaiseError(e)) return false;
  }
}

// Creates the file exclusive and writes the header, the descriptors, the terminator and the end
// mark, in that order. Only then does the base work area open, and the area stands on the top
// record.
bool DbfArea::Create(const CreateParams& p) {
  platform::Env* env = platform::Env::Default();
  file_name_ = platform::WithDefaultExtension(platform::NormalizeSeparators(p.file), ".dbf");
  table_type_ = TableType::kStandard;
  lock_scheme_ = DriverLockScheme(true);
  shared_ = false;
  read_only_ = false;

  size_t nfields = p.fields.size();
  // E.g. 2047 fields give 65505, which is rejected, while 2046 give 65473, which is accepted.
  if (32 * nfields + 1 >= 65503) {
    ErrorRecord e;
    e.gen_code = gen::kCreate;
    e.sub_code = 1021;
    e.file_name = file_name_;
    RaiseError(e);
    return false;
  }

  // Decide the memo type before the descriptors: a 4-byte memo reference is
  // not possible in an SMT memo file.
  bool any_memo = false;
  // 'M' counts whatever its length, because lengths are not yet normalized here.
  for (const FieldDef& f : p.fields)
    if (IsMemoType(f.type, f.len, false) || f.type == 'M') any_memo = true;
  memo_type_ = any_memo ? DefaultMemoType() : MemoType::kNone;

  std::vector<FieldDef> defs;
  uint32_t reclen = 1;
  // Each field is a copy, so NormalizeForCreate may change it without touching p.
  for (FieldDef f : p.fields) {
    if (!NormalizeForCreate(&f, false, memo_type_ == MemoType::kSmt)) {
      ErrorRecord e;
      e.gen_code = gen::kCreate;
      e.sub_code = 1020;
      e.file_name = file_name_;
      RaiseError(e);
      return false;
    }
    f.offset = static_cast<uint16_t>(reclen);
    reclen += f.len;
    // Checked after each field; the offset just stored is still below 0x10000, since the previous
    // total passed this test.
    if (reclen > 0xFFFF) {
      ErrorRecord e;
      e.gen_code = gen::kCreate;
      e.sub_code = 1021;
      e.file_name = file_name_;
      RaiseError(e);
      return false;
    }
    if (IsMemoType(f.type, f.len, false)) has_memo_ = true;
    defs.push_back(f);
  }
  // Normalization may leave no memo field after all; the version byte then names no memo file.
  if (!has_memo_) memo_type_ = MemoType::kNone;

  for (;;) {
    // Retried while the handler answers true, like the open.
    platform::Status s = env->Create(file_name_, platform::Share::kExclusive, &file_);
    if (s.ok()) break;
    if (!RaiseIo(gen::kCreate, 1004, s, true, true)) return false;
  }
  file_name_ = file_->Path();

  fields_.clear();
  for (const FieldDef& f : defs) AddField(f);
  record_len_ = static_cast<uint16_t>(reclen);
  // 32 bytes of header, 32 per field, and 2 for the 0x0D terminator and a zero byte; 3 fields give
  // 130.
  header_len_ = static_cast<uint16_t>(32 + 32 * nfields + 2);
  rec_count_ = 0;
  // Zeroed so that the flag and reserved bytes start at 0; WriteHeader fills in the version, the
  // date and the counts.
  header_.fill(0);
  header_dirty_ = true;
  is_open_ = true;

  // With shared_ false, WriteHeader writes the end mark at header_len_ and cuts the file to
  // header_len_ + 1 before the descriptors exist.
  if (!WriteHeader()) {
    CloseFiles();
    return false;
  }
  // The block runs from offset 32 to header_len_ inclusive; its last byte, kEof, lands where the
  // end mark was just written.
  std::vector<uint8_t> desc(32 * nfields + 3);
  for (size_t i = 0; i < nfields; ++i) BuildDescriptor(fields_[i], false, desc.data() + 32 * i);
  desc[32 * nfields] = 0x0D;
  desc[32 * nfields + 1] = 0x00;
  desc[32 * nfields + 2] = kEof;
  if (platform::Status s = file_->WriteAll(32, desc.data(), desc.size()); !s.ok()) {
    RaiseIo(gen::kWrite, 1011, s);
    CloseFiles();
    return false;
  }
  // At this layer CreateMemoFile always raises and returns false.
  if (has_memo_ && !CreateMemoFile(platform::StripExtension(file_name_))) {
    CloseFiles();
    return false;
  }
  if (!WorkArea::Create(p)) {
    Close();
    return false;
  }
  record_.assign(record_len_, ' ');
  // The count is taken from the file size, as Open does.
  if (!CountRecords(&rec_count_)) {
    Close();
    return false;
  }
  return GoTop();
}

// Drops the file handle and the state that depends on it (read-ahead block count, cached blank
// record, fields) without writing anything; failure paths use it before or instead of a full
// Close.
void DbfArea::CloseFiles() {
  file_.reset();
  ahead_count_ = 0;
  blank_.clear();
  is_open_ = false;
  fields_.clear();
}

// Later steps run even after an earlier one fails; ok collects the results, and the area is closed
// in any case.
bool DbfArea::Close() {
  if (!is_open_) return WorkArea::Close();
  bool ok = WriteBack();
  if (shared_) {
    // Releasing the record locks writes the buffer back again, which does nothing once WriteBack
    // above has cleared changed_.
    ReleaseAllRecordLocks();
    if (file_locked_) LockAction(LockAct::kFileUnlock, 0);
    if (header_locked_) LockAction(LockAct::kHeaderUnlock, 0);
  }
  // WriteHeader runs first, so it is tried even when ok is already false.
  if (header_dirty_ && !read_only_) ok = WriteHeader() && ok;
  if (GetSettings().hard_commit && data_unsynced_ && file_) {
    // A table whose last changes may not have reached the disk is not
    // closed as if all were well; the bytes were written, so the close
    // itself may go on when the handler allows it.
    data_unsynced_ = false;
    if (platform::Status s = file_->Sync(); !s.ok()) {
      RaiseIo(gen::kWrite, 1011, s, false, true);
      ok = false;
    }
  }
  WorkArea::Close();
  CloseFiles();
  lock_list_.clear();
  file_locked_ = header_locked_ = false;
  valid_ = positioned_ = changed_ = appending_ = false;
  return ok;
}

// ---------------------------------------------------------------- header and counting

bool DbfArea::CountRecords(uint32_t* count) {
  // Derives the count from the file size and the header and record lengths; the value in the
  // header is not used.
  uint64_t size = 0;
  platform::Status s = file_->Size(&size);
  if (!s.ok()) {
    RaiseIo(gen::kRead, 1010, s);
    return false;
  }
  // A file shorter than its header holds no records; a trailing half record
  // or the end-of-file mark does not count.
  uint64_t n = size > header_len_ && record_len_ > 0 ? (size - header_len_) / record_len_ : 0;
  *count = static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFu));
  return true;
}

// Stamps the version byte, the flags and the date into header_. A shared table takes the header
// lock and counts again from the file; an exclusive one instead writes the end mark after the last
// record and cuts the file just past it. Then it writes the counts and the 32 bytes.
bool DbfArea::WriteHeader() {
  if (read_only_) {
    RaiseSimple(gen::kReadOnly, 1025);
    return false;
  }
  bool vfp = table_type_ == TableType::kVfp;
  // Keeps the other flag bits and sets bit 0x01 (structural index) and bit 0x02 (VFP with FPT
  // memo) afresh.
  uint8_t flags = header_[28] & static_cast<uint8_t>(~0x03);
  if (has_struct_index_) flags |= 0x01;
  if (vfp && memo_type_ == MemoType::kFpt) flags |= 0x02;
  header_[28] = flags;
  if (vfp) {
    header_[0] = has_autoinc_ ? 0x31 : 0x30;
  } else {
    uint8_t v = 0x03;
    if (has_memo_) {
      switch (memo_type_) {
        case MemoType::kDbt: v = 0x83; break;
        case MemoType::kFpt: v = 0xF5; break;
        case MemoType::kSmt: v = 0xE5; break;
        case MemoType::kNone: break;
      }
    }
    // Encrypted tables keep the memo nibble and take 6 as the low nibble, as ClassifyVersion
    // expects.
    if (encrypted_) v = static_cast<uint8_t>((v & 0xF0) | 0x06);
    header_[0] = v;
  }
  int y, m, d;
  // The year is stored as years since 1900, reduced mod 256; month and day are stored as they are.
  YmdFromJulian(Today(), &y, &m, &d);
  header_[1] = static_cast<uint8_t>((y - 1900) % 256);
  header_[2] = static_cast<uint8_t>(m);
  header_[3] = static_cast<uint8_t>(d);

  bool took_lock = false;
  if (shared_) {
    if (!header_locked_) {
      if (!LockAction(LockAct::kHeaderLock, 0)) return false;
      took_lock = true;
    }
    // The count is read again unless this program counted the records
    // under the lock it still holds (an append): then nobody else can have
    // added one, and the count already includes the new record.
    uint32_t n = 0;
    // count_held_ is set by Append while it holds the header lock and cleared by every header
    // unlock.
    if (!count_held_ && CountRecords(&n)) rec_count_ = n;
  } else {
    // E.g. a 97-byte header with 10 records of 30 bytes puts the mark at 397, and the file becomes
    // 398 bytes long; any records past the count, such as those a pack left behind, are cut off.
    uint64_t eof_pos = header_len_ + static_cast<uint64_t>(record_len_) * rec_count_;
    platform::Status s = file_->WriteAll(eof_pos, &kEof, 1);
    if (s.ok()) s = file_->Truncate(eof_pos + 1);
    if (!s.ok()) {
      RaiseIo(gen::kWrite, 1011, s);
      return false;
    }
  }
  WriteLe32(&header_[4], rec_count_);
  WriteLe16(&header_[8], header_len_);
  WriteLe16(&header_[10], record_len_);
  platform::Status s = file_->WriteAll(0, header_.data(), 32);
  // Set even when the write failed; the header lock is given back before the error is raised.
  data_unsynced_ = true;
  header_dirty_ = false;
  if (took_lock) LockAction(LockAct::kHeaderUnlock, 0);
  if (!s.ok()) {
    RaiseIo(gen::kWrite, 1011, s);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- record buffer

std::vector<uint8_t> DbfArea::BlankRecord() const {
  // Byte 0 stays ' ', so a blank record is never deleted; each field's bytes come from BlankField.
  std::vector<uint8_t> r(record_len_, ' ');
  for (const FieldDef& f : fields_) BlankField(f, r.data() + f.offset);
  return r;
}

// valid_ means the buffer matches recno_; nothing is read while it is set.
bool DbfArea::ReadRecord() {
  if (valid_) return true;
  if (recno_ > rec_count_) {
    // Another program may have appended since the count was last taken.
    if (shared_) CountRecords(&rec_count_);
    if (recno_ > rec_count_) {
      // Past the end: the buffer becomes the blank phantom record, with bof and eof set, and the
      // read still succeeds.
      record_ = BlankRecord();
      valid_ = true;
      positioned_ = false;
      bof_ = eof_ = true;
      return true;
    }
  }
  // The block read ahead is tried first; otherwise one record is read, and a short read counts as
  // a read error.
  if (!ReadAhead()) {
    uint64_t off = header_len_ + static_cast<uint64_t>(recno_ - 1) * record_len_;
    size_t got = 0;
    platform::Status s = file_->Read(off, record_.data(), record_len_, &got);
    if (!s.ok() || got != record_len_) {
      if (s.ok()) s = platform::Status::Error(platform::oserr::kHandleEof, "short record");
      RaiseIo(gen::kRead, 1010, s);
      return false;
    }
  }
  // Encrypted tables mark records with 'D' (deleted) and 'E'; the buffer
  // always holds the plain marks.
  if (record_[0] == 'D') record_[0] = '*';
  if (record_[0] == 'E') record_[0] = ' ';
  valid_ = true;
  positioned_ = true;
  // deleted_ follows the mark after mapping, so 'D' reads as deleted.
  deleted_ = record_[0] == '*';
  return true;
}

// Turning it either way forgets the current block; turning it off also frees the buffer's memory.
void DbfArea::set_sequential_reads(bool on) {
  sequential_ = on;
  ahead_count_ = 0;
  if (!on) std::vector<uint8_t>().swap(ahead_);
}

// Takes the current record from the block read last, or, when it follows
// the record read before, reads the block that starts with it. False when
// reading ahead is off, the walk jumps (tag order) or the block cannot be
// read; the caller then reads the record alone (and reports a failure).
bool DbfArea::ReadAhead() {
  // Only read-only tables use it, so a block never holds bytes this area has since written.
  if (!sequential_ || !read_only_ || record_len_ == 0) return false;
  // last_read_ moves on every call, hits included; only a miss that directly follows the previous
  // read starts a new block.
  bool follows = recno_ == last_read_ + 1;
  last_read_ = recno_;
  if (recno_ < ahead_first_ || recno_ - ahead_first_ >= ahead_count_) {
    if (!follows) return false;
    constexpr size_t kBlock = 64 * 1024;
    // E.g. 100-byte records give 655 per 64 KiB block; at record 1000 of 1200 only 201 are read.
    // ReadRecord has already ensured recno_ <= rec_count_.
    uint32_t per = static_cast<uint32_t>(std::max<size_t>(1, kBlock / record_len_));
    uint32_t count = std::min(per, rec_count_ - recno_ + 1);
    ahead_.resize(static_cast<size_t>(count) * record_len_);
    uint64_t off = header_len_ + static_cast<uint64_t>(recno_ - 1) * record_len_;
    size_t got = 0;
    ahead_first_ = recno_;
    // A short read keeps whole records only; a failed or empty read makes the caller read the
    // record alone.
    ahead_count_ = file_->Read(off, ahead_.data(), ahead_.size(), &got).ok() ? static_cast<uint32_t>(got / record_len_)
                                                                             : 0;
    if (ahead_count_ == 0) return false;
  }
  std::memcpy(record_.data(), ahead_.data() + static_cast<size_t>(recno_ - ahead_first_) * record_len_,
              record_len_);
  return true;
}

// The pointer refers to record_ and is null when the read fails.
const uint8_t* DbfArea::RecordBuffer() {
  if (!ReadRecord()) return nullptr;
  return record_.data();
}

bool DbfArea::WriteRecord() {
  // E.g. record 3 with a 97-byte header and 30-byte records is written at 97 + 2*30 = 157.
  uint64_t off = header_len_ + static_cast<uint64_t>(recno_ - 1) * record_len_;
  platform::Status s = file_->WriteAll(off, record_.data(), record_len_);
  if (!s.ok()) {
    if (appending_ && shared_) {
      // A shared append writes its new record at once; when that fails the
      // record was never added. It is dropped before the error is reported:
      // an error that ends the program closes the tables first, which would
      // otherwise write the blank record after all.
      changed_ = appending_ = false;
      // Undoes the count and position that Append set.
      --rec_count_;
      recno_ = rec_count_ + 1;
      record_ = BlankRecord();
      valid_ = true;
      positioned_ = false;
      bof_ = eof_ = true;
    }
    RaiseIo(gen::kWrite, 1011, s);
    return false;
  }
  return true;
}

// An appended record's buffer goes back to blank; for any other record the buffer is marked stale,
// so the next access reads the stored bytes again.
void DbfArea::DiscardChanges() {
  if (!changed_) return;
  changed_ = false;
  if (appending_) {
    record_ = BlankRecord();
  } else {
    valid_ = false;
  }
}

// A shared table may only be changed under the file lock or a lock on the current record; every
// path that changes the buffer passes here before setting bytes.
bool DbfArea::MarkChanged() {
  if (read_only_) {
    RaiseSimple(gen::kReadOnly, 1025);
    return false;
  }
  if (!shared_ || file_locked_ || std::find(lock_list_.begin(), lock_list_.end(), recno_) != lock_list_.end()) {
    changed_ = true;
    return true;
  }
  RaiseSimple(gen::kUnlocked, 1022);
  return false;
}

// Stores the changed buffer at recno_, first filling the stamp fields. Once an append is written
// the header becomes dirty: a shared table writes it at once so others see the new count, and an
// exclusive one leaves it to Flush or Close.
bool DbfArea::WriteBack() {
  if (!changed_) return true;
  if (has_stamps_) {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm = platform::LocalTime(t);
    auto jd = JulianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    // Milliseconds since midnight, e.g. 01:02:03 gives (62*60 + 3) * 1000 = 3723000; the date is
    // stored as a Julian day number before it.
    auto ms = static_cast<uint32_t>(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 1000);
    for (size_t i = 0; i < fields_.size(); ++i) {
      const FieldDef& f = fields_[i];
      uint8_t* p = record_.data() + f.offset;
      if (f.type == '=' || f.type == '@') {
        WriteLe32(p, static_cast<uint32_t>(jd));
        WriteLe32(p + 4, ms);
      } else if (f.type == '^') {
        // The row-version counter lives in the field's descriptor.
        bool took = false;
        // The read-increment-write of the counter runs under the header lock unless a file or
        // header lock is already held.
        if (shared_ && !file_locked_ && !header_locked_) {
          if (!LockAction(LockAct::kHeaderLock, 0)) return false;
          took = true;
        }
        uint8_t c[8];
        // Field index 2, for example, keeps its counter at 32 + 64 + 24 = 120, as 8 little-endian
        // bytes; a failed read starts from 0.
        uint64_t desc_off = 32 + 32 * i + 24;
        uint64_t counter = 0;
        if (file_->ReadExact(desc_off, c, 8).ok())
          for (int k = 7; k >= 0; --k) counter = counter << 8 | c[k];
        ++counter;
        for (int k = 0; k < 8; ++k) c[k] = static_cast<uint8_t>(counter >> (8 * k));
        file_->WriteAll(desc_off, c, 8);
        std::memcpy(p, c, 8);
        if (took) LockAction(LockAct::kHeaderUnlock, 0);
      }
    }
  }
  if (!WriteRecord()) return false;
  changed_ = false;
  data_unsynced_ = true;
  if (appending_) {
    header_dirty_ = true;
    appending_ = false;
  }
  if (shared_ && header_dirty_) return WriteHeader();
  return true;
}

// Unlike WriteBack, this also writes a dirty header for an exclusive table and, under hard commit,
// syncs the file.
bool DbfArea::Flush() {
  bool ok = WriteBack();
  if (ok && header_dirty_) ok = WriteHeader();
  if (ok && GetSettings().hard_commit && data_unsynced_) {
    if (platform::Status s = file_->Sync(); !s.ok()) {
      RaiseIo(gen::kWrite, 1011, s);
      return false;
    }
    data_unsynced_ = false;
  }
  return ok;
}

bool DbfArea::RecordCount(uint32_t* count) {
  // Only a shared table counts again, since only there can another program append.
  if (shared_ && !CountRecords(&rec_count_)) return false;
  *count = rec_count_;
  return true;
}

bool DbfArea::RecordNumber(uint32_t* recno) {
  *recno = recno_;
  return true;
}

// ---------------------------------------------------------------- positioning

bool DbfArea::GoTo(uint32_t n) {
  // Any n outside 1..rec_count_, 0 included, gives the phantom record at rec_count_ + 1; n is
  // checked against a fresh count in shared mode first.
  if (!WriteBack()) return false;
  if (shared_ && n > rec_count_) CountRecords(&rec_count_);
  if (n >= 1 && n <= rec_count_) {
    recno_ = n;
    valid_ = false;
    bof_ = eof_ = false;
    positioned_ = true;
  } else {
    recno_ = rec_count_ + 1;
    record_ = BlankRecord();
    valid_ = true;
    bof_ = eof_ = true;
    positioned_ = false;
    deleted_ = false;
  }
  found_ = false;
  return true;
}

bool DbfArea::GoToId(const Value& id) {
  if (!id.IsNumber()) {
    ErrorRecord e;
    e.gen_code = gen::kDataType;
    e.sub_code = 1020;
    RaiseError(e);
    return false;
  }
  double d = id.number();
  // Fractions are cut (3.7 goes to 3); values outside 1..2^32-1 become 0 and so the phantom
  // record.
  uint32_t n = (d >= 1 && d <= 4294967295.0) ? static_cast<uint32_t>(d) : 0;
  return GoTo(n);
}

bool DbfArea::GoTop() {
  top_ = true;
  bottom_ = false;
  if (!GoTo(1)) return false;
  return SkipFilter(1);
}

bool DbfArea::GoBottom() {
  if (!WriteBack()) return false;
  // Counted first so that the last record of a shared table includes other programs' appends; an
  // empty table lands on the phantom record through GoTo(0).
  if (shared_) CountRecords(&rec_count_);
  top_ = false;
  bottom_ = true;
  if (!GoTo(rec_count_)) return false;
  return SkipFilter(-1);
}

bool DbfArea::SkipRaw(int64_t n) {
  // A skip of 0 stores and rereads the current record and keeps the bof and eof flags.
  if (n == 0) {
    bool b = bof_, e = eof_;
    if (!GoTo(recno_)) return false;
    bof_ = b;
    eof_ = e;
    return true;
  }
  // E.g. at record 3, a skip of -5 lands on record 1 with bof set.
  if (n < 0 && static_cast<uint64_t>(-n) >= recno_) {
    if (!GoTo(1)) return false;
    bof_ = true;
    return true;
  }
  int64_t target = static_cast<int64_t>(recno_) + n;
  // A target beyond 32 bits becomes 0, which GoTo turns into the phantom record.
  if (target > 0xFFFFFFFFLL) target = 0;
  return GoTo(static_cast<uint32_t>(target));
}

bool DbfArea::Skip(int64_t n) {
  bool ok;
  // The base class walks when records may be hidden (deleted setting or a filter) or when n is 0;
  // otherwise the record numbers are stepped directly.
  if (n == 0 || GetSettings().deleted || filter_) {
    ok = WorkArea::Skip(n);
  } else {
    top_ = bottom_ = false;
    ok = SkipRaw(n);
  }
  if (ok) {
    // Running off the top lands on the top record, with bof set again after GoTop cleared it.
    if (n < 0 && bof_) {
      if (!GoTop()) return false;
      bof_ = true;
    }
    if (n < 0) eof_ = false;
    if (n > 0) bof_ = false;
  }
  return ok;
}

// ---------------------------------------------------------------- append, delete, recall

bool DbfArea::Append(bool release_locks) {
  // In a shared table the new record exists in the file once this returns: it is written under the
  // append lock. In an exclusive table it stays in the buffer until the next WriteBack.
  if (!WriteBack()) return false;
  if (read_only_) {
    RaiseSimple(gen::kReadOnly, 1025);
    return false;
  }
  bool took_append_lock = false;
  if (shared_) {
    // The append lock is the header lock byte, taken while waiting; the count is then taken under
    // it, so no other program can append meanwhile.
    if (!LockAction(LockAct::kAppendLock, 0)) return false;
    took_append_lock = true;
    if (!CountRecords(&rec_count_)) {
      LockAction(LockAct::kAppendUnlock, 0);
      return false;
    }
    // Tells WriteHeader that the count taken here is still current.
    count_held_ = header_locked_;
    uint32_t n = rec_count_ + 1;
    bool have = file_locked_ || std::find(lock_list_.begin(), lock_list_.end(), n) != lock_list_.end();
    if (!have) {
      // release_locks drops the other record locks first, which also writes back their pending
      // changes.
      if (release_locks) ReleaseAllRecordLocks();
      if (LockAction(LockAct::kRecordLock, n)) {
        lock_list_.push_back(n);
      } else {
        LockAction(LockAct::kAppendUnlock, 0);
        RaiseSimple(gen::kAppendLock, 1024, false, true);
        return false;
      }
    }
  }
  // The blank record is made once per open table; copying it into the
  // buffer needs no allocation.
  if (blank_.size() != record_len_) blank_ = BlankRecord();
  record_ = blank_;
  // The new record counts as changed, so WriteBack stores it and ends the append.
  valid_ = positioned_ = changed_ = appending_ = header_dirty_ = true;
  ++rec_count_;
  recno_ = rec_count_;
  bof_ = eof_ = found_ = deleted_ = false;
  if (!shared_) return true;
  bool ok = WriteBack();
  if (took_append_lock) LockAction(LockAct::kAppendUnlock, 0);
  return ok;
}

// On the phantom record this does nothing and succeeds; the change is checked against locks only
// once per buffer.
bool DbfArea::Delete() {
  if (!ReadRecord()) return false;
  if (!positioned_) return true;
  if (!changed_ && !MarkChanged()) return false;
  record_[0] = '*';
  deleted_ = true;
  return true;
}

bool DbfArea::Recall() {
  if (!ReadRecord()) return false;
  if (!positioned_) return true;
  if (!changed_ && !MarkChanged()) return false;
  record_[0] = ' ';
  deleted_ = false;
  return true;
}

bool DbfArea::Deleted(bool* deleted) {
  if (!ReadRecord()) return false;
  *deleted = deleted_;
  return true;
}

// ---------------------------------------------------------------- field values

bool DbfArea::DecodeField(const uint8_t* record, int pos, Value* out) const {
  // Memo fields are not decoded here and give false; works on any record buffer, not only record_.
  const FieldDef& f = Field(pos);
  bool vfp = table_type_ == TableType::kVfp;
  if (IsMemoType(f.type, f.len, vfp)) return false;
  return DecodeFieldBytes(f, record + f.offset, vfp, out);
}

bool DbfArea::GetValue(int pos, Value* out) {
  // A bad position gives Nil and false without raising an error.
  if (pos < 1 || pos > FieldCount()) {
    *out = Value::Nil();
    return false;
  }
  if (!ReadRecord()) return false;
  if (!DecodeField(record_.data(), pos, out)) {
    RaiseField(gen::kDataType, 1020, pos, false);
    *out = Value::Nil();
    return false;
  }
  return true;
}

bool DbfArea::GetValueLength(int pos, uint32_t* len) {
  if (pos < 1 || pos > FieldCount()) return false;
  *len = Field(pos).len;
  return true;
}

// Returns false only for a memo field or a type mismatch; a value too wide for the field still
// counts as encoded, with width_error set.
bool DbfArea::EncodeField(int pos, const Value& v, bool* width_error) {
  const FieldDef& f = Field(pos);
  *width_error = false;
  if (IsMemoType(f.type, f.len, table_type_ == TableType::kVfp)) return false;
  EncodeResult r = EncodeFieldBytes(f, v, record_.data() + f.offset);
  if (r == EncodeResult::kTypeMismatch) return false;
  *width_error = r == EncodeResult::kWidth;
  return true;
}

bool DbfArea::PutValue(int pos, const Value& v) {
  // A bad position fails without raising an error.
  if (pos < 1 || pos > FieldCount()) return false;
  if (!ReadRecord()) return false;
  if (!positioned_) return true;  // the phantom record takes no values
  if (!changed_ && !MarkChanged()) return false;
  bool width_error = false;
  if (!EncodeField(pos, v, &width_error)) {
    RaiseField(gen::kDataType, 1020, pos, true);
    return true;  // the answer default counts the put as done
  }
  if (width_error) {
    RaiseField(gen::kDataWidth, 1021, pos, true);
    return true;
  }
  return true;
}

// Character, logical, date and numeric fields of the same shape keep their
// value through a copy: character bytes are cut or padded, a logical and a
// date are written in their one form, a number in the plain text it is
// stored in already. Everything else, and any record not yet read or not yet
// marked changed (reading and marking may raise errors), goes the general
// way.
bool DbfArea::CopyFieldBytes(int pos, WorkArea& from, int src_pos) {
  DbfArea* src = from.AsDbfArea();
  // A source that is not a DBF work area, or a bad position, sends the caller the general way.
  if (!src || pos < 1 || pos > FieldCount() || src_pos < 1 || src_pos > src->FieldCount()) return false;
  if (!valid_ || !positioned_ || !changed_ || !src->valid_ || !src->positioned_) return false;
  const FieldDef& d = Field(pos);
  const FieldDef& s = src->Field(src_pos);
  if (IsMemoType(d.type, d.len, table_type_ == TableType::kVfp) ||
      IsMemoType(s.type, s.len, src->table_type_ == TableType::kVfp))
    return false;
  const uint8_t* sp = src->record_.data() + s.offset;
  uint8_t* dp = record_.data() + d.offset;
  switch (d.type) {
    case 'C': {
      if (s.type != 'C') return false;
      // E.g. a 10-byte source into 6 bytes keeps the first 6; a 4-byte source into 6 gets 2
      // trailing spaces.
      size_t n = std::min(s.len, d.len);
      std::memcpy(dp, sp, n);
      std::memset(dp + n, ' ', d.len - n);
      return true;
    }
    case 'L': {
      if (s.type != 'L') return false;
      uint8_t c = sp[0];
      // Any other byte, a blank or '?' included, becomes 'F'.
      dp[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : 'F';
      return true;
    }
    case 'D':
      if (s.type != 'D' || s.len != 8 || d.len != 8) return false;
      // A date that does not read is the empty date.
      if (JulianFromDtos(std::string_view(reinterpret_cast<const char*>(sp), 8)) > 0)
        std::memcpy(dp, sp, 8);
      else
        std::memset(dp, ' ', 8);
      return true;
    case 'N':
    case 'F':
      if ((s.type != 'N' && s.type != 'F') || s.len != d.len || s.dec != d.dec) return false;
      // Width and decimals must match; a false from PlainNumberText sends the caller the general
      // way.
      return PlainNumberText(sp, d.len, d.dec, dp);
    default: return false;
  }
}

// Each entry's bytes must hold the field's full length. All positions are checked before any byte
// is written, so a bad entry leaves the record untouched.
bool DbfArea::PutFieldBytes(std::span<const FieldBytes> fields) {
  const bool vfp = table_type_ == TableType::kVfp;
  for (const FieldBytes& fb : fields) {
    if (fb.pos < 1 || fb.pos > FieldCount()) return false;
    const FieldDef& f = Field(fb.pos);
    if (IsMemoType(f.type, f.len, vfp)) return false;
  }
  if (!ReadRecord()) return false;
  if (!positioned_) return true;  // the phantom record takes no values
  if (!changed_ && !MarkChanged()) return false;
  for (const FieldBytes& fb : fields) {
    const FieldDef& f = Field(fb.pos);
    std::memcpy(record_.data() + f.offset, fb.bytes, f.len);
  }
  return true;
}

// ---------------------------------------------------------------- pack and zap

bool DbfArea::KeepOnPack(bool* keep) {
  // Only records not marked deleted are kept.
  bool del = false;
  if (!Deleted(&del)) return false;
  *keep = !del;
  return true;
}

// Pack and Zap need the table writable and exclusive; each case raises its own error.
bool DbfArea::CheckRewritable() {
  if (read_only_) {
    RaiseSimple(gen::kReadOnly, 1025);
    return false;
  }
  if (shared_) {
    RaiseSimple(gen::kShared, 1023);
    return false;
  }
  return true;
}

bool DbfArea::Pack() {
  if (!CheckRewritable()) return false;
  if (!WriteBack()) return false;
  // From here on, errors go to rewrite_ instead of to the handler, until EndRewrite.
  BeginRewrite();
  if (!EndRewrite(PackRecords())) return false;
  return GoTo(1);
}

// Moves each kept record down over the deleted ones, then lowers the count. E.g. with record 2 of
// 5 deleted: record 1 is left alone, records 3, 4 and 5 go to 2, 3 and 4, and kept ends at 4.
// rec_count_ stays at total during the loop, so GoTo reaches every old record.
bool DbfArea::PackRecords() {
  uint32_t kept = 0;
  uint32_t total = rec_count_;
  for (uint32_t i = 1; i <= total; ++i) {
    if (!GoTo(i) || !ReadRecord()) return false;
    bool keep = false;
    // An error raised on the way (a memo that cannot be copied) fails the
    // pack even where the step itself goes on.
    if (!KeepOnPack(&keep) || rewrite_->held) return false;
    if (!keep) continue;
    uint32_t k = kept + 1;
    // A record that stays in place is written only if its buffer holds a change.
    if (k != i || changed_) {
      uint64_t off = header_len_ + static_cast<uint64_t>(k - 1) * record_len_;
      // Everything from the first record that moves to the end of the file
      // may change from here on.
      if (!SaveBeforeImage(file_.get(), file_name_, header_len_, off)) return false;
      if (platform::Status s = file_->WriteAll(off, record_.data(), record_len_); !s.ok()) {
        RaiseIo(gen::kWrite, 1011, s);
        return false;
      }
      data_unsynced_ = true;
      changed_ = false;
    }
    kept = k;
  }
  if (kept != total) {
    // Stand on the phantom record first so that no buffer refers to a
    // position beyond the new end.
    changed_ = false;
    // When only trailing records were dropped, this is the first image; otherwise it is already
    // covered.
    if (!SaveBeforeImage(file_.get(), file_name_, header_len_, header_len_ + uint64_t{kept} * record_len_))
      return false;
    rec_count_ = kept;
    header_dirty_ = true;
    // For this exclusive table WriteHeader also cuts the file after the new last record.
    if (!WriteHeader()) return false;
  }
  return true;
}

bool DbfArea::Zap() {
  if (!CheckRewritable()) return false;
  if (!WriteBack()) return false;
  BeginRewrite();
  // Everything after the header is saved, since all records go.
  bool ok = SaveBeforeImage(file_.get(), file_name_, header_len_, header_len_);
  if (ok) {
    header_dirty_ = true;
    rec_count_ = 0;
    for (size_t i = 0; ok && i < fields_.size(); ++i) {
      // Counter fields get the 4 bytes at descriptor offset 19 zeroed; field index 0, for example,
      // at 32 + 19 = 51.
      if (fields_[i].type == '+' || (fields_[i].flags & 8)) {
        uint8_t zero[4] = {0, 0, 0, 0};
        if (platform::Status s = file_->WriteAll(32 + 32 * i + 19, zero, 4); !s.ok()) {
          RaiseIo(gen::kWrite, 1011, s);
          ok = false;
        }
      }
    }
  }
  // WriteHeader cuts the file to the header and end mark, and GoTo(0) stands on the phantom
  // record.
  ok = ok && WriteHeader() && GoTo(0);
  if (ok && has_memo_) ok = CreateMemoFile("");
  return EndRewrite(ok);
}

// ---------------------------------------------------------------- rewriting in place

void DbfArea::BeginRewrite() {
  // Saves the in-memory state that EndRewrite puts back if the rewrite fails.
  rewrite_ = std::make_unique<Rewrite>();
  rewrite_->header = header_;
  rewrite_->rec_count = rec_count_;
  rewrite_->recno = recno_;
  rewrite_->header_dirty = header_dirty_;
}

// Puts back, on open, a rewrite that a killed process left unfinished; a failure may be retried
// while the handler allows.
bool DbfArea::RecoverRewrite() {
  for (;;) {
    RewriteRecovery done;
    BeforeImage::Fault f;
    if (RecoverInterruptedRewrite(file_.get(), GetSettings().hard_commit, &done, &f)) return true;
    ErrorRecord e;
    e.gen_code = f.gen_code;
    // The sub code follows the failed step, as in SaveBeforeImage.
    e.sub_code = f.gen_code == gen::kOpen ? 1001 : f.gen_code == gen::kRead ? 1010 : 1011;
    e.os_code = f.status.code;
    e.file_name = f.file;
    e.operation = file_name_;
    e.can_retry = true;
    if (!RaiseError(e)) return false;
  }
}

// Keeps one image per file, in the order first saved. A later call for the same file only widens
// that image downward: e.g. an image from 157 ignores a call from 397 and widens for a call from
// 127.
bool DbfArea::SaveBeforeImage(platform::File* file, const std::string& name, uint64_t head, uint64_t from) {
  bool sync = GetSettings().hard_commit;
  // The table's own image is always the first one: an image of the table
  // left beside it by a killed process then tells that the rewrite never
  // ended, and every other image of it is written back too.
  if (file != file_.get() && rewrite_->images.empty() &&
      !SaveBeforeImage(file_.get(), file_name_, header_len_, UINT64_MAX)) {
    return false;
  }
  BeforeImage::Fault f;
  bool ok = true;
  auto it = std::find_if(rewrite_->images.begin(), rewrite_->images.end(),
                         [file](const auto& img) { return img->original() == file; });
  if (it != rewrite_->images.end()) {
    if (from >= (*it)->from()) return true;
    ok = (*it)->Widen(from, sync, &f);
  } else {
    auto img = std::make_unique<BeforeImage>();
    ok = img->Take(file, name, head, from, sync, &f);
    if (ok) rewrite_->images.push_back(std::move(img));
  }
  if (ok) return true;
  ErrorRecord e;
  e.gen_code = f.gen_code;
  e.sub_code = f.gen_code == gen::kCreate ? 1004 : f.gen_code == gen::kRead ? 1010 : 1011;
  e.os_code = f.status.code;
  e.file_name = f.file;
  Report(e);
  return false;
}

// Ends a rewrite and clears rewrite_. On success the images are given up, the table's first. On
// failure every file is put back from its image and the saved state returns; images that cannot be
// restored are kept on disk and named in the error.
bool DbfArea::EndRewrite(bool ok) {
  std::unique_ptr<Rewrite> r = std::move(rewrite_);
  bool sync = GetSettings().hard_commit;
  // A held error fails the rewrite even when every step reported success.
  if (ok && r->held) ok = false;
  if (ok && sync) {
    // The new state reaches the disk before the old one is given up.
    for (const auto& img : r->images) {
      if (platform::Status s = img->original()->Sync(); !s.ok()) {
        ErrorRecord e;
        e.gen_code = gen::kWrite;
        e.sub_code = 1011;
        e.os_code = s.code;
        e.file_name = img->original_name();
        r->held = e;
        ok = false;
        break;
      }
    }
  }
  if (ok) {
    // The table's image goes first: from then on a recovery after a kill
    // takes the rewrite as done (see SaveBeforeImage).
    for (const auto& img : r->images) {
      // Failing to give up another file's image is passed over; only the table's own image
      // decides.
      if (img->Discard() || img->original() != file_.get()) continue;
      // The table's image still stands, and the next exclusive open would
      // put the old table back. The other images stay with it, so that all
      // of the table's files go back together, and the user is told.
      for (const auto& other : r->images) other->Keep();
      ErrorRecord e;
      e.gen_code = gen::kWrite;
      e.sub_code = 1011;
      e.file_name = img->path();
      e.operation = file_name_;
      e.can_default = true;
      RaiseError(e);
      break;
    }
    // Still a success: the new data is in place, even when the images were kept.
    return true;
  }

  // Put every file back, the last one changed first.
  std::vector<const BeforeImage*> kept;
  BeforeImage::Fault first;
  // Walks in reverse order, so the table's own image, the first taken, is put back last.
  for (auto it = r->images.rbegin(); it != r->images.rend(); ++it) {
    BeforeImage& img = **it;
    BeforeImage::Fault f;
    if (img.Restore(sync, &f)) {
      img.Discard();
      continue;
    }
    if (kept.empty()) first = f;
    // The image becomes a whole copy of the old file where it can.
    BeforeImage::Fault ignored;
    // Completing is a best effort; its fault is not reported.
    img.Complete(sync, &ignored);
    img.Keep();
    kept.push_back(&img);
  }
  header_ = r->header;
  rec_count_ = r->rec_count;
  // The header kept in memory is dirty again only if every file was put back.
  header_dirty_ = r->header_dirty && kept.empty();
  changed_ = appending_ = false;
  valid_ = false;
  // Returns to the record that was current before the rewrite, or to the phantom record if it no
  // longer exists.
  GoTo(r->recno);

  if (kept.empty()) {
    // With every file put back, the error that caused the failure is raised, if one was held.
    if (r->held) {
      ErrorRecord e = *r->held;
      RaiseError(e);
    }
    return false;
  }
  // The old data is in the kept images: the error names them.
  ErrorRecord e;
  e.gen_code = gen::kWrite;
  e.sub_code = 1011;
  e.os_code = first.status.code;
  e.file_name = kept.front()->path();
  e.operation = kept.front()->original_name();
  for (const BeforeImage* img : kept) e.args.push_back(Value::Char(img->path()));
  RaiseError(e);
  return false;
}

// ---------------------------------------------------------------- memo hooks (this layer has no memo file)

bool DbfArea::CreateMemoFile(const std::string&) {
  // At this layer a memo file can never be created; the call raises a create error and fails.
  ErrorRecord e;
  e.gen_code = gen::kCreate;
  e.sub_code = 1020;
  e.file_name = file_name_;
  RaiseError(e);
  return false;
}

// An "Open error" like any other failed open: the handler may retry (which
// cannot help at this layer) or let the open fail.
bool DbfArea::OpenMemoFile(const std::string&) {
  ErrorRecord e;
  e.gen_code = gen::kOpen;
  e.sub_code = 1001;
  e.file_name = file_name_;
  e.can_retry = e.can_default = true;
  // Every retry answer raises the error again; the call returns false whatever the handler says.
  while (RaiseError(e)) {
  }
  return false;
}

// ---------------------------------------------------------------- locks

bool DbfArea::LockAction(LockAct action, uint32_t recno) {
  // A no-op success for an exclusive table. The byte layout depends on the scheme and on whether a
  // structural index is open; an invalid layout fails every action.
  if (!shared_) return true;
  LockLayout l = LockLayoutFor(lock_scheme_, StructuralIndexOpen());
  if (!l.valid) return false;
  using platform::LockType;
  using platform::LockWait;
  switch (action) {
    case LockAct::kFileLock:
      if (file_locked_) return true;
      // File and record locks fail at once if the bytes are taken; only the header lock waits.
      if (!file_->Lock(l.file.offset, l.file.length, LockType::kExclusive, LockWait::kFailAtOnce).ok()) return false;
      file_locked_ = true;
      return true;
    case LockAct::kFileUnlock: {
      if (!file_locked_) return true;
      bool ok = file_->Unlock(l.file.offset, l.file.length).ok();
      file_locked_ = false;
      return ok;
    }
    case LockAct::kRecordLock: {
      // Under the file lock, record locks and unlocks do nothing and succeed.
      if (file_locked_) return true;
      uint64_t off = RecordLockOffset(lock_scheme_, StructuralIndexOpen(), recno, header_len_, record_len_);
      return file_->Lock(off, 1, LockType::kExclusive, LockWait::kFailAtOnce).ok();
    }
    case LockAct::kRecordUnlock: {
      if (file_locked_) return true;
      uint64_t off = RecordLockOffset(lock_scheme_, StructuralIndexOpen(), recno, header_len_, record_len_);
      return file_->Unlock(off, 1).ok();
    }
    case LockAct::kHeaderLock:
    // Header and append locks share one byte and one flag, so either one taken while the other is
    // held is a no-op.
    case LockAct::kAppendLock:
      if (header_locked_) return true;
      if (!file_->Lock(l.base, 1, LockType::kExclusive, LockWait::kWait).ok()) return false;
      header_locked_ = true;
      return true;
    case LockAct::kHeaderUnlock:
    case LockAct::kAppendUnlock: {
      // Cleared even when no lock is held, so a stale count is never taken as current.
      count_held_ = false;
      if (!header_locked_) return true;
      // The flag is cleared even when the unlock fails.
      bool ok = file_->Unlock(l.base, 1).ok();
      header_locked_ = false;
      return ok;
    }
  }
  return false;
}

// Pending changes are written back first, since the locks that allowed them are about to go.
void DbfArea::ReleaseAllRecordLocks() {
  if (lock_list_.empty()) return;
  WriteBack();
  for (uint32_t n : lock_list_) LockAction(LockAct::kRecordUnlock, n);
  lock_list_.clear();
}

// The result is given in *locked; the return value is false only when refreshing the buffer fails.
// A lock that cannot be taken returns true with *locked false.
bool DbfArea::LockRecord(uint32_t n, bool release_others, bool* locked) {
  *locked = false;
  if (file_locked_) {
    *locked = true;
    return true;
  }
  // 0 means the current record.
  if (n == 0) n = recno_;
  if (release_others && positioned_ && n == recno_ && lock_list_.size() == 1 && lock_list_.front() == n) {
    // The record is already the only one locked (an append locks its new
    // record): releasing and taking the same lock again would only open a
    // moment in which another program could take it. Pending changes are
    // written as a release would write them (a failure is reported there and
    // leaves the lock in place, as it would be after taking it again); the
    // buffer cannot be stale, since the lock was held all along.
    WriteBack();
    *locked = true;
    return true;
  }
  if (release_others) {
    ReleaseAllRecordLocks();
  } else if (std::find(lock_list_.begin(), lock_list_.end(), n) != lock_list_.end()) {
    *locked = true;
    return true;
  }
  if (!LockAction(LockAct::kRecordLock, n)) return true;
  lock_list_.push_back(n);
  *locked = true;
  if (n == recno_) {
    // Data read before the lock may be stale: read it again now.
    if (!positioned_) return GoTo(n);
    if (!changed_) {
      valid_ = false;
    }
  }
  return true;
}

// Record locks are given up first; whether the file lock was taken shows only in *locked.
bool DbfArea::LockFile(bool* locked) {
  if (file_locked_) {
    *locked = true;
    return true;
  }
  ReleaseAllRecordLocks();
  LockAction(LockAct::kFileLock, 0);
  *locked = file_locked_;
  // After the lock the buffer is refreshed as in LockRecord, unless it holds unwritten changes.
  if (!positioned_) return GoTo(recno_);
  if (!changed_) valid_ = false;
  return true;
}

bool DbfArea::Lock(LockMethod method, uint32_t recno, bool* locked) {
  if (!shared_) {
    *locked = true;
    return true;
  }
  switch (method) {
    // This method ignores recno and locks the current record, dropping all others.
    case LockMethod::kRecordOnly: return LockRecord(recno_, true, locked);
    case LockMethod::kRecordAdd: return LockRecord(recno, false, locked);
    case LockMethod::kFile: return LockFile(locked);
  }
  *locked = false;
  return true;
}

// recno 0 releases every record lock; a given number releases only that one if held. A held file
// lock is released either way. Always returns true.
bool DbfArea::Unlock(uint32_t recno) {
  if (!shared_) return true;
  if (!lock_list_.empty()) {
    if (recno == 0) {
      ReleaseAllRecordLocks();
    } else if (auto it = std::find(lock_list_.begin(), lock_list_.end(), recno); it != lock_list_.end()) {
      WriteBack();
      LockAction(LockAct::kRecordUnlock, recno);
      lock_list_.erase(it);
    }
  }
  if (file_locked_) {
    WriteBack();
    LockAction(LockAct::kFileUnlock, 0);
  }
  return true;
}

// Locks an index file with the layout's bytes. Without a pool it locks one byte, shared or
// exclusive. With a pool, a writer locks the base byte and all pool bytes, while a reader locks
// one random pool byte and returns its offset in pool_offset. IndexUnlock needs that offset back
// to free the same byte.
bool DbfArea::IndexLock(platform::File* index_file, bool exclusive, uint64_t* pool_offset) {
  *pool_offset = 0;
  if (!shared_) return true;
  LockLayout l = LockLayoutFor(lock_scheme_, StructuralIndexOpen());
  if (!l.valid) return false;
  using platform::LockType;
  if (l.index_pool == 0) {
    return index_file->Lock(l.index_base, 1, exclusive ? LockType::kExclusive : LockType::kShared,
                            platform::LockWait::kWait)
        .ok();
  }
  if (exclusive) {
    // E.g. a pool of 100 locks index_base through index_base + 100, which overlaps every reader's
    // byte.
    return index_file->Lock(l.index_base, l.index_pool + 1, LockType::kExclusive, platform::LockWait::kWait).ok();
  }
  // r lies in 1..index_pool, so a reader's offset is never 0, which IndexUnlock reads as the
  // writer's range.
  uint64_t r = 1 + static_cast<uint64_t>(std::rand()) % l.index_pool;
  if (!index_file->Lock(l.index_base + r, 1, LockType::kShared, platform::LockWait::kWait).ok()) return false;
  *pool_offset = r;
  return true;
}

bool DbfArea::IndexUnlock(platform::File* index_file, uint64_t pool_offset) {
  if (!shared_) return true;
  LockLayout l = LockLayoutFor(lock_scheme_, StructuralIndexOpen());
  if (!l.valid) return false;
  if (l.index_pool == 0) return index_file->Unlock(l.index_base, 1).ok();
  // 0 is what IndexLock returns for an exclusive lock, so the whole range is released.
  if (pool_offset == 0) return index_file->Unlock(l.index_base, l.index_pool + 1).ok();
  return index_file->Unlock(l.index_base + pool_offset, 1).ok();
}

}  // namespace dbs
