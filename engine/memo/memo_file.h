// One open memo file: creating and opening it, reading a memo by reference,
// storing a value as a new memo (the old run is freed, a new one allocated:
// a memo is never overwritten in place), the memo lock for shared use,
// re-initialising it (zap) and the copy steps of a pack.
//
// Failures are raised as error records through the raiser (by default the
// program's error handler, subsystem "DBFFPT") with the memo file's name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/error.h"
#include "engine/core/value.h"
#include "engine/dbf/dbf_area.h"
#include "engine/memo/free_space.h"
#include "engine/memo/memo_format.h"
#include "engine/memo/memo_ref.h"
#include "platform/env.h"

namespace dbs::memo {

class MemoFile {
 public:
  // Hands an error record to the handler; true asks for a retry.
  using Raiser = std::function<bool(ErrorRecord&)>;

  MemoFile();
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  void set_raiser(Raiser r) { raiser_ = std::move(r); }

  // Creates `path` (replacing any file of that name), exclusive, read-write,
  // and writes a fresh header. DBT files always get block size 512.
  bool Create(const std::string& path, MemoType type, int version, uint32_t block_size);
  // Creates a temporary memo file beside the memo file `beside` (for pack),
  // named after it ("T.FPT~p" and six characters) so that one a killed pack
  // left behind can be told apart and removed.
  bool CreateTemp(const std::string& beside, MemoType type, int version, uint32_t block_size);
  // Opens an existing memo file and reads its version and block size.
  bool Open(const std::string& path, MemoType type, bool shared, bool read_only);
  // Rewrites the header of the open file and cuts it after the header: the
  // file then holds no memo and no free space.
  bool Reinitialise();
  // Flushes pending writes to disk when anything was written.
  bool Sync();
  void Close();
  // Closes and deletes the file (temporary files).
  void CloseAndDelete();

  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }
  MemoType type() const { return type_; }
  int version() const { return version_; }
  uint32_t block_size() const { return block_size_; }
  bool shared() const { return shared_; }
  bool unsynced() const { return unsynced_; }
  platform::File* file() { return file_.get(); }

  // Reads the memo `ref` refers to. Block 0 is the empty memo text. On
  // failure an error is raised and false returned, leaving *out unchanged.
  bool Read(const MemoRef& ref, bool vfp_table, Value* out);
  // The number of data bytes of the memo.
  bool Length(const MemoRef& ref, uint32_t* len);
  // Stores `v` in place of the memo `old`: frees the old run, allocates a
  // run for the new memo (none for an empty one) and writes it, all under
  // the memo lock in a shared file. *out receives the new reference. On
  // failure an error is raised and false returned; the old memo then stays
  // where it was and the file stays consistent.
  bool Write(const MemoRef& old, const Value& v, MemoRef* out);

  // Pack: copies the memo `ref` to the first block boundary at or after the
  // end of `dest` (block header and data for FPT, the text and its
  // terminators for DBT, the stored length for SMT).
  bool CopyTo(const MemoRef& ref, MemoFile* dest, MemoRef* out);
  // Pack: stores the next free block in `packed`, then copies it over this
  // file from offset 0 and cuts this file at its length.
  bool ReplaceWith(MemoFile* packed);

  // The memo file lock (byte 0): exclusive while a memo is written, shared
  // while the header is read on open. Only shared files take it.
  bool LockForWrite();
  void Unlock();

  // Reads the free space as a memo write would see it (inspection).
  MemoFault ReadFreeSpace(FreeSpace* out);

 private:
  bool RaiseFault(const MemoFault& f, bool can_retry, bool can_default, const std::string& file_name = {});
  // Reads `len` data bytes at `offset`, checking the size first.
  MemoFault Fetch(uint64_t offset, uint64_t len, std::string* data);
  // The DBT text at `offset`: everything up to the first 0x1A.
  MemoFault ScanDbt(uint64_t offset, std::string* text, bool want_text, uint32_t* len);
  // Whether an item needs a run of blocks (empty text and pictures need none).
  bool NeedsRun(uint32_t item_type, const std::string& data) const;
  MemoFault StoreItem(const MemoRef& old, uint32_t item_type, const std::string& data, MemoRef* out);

  Raiser raiser_;
  std::unique_ptr<platform::File> file_;
  std::string path_;
  MemoType type_ = MemoType::kNone;
  int version_ = kVersionStandard;
  uint32_t block_size_ = 0;
  bool shared_ = false;
  bool read_only_ = false;
  bool unsynced_ = false;
  bool locked_ = false;
};

// Longest memo the engine holds in memory.
inline constexpr uint64_t kMaxMemoLength = 0x7FFFFFFF;
// Bytes read at once from the start of an FPT memo (block header and data).
inline constexpr size_t kFirstRead = 512;

}  // namespace dbs::memo
