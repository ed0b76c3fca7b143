#include "engine/memo/fpt_area.h"

#include "engine/core/settings.h"
#include "engine/memo/memo_format.h"
#include "engine/memo/memo_ref.h"
#include "engine/memo/memo_settings.h"
#include "platform/paths.h"

namespace dbs {

FptArea::FptArea(const Driver& driver) : DbfArea(driver) {
  memo_.set_raiser([this](ErrorRecord& e) { return Report(e); });
}

FptArea::~FptArea() = default;

MemoType FptArea::DefaultMemoType() const { return memo::MemoSettingsFor(DriverName()).memo_type; }

bool FptArea::IsMemoField(int pos) const {
  if (pos < 1 || pos > FieldCount()) return false;
  switch (Field(pos).type) {
    case 'M':
    case 'G':
    case 'P':
    case 'W': return true;
    default: return false;
  }
}

bool FptArea::DecodeMemoRef(int pos, memo::MemoRef* ref) const {
  const FieldDef& f = Field(pos);
  return memo::DecodeRef(record_.data() + f.offset, f.len, memo_type_ == MemoType::kSmt, ref) ==
         memo::RefState::kValid;
}

void FptArea::StoreMemoRef(int pos, const memo::MemoRef& ref) {
  const FieldDef& f = Field(pos);
  memo::EncodeRef(ref, record_.data() + f.offset, f.len, memo_type_ == MemoType::kSmt);
}

// ------------------------------------------------------------------- values

bool FptArea::GetValue(int pos, Value* out) {
  if (!IsMemoField(pos)) return DbfArea::GetValue(pos, out);
  bool deleted = false;
  if (!Deleted(&deleted)) return false;  // reads the record
  memo::MemoRef ref;
  if (!DecodeMemoRef(pos, &ref)) return false;  // an invalid reference fails quietly
  if (ref.empty()) {
    *out = Value::Char(std::string(), true);
    return true;
  }
  if (!memo_.is_open()) return false;
  Value v;
  // A memo that cannot be read has raised its error; the get still counts
  // as done and the value stays as it was.
  if (memo_.Read(ref, table_type_ == TableType::kVfp, &v)) *out = std::move(v);
  return true;
}

bool FptArea::GetValueLength(int pos, uint32_t* len) {
  if (!IsMemoField(pos)) return DbfArea::GetValueLength(pos, len);
  *len = 0;
  if (!RecordBuffer()) return false;
  memo::MemoRef ref;
  if (!DecodeMemoRef(pos, &ref)) return false;
  if (ref.empty()) return true;
  if (!memo_.is_open()) return false;
  memo_.Length(ref, len);
  return true;
}

bool FptArea::PutValue(int pos, const Value& v) {
  if (!IsMemoField(pos)) return DbfArea::PutValue(pos, v);
  if (!RecordBuffer()) return false;
  if (!positioned_) return true;  // the phantom record takes no values
  if (!changed_ && !MarkChanged()) return false;
  if (!memo_.is_open()) return true;
  memo::MemoRef old;
  if (!DecodeMemoRef(pos, &old)) old = memo::MemoRef{};  // nothing valid to free
  memo::MemoRef fresh;
  // After an error (raised with the memo file's name) the put counts as
  // done; the field keeps its old reference, whose memo is still intact.
  if (memo_.Write(old, v, &fresh)) StoreMemoRef(pos, fresh);
  memo_unsynced_ = memo_.unsynced();
  return true;
}

// -------------------------------------------------------------- memo file

bool FptArea::CreateMemoFile(const std::string& base_name) {
  if (base_name.empty()) {
    // Re-initialise the open memo file (zap): only its header stays.
    if (!memo_.is_open()) return true;
    if (rewriting() && !SaveBeforeImage(memo_.file(), memo_.path(), 0, 0)) return false;
    bool ok = memo_.Reinitialise();
    memo_unsynced_ = true;
    return ok;
  }
  MemoType type = memo_type_ != MemoType::kNone ? memo_type_ : DefaultMemoType();
  const std::string driver = DriverName();
  std::string path = base_name;
  if (platform::Extension(path).empty()) path += memo::DriverMemoExtension(driver, type);
  int version = memo::NewFileVersion(type, memo::MemoSettingsFor(driver).memo_version);
  uint32_t bs = table_block_size_ >= 1 && table_block_size_ <= 65535 ? table_block_size_
                                                                      : memo::DriverBlockSize(driver, type);
  if (!memo_.Create(path, type, version, bs)) return false;
  memo_unsynced_ = true;
  return true;
}

bool FptArea::OpenMemoFile(const std::string& base_name) {
  std::string path = base_name;
  if (platform::Extension(path).empty()) path += memo::DriverMemoExtension(DriverName(), memo_type_);
  return memo_.Open(path, memo_type_, shared_, read_only_);
}

// ------------------------------------------------------------------- pack

bool FptArea::KeepOnPack(bool* keep) {
  if (!DbfArea::KeepOnPack(keep)) return false;
  if (!packing_memo_ || !*keep) return true;
  // The kept record's memos move into the packed memo file, in record
  // order; the record gets their new references and is written by the pack.
  for (int pos = 1; pos <= FieldCount(); ++pos) {
    if (!IsMemoField(pos)) continue;
    memo::MemoRef ref;
    memo::MemoRef moved;
    // A memo that cannot be copied fails the pack (its error is held until
    // the files are back as they were), so that no memo is lost.
    if (DecodeMemoRef(pos, &ref) && !memo_.CopyTo(ref, pack_target_, &moved)) return false;
    StoreMemoRef(pos, moved);
    changed_ = true;
  }
  return true;
}

bool FptArea::Pack() {
  if (!has_memo_ || !memo_.is_open() || shared_ || read_only_) return DbfArea::Pack();
  if (!WriteBack()) return false;
  memo::MemoFile packed;
  packed.set_raiser([this](ErrorRecord& e) { return Report(e); });
  if (!packed.CreateTemp(memo_.path(), memo_.type(), memo_.version(), memo_.block_size())) {
    return false;
  }
  BeginRewrite();
  packing_memo_ = true;
  pack_target_ = &packed;
  bool ok = PackRecords();
  packing_memo_ = false;
  pack_target_ = nullptr;
  // The memo file changes only once every kept record holds its reference
  // into the packed memos: a failure before leaves it untouched.
  if (ok) ok = SaveBeforeImage(memo_.file(), memo_.path(), 0, 0) && memo_.ReplaceWith(&packed);
  packed.CloseAndDelete();
  memo_unsynced_ = true;
  if (!EndRewrite(ok)) return false;
  return GoTo(1);
}

bool FptArea::GetMemoFileInfo(MemoFileInfo* out) {
  if (!memo_.is_open()) return false;
  switch (memo_.type()) {
    case MemoType::kFpt: out->type = "FPT"; break;
    case MemoType::kDbt: out->type = "DBT"; break;
    case MemoType::kSmt: out->type = "SMT"; break;
    case MemoType::kNone: return false;
  }
  out->version = memo_.version();
  out->block_size = memo_.block_size();
  memo::FreeSpace fs(nullptr, memo_.type(), memo_.version(), memo_.block_size());
  out->next_free = memo_.ReadFreeSpace(&fs).ok() ? fs.next_free() : 0;
  return true;
}

// ------------------------------------------------------------- flush / close

bool FptArea::Flush() {
  bool ok = DbfArea::Flush();
  if (ok && GetSettings().hard_commit && memo_.is_open() && memo_.unsynced()) ok = memo_.Sync();
  memo_unsynced_ = memo_.unsynced();
  return ok;
}

bool FptArea::Close() {
  bool ok = DbfArea::Close();
  if (memo_.is_open()) {
    if (GetSettings().hard_commit && memo_.unsynced()) ok = memo_.Sync() && ok;
    memo_.Close();
  }
  memo_unsynced_ = false;
  packing_memo_ = false;
  pack_target_ = nullptr;
  return ok;
}

}  // namespace dbs
