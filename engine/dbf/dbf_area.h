// The "DBF" driver: the table file itself -- header, field descriptors,
// fixed-length records, the record buffer and the byte-range locks of the
// lock schemes that let several programs share one table.
//
// Upper layers hook in through the virtual operations: the memo layer
// (CreateMemoFile, OpenMemoFile, GetValue/PutValue of memo fields,
// KeepOnPack, Pack, Zap), the index layer (MarkChanged, WriteBack, Open,
// Close, Flush, Pack, Zap, navigation).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/dbf/before_image.h"
#include "engine/dbf/lock_scheme.h"
#include "engine/workarea/workarea.h"
#include "platform/env.h"

namespace dbs {

enum class TableType { kStandard = 1, kVfp = 2 };
enum class MemoType { kNone = 0, kDbt = 1, kFpt = 2, kSmt = 3 };

// What `dbtool info` and the error log report about an open memo file.
struct MemoFileInfo {
  std::string type;  // "FPT", "DBT", "SMT"
  int version = 0;
  uint32_t block_size = 0;
  uint32_t next_free = 0;
};

// A field's stored form, for PutFieldBytes.
struct FieldBytes {
  int pos;
  const uint8_t* bytes;
};

class DbfArea : public WorkArea {
 public:
  explicit DbfArea(const Driver& driver);
  ~DbfArea() override;

  // ---- WorkArea operations served by the table layer ----
  bool GoTo(uint32_t recno) override;
  bool GoToId(const Value& id) override;
  bool GoTop() override;
  bool GoBottom() override;
  bool Skip(int64_t n) override;
  bool SkipRaw(int64_t n) override;

  bool Append(bool release_locks) override;
  bool Delete() override;
  bool Recall() override;
  bool Deleted(bool* deleted) override;
  bool GetValue(int pos, Value* out) override;
  bool PutValue(int pos, const Value& v) override;
  bool GetValueLength(int pos, uint32_t* len) override;
  bool CopyFieldBytes(int pos, WorkArea& src, int src_pos) override;
  DbfArea* AsDbfArea() override { return this; }
  bool MarkChanged() override;
  bool WriteBack() override;
  bool Flush() override;
  bool RecordCount(uint32_t* count) override;
  bool RecordNumber(uint32_t* recno) override;

  bool Open(const OpenParams& p) override;
  bool Create(const CreateParams& p) override;
  bool Close() override;
  bool Pack() override;
  bool KeepOnPack(bool* keep) override;
  bool Zap() override;
  bool ReadHeader() override;
  bool WriteHeader() override;
  bool CreateMemoFile(const std::string& base_name) override;
  bool OpenMemoFile(const std::string& base_name) override;

  bool LockAction(LockAct action, uint32_t recno) override;
  bool Lock(LockMethod method, uint32_t recno, bool* locked) override;
  bool Unlock(uint32_t recno) override;

  // ---- table information ----
  const std::string& file_name() const { return file_name_; }
  bool shared() const { return shared_; }
  bool read_only() const { return read_only_; }
  uint16_t header_length() const { return header_len_; }
  uint16_t record_length() const { return record_len_; }
  uint32_t current_record() const { return recno_; }
  uint32_t cached_record_count() const { return rec_count_; }
  TableType table_type() const { return table_type_; }
  MemoType memo_type() const { return memo_type_; }
  uint8_t version_byte() const { return header_[0]; }
  const std::array<uint8_t, 32>& header() const { return header_; }
  bool has_memo() const { return has_memo_; }
  bool has_structural_index() const { return has_struct_index_; }
  void set_has_structural_index(bool v) {
    if (v != has_struct_index_) header_dirty_ = true;
    has_struct_index_ = v;
  }
  int lock_scheme() const { return lock_scheme_; }
  bool file_locked() const { return file_locked_; }
  const std::vector<uint32_t>& record_locks() const { return lock_list_; }
  bool positioned() const { return positioned_; }
  bool record_changed() const { return changed_; }
  bool record_appending() const { return appending_; }
  platform::File* data_file() { return file_.get(); }

  // The record buffer of the current record (read on demand). Returns
  // nullptr when the record cannot be read (the error was raised).
  const uint8_t* RecordBuffer();
  // The blank record: deletion flag ' ' and every field blank.
  std::vector<uint8_t> BlankRecord() const;
  // Throws pending changes away: an appended record becomes blank again, any
  // other record is read again on next use.
  void DiscardChanges();

  // Recomputes the record count from the file size.
  bool CountRecords(uint32_t* count);

  // ---- lock primitives used by upper layers ----
  // The index lock of a bag file at this table's scheme position: shared for
  // reading, exclusive for writing; waits until granted. Returns the pool
  // offset used (to pass back to IndexUnlock).
  bool IndexLock(platform::File* index_file, bool exclusive, uint64_t* pool_offset);
  bool IndexUnlock(platform::File* index_file, uint64_t pool_offset);

  // Decodes one field of a raw record buffer (no memo fields); used by the
  // index layer's block-wise scans. Returns false on a field that has no
  // reading (nothing is raised).
  bool DecodeField(const uint8_t* record, int pos, Value* out) const;

  // Reading ahead for a walk through a read-only table: records that follow
  // each other are read in blocks of 64 KiB, and in the order of a tag (index
  // layer) the keys of many steps are read under one index lock. A record or key
  // another program changes meanwhile is seen as it was when its block was
  // read. Without effect on a table open for writing.
  void set_sequential_reads(bool on);

  // Puts the stored forms of non-memo fields (field-length bytes, already
  // encoded and checked by the caller) into the current record, in the given
  // order, as PutValue would after encoding values: nothing at the phantom
  // record, MarkChanged before the first change. False, with nothing put,
  // when one of them is a memo field or no field, or MarkChanged fails.
  bool PutFieldBytes(std::span<const FieldBytes> fields);

  // Whether the structural index is open now; decides between the two rows
  // of lock scheme 3. The index layer overrides it.
  virtual bool StructuralIndexOpen() const { return false; }
  // Facts about the open memo file; false when the table has none. The memo
  // layer overrides it.
  virtual bool GetMemoFileInfo(MemoFileInfo* /*out*/) { return false; }
  // The memo type this driver gives new tables with memo fields.
  virtual MemoType DefaultMemoType() const { return MemoType::kDbt; }
  // The lock scheme the driver asks for when opening (0: program setting).
  virtual int DriverLockScheme(bool creating) const;

 protected:
  bool ReadRecord();
  bool ReadAhead();
  bool WriteRecord();
  // Raises `e` through the work area; while a rewrite runs (below), holds
  // it instead and fails the step.
  bool Report(ErrorRecord& e);
  // Raise helpers for the table layer's error table.
  bool RaiseIo(int gen_code, int sub_code, const platform::Status& s, bool can_retry = false,
               bool can_default = false);
  bool RaiseField(int gen_code, int sub_code, int pos, bool can_default);
  bool RaiseSimple(int gen_code, int sub_code, bool can_retry = false, bool can_default = false);

  // Encodes a value into a field of the record buffer (non-memo types).
  // Returns false when the type does not match; *width_error when it did not fit.
  bool EncodeField(int pos, const Value& v, bool* width_error);

  void ReleaseAllRecordLocks();
  bool LockRecord(uint32_t recno, bool release_others, bool* locked);
  bool LockFile(bool* locked);
  // ---- rewriting the table's files in place (pack, zap) ----
  // Refuses a pack or zap of a read-only or shared table.
  bool CheckRewritable();
  // Starts a rewrite: the table state is saved and errors are held back, so
  // that a failure half way first puts every file back and only then reaches
  // the error handler, which may end the program.
  void BeginRewrite();
  // Puts back the files of a rewrite whose process was killed (exclusive
  // opens only, before the header is read).
  bool RecoverRewrite();
  bool rewriting() const { return rewrite_ != nullptr; }
  // Saves the bytes [0, head) and [from, end) of `file` before the rewrite
  // changes them. The image is taken once per file; a later call with a
  // lower `from` saves the bytes in between as well. The table's image is
  // always the first one taken (its header at least).
  bool SaveBeforeImage(platform::File* file, const std::string& name, uint64_t head, uint64_t from);
  // Ends the rewrite. After `ok` the files are synced (hard commit) and the
  // before-images dropped. Otherwise, or when the sync fails, every file is
  // restored from its before-image, the table state is restored, and the
  // held error is raised. A before-image that cannot be written back is kept
  // whole and named by the error raised instead. Returns whether the rewrite
  // took effect.
  bool EndRewrite(bool ok);
  // The pack loop and the header (inside a rewrite).
  bool PackRecords();

  bool ValidateDescriptor(const uint8_t* d, FieldDef* f, bool* is_null_flags);
  void CloseFiles();

  std::unique_ptr<platform::File> file_;
  std::string file_name_;
  std::array<uint8_t, 32> header_{};
  uint16_t header_len_ = 0;
  uint16_t record_len_ = 0;
  TableType table_type_ = TableType::kStandard;
  MemoType memo_type_ = MemoType::kNone;
  int lock_scheme_ = 0;
  std::vector<uint8_t> record_;
  uint32_t rec_count_ = 0;
  uint32_t recno_ = 0;
  bool has_memo_ = false;
  bool has_struct_index_ = false;
  bool has_autoinc_ = false;
  bool has_stamps_ = false;
  bool encrypted_ = false;
  bool shared_ = false;
  bool read_only_ = false;
  bool valid_ = false;
  bool positioned_ = false;
  bool changed_ = false;
  bool appending_ = false;
  bool deleted_ = false;
  bool header_dirty_ = false;
  bool data_unsynced_ = false;
  bool memo_unsynced_ = false;
  bool file_locked_ = false;
  bool header_locked_ = false;
  // The record count was read under the header lock still held by this
  // area (set by a shared append, cleared when the lock goes).
  bool count_held_ = false;
  std::vector<uint32_t> lock_list_;
  bool is_open_ = false;
  // Records read ahead (set_sequential_reads): [ahead_first_, +ahead_count_).
  bool sequential_ = false;
  std::vector<uint8_t> ahead_;
  uint32_t ahead_first_ = 0;
  uint32_t ahead_count_ = 0;
  uint32_t last_read_ = 0;
  std::vector<uint8_t> blank_;  // the blank record, for appends

 private:
  struct Rewrite {
    std::optional<ErrorRecord> held;
    std::vector<std::unique_ptr<BeforeImage>> images;
    std::array<uint8_t, 32> header{};
    uint32_t rec_count = 0;
    uint32_t recno = 0;
    bool header_dirty = false;
  };
  std::unique_ptr<Rewrite> rewrite_;
};

}  // namespace dbs
