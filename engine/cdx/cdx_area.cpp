/*
 * Gives a table with FPT memo handling the compound index bags of the CDX format, each bag holding
 * tags that order the records by a key expression. AddBag and OrderCreate open or create bags and
 * resolve every tag's key and FOR expressions against a blank record; the structural bag is always
 * kept first in bags_, so its tags number first. Record changes keep the indexes in step:
 * MarkChanged saves each tag's old key, and WriteBack writes the record, then UpdateKeys deletes
 * and adds tree entries; in shared use a new record's keys wait until its next write. Builds go
 * through BuildKeys, which can take keys from one shared scan planned by OrderCreatePlan.
 * Navigation follows ctl_, the controlling tag: GoTop, GoBottom, SkipRaw and Seek walk a cdx::Tree
 * under the bag's read lock, release it, then GoTo the record found.
 */
#include "engine/cdx/cdx_area.h"

#include <algorithm>

#include "engine/cdx/cdx_fatal.h"
#include "engine/cdx/cdx_maint.h"
#include "engine/cdx/cdx_tree.h"
#include "engine/core/settings.h"
#include "engine/dbf/field_codec.h"
#include "engine/expr/expr.h"
#include "platform/paths.h"

namespace dbs {

namespace {

// The fields of one raw record buffer, decoded by the table layer; used by
// block-wise scans and for evaluating keys on the blank record.
class RecordSource : public FieldSource {
 public:
  // The buffer is only borrowed, so it must outlive this source; callers keep it in a local vector
  // for the source's lifetime.
  RecordSource(DbfArea& area, const uint8_t* record) : area_(area), record_(record) {}
  int FieldPos(std::string_view name) const override { return area_.FieldPos(name); }
  Value GetField(int pos) override {
    Value v;
    // A position outside 1..FieldCount, or a field that does not decode, yields Nil instead of a
    // partly filled value.
    if (pos < 1 || pos > area_.FieldCount() || !area_.DecodeField(record_, pos, &v)) return Value::Nil();
    return v;
  }
  std::string AliasName() const override { return area_.AliasName(); }
  char FieldType(int pos) const override { return area_.FieldType(pos); }
  int FieldLength(int pos) const override { return area_.FieldLength(pos); }
  int FieldDecimals(int pos) const override { return area_.FieldDecimals(pos); }

 private:
  DbfArea& area_;
  const uint8_t* record_;
};

// Error class given by Seek when no order controls the area.
constexpr int kNotIndexed = 36;

// Trims spaces at both ends, keeps at most 10 characters and uppercases them: "  custno " gives
// "CUSTNO" and "customer_number" gives "CUSTOMER_N". Requested names and stored names are compared
// only after this step.
std::string TagNameOf(std::string_view name) {
  std::string s(name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = s.find_first_not_of(' ');
  s = b == std::string::npos ? std::string() : s.substr(b);
  return platform::ToUpperAscii(s.substr(0, 10));
}

}  // namespace

CdxArea::CdxArea(const Driver& driver) : FptArea(driver) {}

// Close() empties bags_, so this only acts on bags left when the area is destroyed unclosed, and
// it leaves any bag still locked alone.
CdxArea::~CdxArea() {
  for (auto& ob : bags_)
    if (ob.bag && !ob.bag->locked()) ob.bag->Close();
}

// Tables opened through this driver lock at the positions of scheme 3, which
// the business application uses too; created tables are exclusive and take
// scheme 1, which never locks anything.
int CdxArea::DriverLockScheme(bool creating) const {
  // A non-zero setting wins for opening and creating alike; with 0, creating takes 1 and opening
  // takes 3.
  int s = GetSettings().dbf_lock_scheme;
  if (s != 0) return s;
  return creating ? 1 : 3;
}

// ---------------------------------------------------------------- helpers

bool CdxArea::RaiseOrder(int gen_code, int sub_code, const std::string& file, bool retry, bool def,
                         const char* description) {
  // While the program is quitting no error is raised and the call simply reports failure.
  if (GetSettings().quitting) return false;
  ErrorRecord e;
  e.gen_code = gen_code;
  e.sub_code = sub_code;
  e.file_name = file;
  e.can_retry = retry;
  e.can_default = def;
  if (description) e.description = description;
  return RaiseError(e);
}

std::string CdxArea::StructuralName() const {
  // The bag named after the table: "orders.dbf" gives "orders.cdx".
  return platform::StripExtension(file_name()) + ".cdx";
}

// Both names are resolved to full paths and compared without regard to case.
bool CdxArea::IsStructural(const std::string& file) const {
  return platform::EqualsIgnoreCase(platform::Env::Default()->Resolve(file),
                                    platform::Env::Default()->Resolve(StructuralName()));
}

int CdxArea::FindBag(const std::string& file) const {
  // Bags are matched on their resolved path; -1 means the file is not open here.
  std::string want = platform::Env::Default()->Resolve(file);
  for (size_t i = 0; i < bags_.size(); ++i)
    if (platform::EqualsIgnoreCase(bags_[i].bag->path(), want)) return static_cast<int>(i);
  return -1;
}

// Null when nothing controls or when the controlling tag belongs to none of the open bags.
cdx::Bag* CdxArea::controlling_bag() const {
  if (!ctl_) return nullptr;
  for (const auto& ob : bags_)
    if (ob.bag->TagIndex(ctl_) >= 0) return ob.bag.get();
  return nullptr;
}

// Order numbers are 1-based and run across the bags in list order: with bags of 3 and 2 tags, the
// second tag of the second bag is 3 + 1 + 1 = 5. Returns 0 when nothing controls.
int CdxArea::ControllingOrder() const {
  if (!ctl_) return 0;
  int n = 0;
  for (const auto& ob : bags_) {
    int i = ob.bag->TagIndex(ctl_);
    if (i >= 0) return n + i + 1;
    n += static_cast<int>(ob.bag->tags().size());
  }
  return 0;
}

// An empty Found means no match. Here a number 0 with no name names the controlling order, unlike
// OrderListFocus, where it means natural order.
CdxArea::Found CdxArea::FindOrder(const OrderRef& order) const {
  Found f;
  if (order.IsControlling() || (order.number && *order.number == 0 && order.name.empty())) {
    if (ctl_) {
      f.tag = ctl_;
      f.bag = controlling_bag();
      f.number = ControllingOrder();
    }
    return f;
  }
  int bag_index = -1;
  if (!order.bag.empty()) {
    // The bag given is matched on base name, against either the resolved path or the name it was
    // opened by, with .cdx added when no extension is given; a bag that is not open gives no match
    // at all.
    std::string b = platform::WithDefaultExtension(order.bag, ".cdx");
    for (size_t i = 0; i < bags_.size(); ++i) {
      const auto& ob = bags_[i];
      if (platform::EqualsIgnoreCase(platform::BaseName(ob.bag->path()), platform::BaseName(b)) ||
          platform::EqualsIgnoreCase(platform::BaseName(ob.formed_name), platform::BaseName(b))) {
        bag_index = static_cast<int>(i);
        break;
      }
    }
    if (bag_index < 0) return f;
  }
  // n counts every tag of every bag, even outside the chosen bag, so f.number is always the global
  // order number.
  int n = 0;
  for (size_t i = 0; i < bags_.size(); ++i) {
    auto& tags = bags_[i].bag->tags();
    bool in_scope = bag_index < 0 || static_cast<int>(i) == bag_index;
    for (size_t j = 0; j < tags.size(); ++j) {
      ++n;
      if (!in_scope) continue;
      bool match = false;
      if (order.number) {
        // With a bag given the number counts within that bag: asking for tag 2 of a second bag
        // that follows a 3-tag bag matches j = 1 and reports number 5.
        int local = bag_index < 0 ? n : static_cast<int>(j) + 1;
        match = local == *order.number;
      } else {
        match = tags[j]->name == TagNameOf(order.name);
      }
      if (match) {
        f.bag = bags_[i].bag.get();
        f.tag = tags[j].get();
        f.number = n;
        return f;
      }
    }
  }
  return f;
}

// False when the FOR condition is not logical true, when the tag has neither a key field nor an
// evaluator, or when the key's type or length differs from the tag's.
bool CdxArea::KeyOfRecord(const cdx::Tag& tag, FieldSource& src, std::string* key) {
  if (tag.for_eval) {
    Value f = tag.for_eval(src);
    if (!f.IsLogical() || !f.logical()) return false;
  }
  Value v;
  // A positive key_field reads that field directly and skips the expression evaluator.
  if (tag.key_field > 0) {
    v = src.GetField(tag.key_field);
  } else if (tag.key_eval) {
    v = tag.key_eval(src);
  } else {
    return false;
  }
  if (KeyTypeOf(v) != tag.key_type) return false;
  *key = KeyFromValue(v, tag.key_length, true);
  return static_cast<int>(key->size()) == tag.key_length;
}

// The area itself is the field source, so the key comes from the current record buffer.
bool CdxArea::CurrentKey(const cdx::Tag& tag, std::string* key) { return KeyOfRecord(tag, *this, key); }

// Keys are read from the data file, not from the current buffer: the record sits at header_length
// + (recno - 1) * record_length, so with a 322-byte header and 50-byte records, record 3 starts at
// byte 422. The record count is taken once, when this is called.
cdx::RecordKeys CdxArea::RecordKeySource() {
  cdx::RecordKeys r;
  uint32_t n = 0;
  RecordCount(&n);
  r.record_count = n;
  r.key_of = [this](const cdx::Tag& tag, uint32_t recno, std::string* key) {
    std::vector<uint8_t> rec(record_length());
    uint64_t off = header_length() + static_cast<uint64_t>(recno - 1) * record_length();
    if (!data_file()->ReadExact(off, rec.data(), rec.size()).ok()) return false;
    RecordSource src(*this, rec.data());
    return KeyOfRecord(tag, src, key);
  };
  return r;
}

// Fills in a loaded tag's key type, field, evaluator and FOR evaluator; on failure it sets why and
// the caller treats the bag as corrupt.
bool CdxArea::ResolveTag(cdx::Tag& tag, std::string* why) {
  std::string err;
  std::unique_ptr<Expr> key = CompileExpr(tag.key_text, &err);
  if (!key) {
    *why = "key expression does not compile: " + err;
    return false;
  }
  std::vector<uint8_t> blank = BlankRecord();
  RecordSource src(*this, blank.data());
  // The key type comes from evaluating the expression on the blank record, so every record is
  // expected to give the same type.
  KeyShape shape = KeyShapeOf(key->Evaluate(src));
  if (shape.type == 'U') {
    *why = "key expression gives no key type";
    return false;
  }
  // Numeric and date keys are stored in 8 bytes and logical keys in 1, so a header giving any
  // other length for them is refused.
  if ((shape.type == 'N' || shape.type == 'D') && tag.key_length != 8) {
    *why = "numeric or date key whose length is not 8";
    return false;
  }
  if (shape.type == 'L' && tag.key_length != 1) {
    *why = "logical key whose length is not 1";
    return false;
  }
  tag.key_type = shape.type;
  // When positive, KeyOfRecord and KeyAndFor read this field in place of running key_eval.
  tag.key_field = FieldIndex(*this, tag.key_text);
  tag.key_eval = MakeKeyEvaluator(std::move(key));
  if (!tag.for_text.empty()) {
    std::unique_ptr<Expr> cond = CompileExpr(tag.for_text, &err);
    if (!cond) {
      *why = "FOR expression does not compile: " + err;
      return false;
    }
    // The FOR expression is tested only for giving a logical value on the blank record; its result
    // there does not matter.
    if (!cond->Evaluate(src).IsLogical()) {
      *why = "FOR expression is not logical";
      return false;
    }
    tag.for_eval = MakeKeyEvaluator(std::move(cond));
  }
  return true;
}

// A locker is installed only when both the table and the bag are shared; otherwise the bag's lock
// calls reach no file lock.
void CdxArea::InstallLocker(OpenBag& ob) {
  if (!shared() || !ob.bag->shared()) return;
  cdx::Bag* b = ob.bag.get();
  // The locker captures pool by copy, so the value IndexLock stores at locking is the one
  // IndexUnlock receives at unlocking.
  auto pool = std::make_shared<uint64_t>(0);
  b->set_locker([this, b, pool](bool lock, bool exclusive) {
    // Going on without the lock would let two programs change the same
    // pages, so a lock the system refuses outright ends the program.
    if (lock) {
      if (!IndexLock(b->file(), exclusive, pool.get()))
        b->Fail(cdx::fatal::kLockFailed, "Index file cannot be locked.");
    } else {
      if (!IndexUnlock(b->file(), *pool))
        b->Fail(cdx::fatal::kLockFailed, "Index file cannot be unlocked.");
    }
  });
}

// Opens a bag file and loads it; raises the errors of an order-list add.
bool CdxArea::AddBag(const std::string& file, bool* already_open) {
  *already_open = false;
  // A bag already in the list is not loaded again, and this counts as success.
  if (FindBag(file) >= 0) {
    *already_open = true;
    return true;
  }
  platform::Env* env = platform::Env::Default();
  std::string path = env->Resolve(file);
  platform::OpenOptions o;
  o.access = read_only() ? platform::Access::kReadOnly : platform::Access::kReadWrite;
  o.share = shared() ? platform::Share::kShared : platform::Share::kExclusive;
  std::unique_ptr<platform::File> f;
  // The open is retried for as long as the error handler asks for a retry; a refusal, or quitting,
  // gives up.
  for (;;) {
    platform::Status s = env->Open(path, o, &f);
    if (s.ok()) break;
    if (GetSettings().quitting) return false;
    ErrorRecord e;
    e.gen_code = gen::kOpen;
    e.sub_code = 1003;
    e.os_code = s.code;
    e.file_name = file;
    e.can_retry = e.can_default = true;
    if (!RaiseError(e)) return false;
  }
  uint64_t size = 0;
  // A file no larger than its header can hold no tag, so it is reported as corrupt.
  if (!f->Size(&size).ok() || size <= cdx::kHeaderSize) {
    RaiseOrder(gen::kCorruption, 1012, file, false, true);
    return false;
  }
  OpenBag ob;
  ob.formed_name = file;
  ob.bag = std::make_unique<cdx::Bag>(std::move(f), path, shared(), read_only());
  InstallLocker(ob);
  std::string why;
  // Each tag is resolved as it loads; any tag that fails makes the whole bag fail as corrupt.
  if (!ob.bag->Load([this](cdx::Tag& t, std::string* w) { return ResolveTag(t, w); }, &why)) {
    ob.bag->Close();
    RaiseOrder(gen::kCorruption, 1012, file, false, true);
    return false;
  }
  // The structural bag goes to the front, so its tags get the lowest order numbers.
  if (IsStructural(path)) {
    bags_.insert(bags_.begin(), std::move(ob));
    struct_open_ = true;
  } else {
    bags_.push_back(std::move(ob));
  }
  return true;
}

void CdxArea::CloseBagAt(size_t i) {
  // The read-ahead buffer and ctl_ may point at tags of this bag, so both are dropped before the
  // bag closes.
  ahead_tag_ = nullptr;
  cdx::Bag* b = bags_[i].bag.get();
  if (ctl_ && b->TagIndex(ctl_) >= 0) ctl_ = nullptr;
  if (IsStructural(b->path())) struct_open_ = false;
  b->Close();
  bags_.erase(bags_.begin() + static_cast<std::ptrdiff_t>(i));
}

// ---------------------------------------------------------------- table

bool CdxArea::Open(const OpenParams& p) {
  if (!FptArea::Open(p)) return false;
  // With automatic opening off the structural bag is not opened at all and the table runs in
  // natural order.
  if (!GetSettings().auto_open) return true;
  std::string name = StructuralName();
  platform::Env* env = platform::Env::Default();
  if (!env->Exists(env->Resolve(name))) return true;
  bool already = false;
  if (!AddBag(name, &already)) {
    Close();
    return false;
  }
  std::string prev;
  // The automatic order number is applied like any focus request: 0 gives natural order and a
  // number with no tag leaves nothing in control.
  OrderListFocus(OrderRef::Number(GetSettings().auto_order), &prev);
  return GoTop();
}

bool CdxArea::Close() {
  // Pending key work comes first: a planned scan is void, the buffered record is written with its
  // keys, and a deferred append gets its keys before the bags close. Failures are collected but
  // never stop the close.
  DropPlan();
  bool ok = WriteBack();
  if (append_pending_) ok = FinishPendingAppend() && ok;
  while (!bags_.empty()) CloseBagAt(bags_.size() - 1);
  ctl_ = nullptr;
  struct_open_ = false;
  return FptArea::Close() && ok;
}

bool CdxArea::Flush() {
  bool ok = FptArea::Flush();
  // Each bag's own flush result is not checked; only the table's result is returned.
  for (auto& ob : bags_) ob.bag->Flush();
  return ok;
}

bool CdxArea::Pack() {
  DropPlan();
  if (!FptArea::Pack()) return false;
  // Every open bag is rebuilt because the records have moved; this fails on a shared or read-only
  // table, where OrderListRebuild refuses.
  return bags_.empty() || OrderListRebuild();
}

bool CdxArea::Zap() {
  DropPlan();
  if (!FptArea::Zap()) return false;
  return bags_.empty() || OrderListRebuild();
}

// ---------------------------------------------------------------- key maintenance

bool CdxArea::KeyAndFor(const cdx::Tag& tag, FieldSource& src, std::string* key) {
  bool cond = true;
  if (tag.for_eval) {
    Value f = tag.for_eval(src);
    cond = f.IsLogical() && f.logical();
  }
  Value v;
  if (tag.key_field > 0) {
    v = src.GetField(tag.key_field);
  } else if (tag.key_eval) {
    v = tag.key_eval(src);
  }
  key->clear();
  if (KeyTypeOf(v) == tag.key_type) {
    *key = KeyFromValue(v, tag.key_length, true);
    if (static_cast<int>(key->size()) != tag.key_length) key->clear();
  }
  return cond && !key->empty();
}

// The keys here are those the record has before its change; UpdateKeys compares the new keys with
// them. Custom tags are skipped in both places.
void CdxArea::SaveKeys(FieldSource& src) {
  for (auto& ob : bags_) {
    for (auto& t : ob.bag->tags()) {
      if (t->custom) continue;
      t->saved_has = KeyAndFor(*t, src, &t->saved_key);
      t->saved_valid = true;
    }
  }
}

void CdxArea::ClearSavedKeys() {
  for (auto& ob : bags_) {
    for (auto& t : ob.bag->tags()) {
      t->saved_valid = false;
      t->saved_has = false;
      t->saved_key.clear();
    }
  }
}

// True with no bags, or when every tag not marked custom has a saved key.
bool CdxArea::AllKeysSaved() const {
  for (const auto& ob : bags_)
    for (const auto& t : ob.bag->tags())
      if (!t->custom && !t->saved_valid) return false;
  return true;
}

bool CdxArea::MarkChanged() {
  // A second mark before the record is written back would overwrite the saved keys with changed
  // values, so it ends the program.
  if (changed_) cdx::Unrecoverable(cdx::fatal::kIntegrity, "Record buffer marked changed twice.", file_name());
  // Keys are saved from the buffer only when it holds a record; otherwise WriteBack reads them
  // from disk.
  if (!bags_.empty() && positioned()) SaveKeys(*this);
  if (!FptArea::MarkChanged()) {
    // Saved keys are dropped on failure so a later write does not use keys for a change that never
    // began.
    ClearSavedKeys();
    return false;
  }
  return true;
}

// For each bag the write lock is taken at the first tree edit and released after its last tag, so
// a bag with no changed key is never locked. For an append, only new keys are added; otherwise the
// old entry is deleted and the new one added when the key changed, or one entry is added or
// deleted when only the FOR result changed. For example, a saved "SMITH" that became "JONES"
// deletes the SMITH entry, then adds JONES.
void CdxArea::UpdateKeys(bool as_append, FieldSource& src, uint32_t recno) {
  for (auto& ob : bags_) {
    cdx::Bag& bag = *ob.bag;
    bool locked = false;
    auto edit = [&](cdx::Tag& t) {
      if (!locked) {
        bag.LockWrite();
        locked = true;
      }
      return cdx::TreeEditor(bag, t);
    };
    for (auto& tp : bag.tags()) {
      cdx::Tag& t = *tp;
      if (t.custom) continue;
      std::string key;
      bool has = KeyAndFor(t, src, &key);
      bool changed = false;
      if (as_append) {
        if (has) changed = edit(t).Add(key, recno);
      } else if (key != t.saved_key) {
        if (t.saved_has) changed = edit(t).Delete(t.saved_key, recno);
        if (has) changed = edit(t).Add(key, recno) || changed;
      } else if (has && !t.saved_has) {
        changed = edit(t).Add(key, recno);
      } else if (!has && t.saved_has) {
        changed = edit(t).Delete(key, recno);
      }
      if (changed) {
        // The path into the changed tree is stale; the record's own key is
        // the tag's current key and is found again when next needed.
        t.Unposition();
        t.cur_key = key;
        t.cur_recno = recno;
      }
    }
    if (locked) bag.UnlockWrite();
  }
}

bool CdxArea::FinishPendingAppend() {
  // The flag is cleared first so that a failure here is never retried by a later write or close.
  append_pending_ = false;
  if (bags_.empty()) return true;
  uint32_t rec = pending_recno_;
  // Standing on the end of the table in place of the new record: its write
  // failed and the append was dropped, so there is no record to give keys.
  if (rec == current_record() && !positioned()) return true;
  // When the buffer holds the pending record its keys come from the buffer; otherwise the record
  // is read back from disk.
  if (rec == current_record() && valid_) {
    UpdateKeys(true, *this, rec);
    return true;
  }
  std::vector<uint8_t> buf(record_length());
  uint64_t off = header_length() + static_cast<uint64_t>(rec - 1) * record_length();
  platform::Status s = data_file()->ReadExact(off, buf.data(), buf.size());
  if (!s.ok()) {
    RaiseIo(gen::kRead, 1010, s);
    return false;
  }
  RecordSource src(*this, buf.data());
  UpdateKeys(true, src, rec);
  return true;
}

// Keys follow the record at every write. In shared use a new record is
// written blank at once, so its keys are added at its next write, with the
// values it has by then. It counts as pending from before that first write:
// an error reported while it is written (its header, say) may end the
// program, which closes its tables first, and closing adds the keys of a
// pending record.
bool CdxArea::WriteBack() {
  // With no change to write, a deferred append still gets its keys here, so moving off the new
  // record completes it.
  if (!changed_) {
    if (append_pending_ && !FinishPendingAppend()) return false;
    return FptArea::WriteBack();
  }
  // Keys read ahead for planned creations no longer hold.
  DropPlan();
  // Both are taken before the base write, which may reset them.
  const bool appending = appending_;
  const uint32_t rec = current_record();
  if (!appending && !bags_.empty() && !AllKeysSaved()) {
    // Changed without notice: the keys it had are those of the record on disk.
    std::vector<uint8_t> buf(record_length());
    uint64_t off = header_length() + static_cast<uint64_t>(rec - 1) * record_length();
    platform::Status s = data_file()->ReadExact(off, buf.data(), buf.size());
    if (!s.ok()) {
      RaiseIo(gen::kRead, 1010, s);
      return false;
    }
    RecordSource old(*this, buf.data());
    SaveKeys(old);
  }
  // Only shared appends with open bags are deferred; exclusive appends and tables without bags get
  // their keys right after the write.
  const bool defer = shared() && appending && !bags_.empty();
  if (defer) {
    // The same record again is its write repeated (by the close on the way
    // out of the program after its first write failed), not a second append.
    if (append_pending_ && pending_recno_ != rec)
      cdx::Unrecoverable(cdx::fatal::kIntegrity, "Second record append before the previous one was written.",
                         file_name());
    // Set before the base write, so a close caused by an error inside that write still adds the
    // record's keys.
    append_pending_ = true;
    pending_recno_ = rec;
  }
  // Keys follow only a successful record write; on failure the saved keys are kept for the next
  // attempt.
  if (!FptArea::WriteBack()) return false;
  if (bags_.empty() || defer) {
    ClearSavedKeys();
    return true;
  }
  // A record still pending from its first write has no entries yet, so this write only adds its
  // keys, taken from the values it holds now.
  bool as_append = appending;
  if (append_pending_) {
    as_append = true;
    append_pending_ = false;
  }
  UpdateKeys(as_append, *this, rec);
  ClearSavedKeys();
  return true;
}

// ---------------------------------------------------------------- builds

std::vector<RawField> CdxArea::RawFields() const {
  // One entry per field with its type, length, decimals and offset in the raw record, for key
  // programs that read the record bytes directly.
  std::vector<RawField> out;
  const bool vfp = table_type() == TableType::kVfp;
  for (int pos = 1; pos <= FieldCount(); ++pos) {
    const FieldDef& f = Field(pos);
    RawField r;
    // A memo field has no bytes of its own a key could be read from.
    r.type = IsMemoType(f.type, f.len, vfp) ? 'M' : f.type;
    r.len = f.len;
    r.dec = f.dec;
    r.offset = f.offset;
    out.push_back(r);
  }
  return out;
}

// Null for a tag with a FOR condition or without a compiled expression; the null program is passed
// on to Scan along with the tag.
std::unique_ptr<KeyProgram> CdxArea::ProgramFor(const cdx::Tag& tag) {
  if (tag.for_eval) return nullptr;
  const Expr* e = ExprOf(tag.key_eval);
  if (!e) return nullptr;
  return KeyProgram::Compile(*e, *this, RawFields(), tag.key_type, tag.key_length);
}

bool CdxArea::Scan(uint32_t n, const std::vector<cdx::ScanTarget>& targets, cdx::BuildProgress* progress) {
  platform::Status s = cdx::ScanKeys(*data_file(), header_length(), record_length(), n, targets,
                                     [this](const cdx::Tag& t, const uint8_t* rec, std::string* key) {
                                       RecordSource src(*this, rec);
                                       return KeyOfRecord(t, src, key);
                                     },
                                     progress);
  if (s.ok()) return true;
  RaiseIo(gen::kRead, 1010, s);
  return false;
}

void CdxArea::OrderCreatePlan(const std::vector<OrderCreateParams>& creations) {
  // Any earlier plan is dropped even when no new plan follows.
  DropPlan();
  // Only a table held alone stays as the shared scan read it until the last
  // creation of the plan.
  if (shared() || read_only()) return;
  for (const OrderCreateParams& p : creations) {
    Planned item;
    const Expr* e = ExprOf(p.key_eval);
    // The text of the compiled expression is preferred, so that it compares equal with what
    // PlannedKeys reads from the tag.
    item.expr_text = e ? e->text() : p.key_text;
    plan_.push_back(std::move(item));
  }
}

void CdxArea::DropPlan() {
  plan_.clear();
  plan_scanned_ = false;
  plan_records_ = 0;
}

// Each tag takes the first unused planned item with the same key text. The first such call scans
// the table once for every item a key program can read and fills each item's sorter; later
// creations take their sorter if the record count and key length still fit. A tag with no matching
// item drops the whole plan. Null means the caller scans on its own; with plan A, B, C, creating A
// scans for all three.
std::unique_ptr<cdx::KeySorter> CdxArea::PlannedKeys(const cdx::Tag& tag, uint32_t n, bool* ok,
                                                     cdx::BuildProgress* progress) {
  if (plan_.empty()) return nullptr;
  const Expr* e = ExprOf(tag.key_eval);
  Planned* mine = nullptr;
  if (e && !tag.for_eval && !shared()) {
    for (Planned& p : plan_) {
      if (!p.used && p.expr_text == e->text()) {
        mine = &p;
        break;
      }
    }
  }
  if (!mine) {
    DropPlan();
    return nullptr;
  }
  if (!plan_scanned_) {
    // The one scan for every planned creation whose keys a program reads;
    // the others are scanned in their turn, so that their errors come
    // where they came before.
    plan_scanned_ = true;
    plan_records_ = n;
    std::vector<uint8_t> blank = BlankRecord();
    RecordSource blank_src(*this, blank.data());
    std::vector<std::unique_ptr<KeyProgram>> programs;
    std::vector<std::unique_ptr<cdx::Tag>> shapes;  // key type, length and evaluator of each
    std::vector<cdx::ScanTarget> targets;
    const std::vector<RawField> fields = RawFields();
    for (Planned& p : plan_) {
      if (p.used) continue;
      std::unique_ptr<Expr> expr = CompileExpr(p.expr_text);
      if (!expr) continue;
      KeyShape shape = KeyShapeOf(expr->Evaluate(blank_src));
      // Items whose key has no type or zero length on the blank record get no sorter and are
      // scanned in their own turn.
      if (shape.type == 'U' || shape.length == 0) continue;
      std::unique_ptr<KeyProgram> prog = KeyProgram::Compile(*expr, *this, fields, shape.type, shape.length);
      if (!prog) continue;
      auto t = std::make_unique<cdx::Tag>();
      t->key_type = shape.type;
      t->key_length = shape.length;
      t->key_eval = MakeKeyEvaluator(std::move(expr));  // records the program leaves to the evaluator
      p.key_length = shape.length;
      p.keys = std::make_unique<cdx::KeySorter>(shape.length, n, sort_opts_);
      targets.push_back({t.get(), prog.get(), p.keys.get()});
      shapes.push_back(std::move(t));
      programs.push_back(std::move(prog));
    }
    if (!mine->keys) {
      // This creation's keys need the general evaluation: it scans on its
      // own, and the shared scan waits for the next planned creation.
      for (Planned& p : plan_) p.keys.reset();
      plan_scanned_ = false;
      mine->used = true;
      return nullptr;
    }
    if (!Scan(n, targets, progress)) {
      // This creation keeps what was read, as a scan of its own would; the
      // others read again in their turn.
      std::unique_ptr<cdx::KeySorter> keys = std::move(mine->keys);
      DropPlan();
      *ok = false;
      return keys;
    }
  }
  mine->used = true;
  // A record count or key length that differs from the scan's makes the sorter useless, so the tag
  // is built by a scan of its own.
  if (!mine->keys || plan_records_ != n || mine->key_length != tag.key_length) {
    mine->keys.reset();
    return nullptr;
  }
  return std::move(mine->keys);
}

bool CdxArea::BuildKeys(cdx::Bag& bag, cdx::Tag& tag, cdx::BuildProgress* progress) {
  uint32_t n = 0;
  if (!RecordCount(&n)) return false;
  bool ok = true;
  // Empty tables, custom tags and directory tags never use the plan.
  if (n > 0 && !tag.custom && !tag.directory) {
    if (std::unique_ptr<cdx::KeySorter> keys = PlannedKeys(tag, n, &ok, progress)) {
      cdx::BuildTree(bag, tag, n, *keys, progress);
      return ok;
    }
  }
  // The callback fills BuildTag's sorter with one scan of the table, using a key program when the
  // tag allows one.
  cdx::BuildTag(
      bag, tag, n,
      [&](cdx::KeySorter& sorter) {
        std::unique_ptr<KeyProgram> prog = ProgramFor(tag);
        ok = Scan(n, {{&tag, prog.get(), &sorter}}, progress);
      },
      sort_opts_, progress);
  return ok;
}

// Only the definitions of the tags are copied; WriteAnew empties the bag, and each tag is added
// again with a new header and rebuilt from the records, all under one write lock. ctl_ is
// remembered by index because the old tag objects are replaced, and it points at the new tag of
// that index afterwards.
bool CdxArea::RebuildBag(OpenBag& ob) {
  cdx::Bag& bag = *ob.bag;
  bag.LockWrite();
  int ctl_index = ctl_ ? bag.TagIndex(ctl_) : -1;
  std::vector<std::unique_ptr<cdx::Tag>> old;
  for (auto& t : bag.tags()) {
    auto c = std::make_unique<cdx::Tag>();
    c->name = t->name;
    c->key_text = t->key_text;
    c->for_text = t->for_text;
    c->key_eval = t->key_eval;
    c->for_eval = t->for_eval;
    c->key_field = t->key_field;
    c->key_type = t->key_type;
    c->key_length = t->key_length;
    c->fill = t->fill;
    c->unique = t->unique;
    c->ascending = t->ascending;
    c->custom = t->custom;
    c->partial = t->partial;
    c->options = t->options;
    old.push_back(std::move(c));
  }
  if (ctl_index >= 0) ctl_ = nullptr;
  // The bag's own tag is named after the file it was opened by: "sales.cdx" gives "SALES".
  bag.WriteAnew(TagNameOf(platform::StripExtension(platform::BaseName(ob.formed_name))));
  bool ok = true;
  for (auto& t : old) {
    t->header_offset = bag.TakeHeaderPair();
    cdx::Tag& nt = bag.AddTag(std::move(t));
    ok = BuildKeys(bag, nt) && ok;
  }
  bag.RewriteDirectory();
  bag.UnlockWrite();
  if (ctl_index >= 0) ctl_ = bag.tags()[static_cast<size_t>(ctl_index)].get();
  return ok;
}

bool CdxArea::OrderListRebuild() {
  if (shared()) {
    RaiseOrder(gen::kShared, 1023, file_name(), false, false);
    return false;
  }
  if (read_only()) {
    RaiseOrder(gen::kReadOnly, 1025, file_name(), false, false);
    return false;
  }
  // Pending writes and their keys go to the file first, so the rebuild reads the records as they
  // stand.
  if (!WriteBack()) return false;
  bool ok = true;
  for (auto& ob : bags_) ok = RebuildBag(ob) && ok;
  clear_pending_condition();
  return GoTop() && ok;
}

bool CdxArea::OrderCreate(const OrderCreateParams& p) {
  // 1-2: pending writes, the key evaluator.
  if (!WriteBack()) return false;
  // A supplied evaluator is used as given; otherwise the key text is compiled, and a text that
  // does not compile ends the creation.
  KeyEvaluator key_eval = p.key_eval;
  if (!key_eval) key_eval = CompileKeyEvaluator(p.key_text);
  if (!key_eval) return false;
  // 3: key type and length from the blank record.
  std::vector<uint8_t> blank = BlankRecord();
  RecordSource blank_src(*this, blank.data());
  KeyShape shape = KeyShapeOf(key_eval(blank_src));
  if (shape.type == 'U') {
    RaiseOrder(gen::kDataType, 1026, "", false, false);
    return false;
  }
  // A character key of zero length is reported as a width error rather than a type error.
  if (shape.type == 'C' && shape.length == 0) {
    RaiseOrder(gen::kDataWidth, 1026, "", false, false);
    return false;
  }
  // 4: the order condition.
  bool descending = false;
  std::string for_text;
  KeyEvaluator for_eval;
  cdx::BuildProgress progress;
  if (pending_condition()) {
    const dbs::OrderCondition& c = *pending_condition();
    descending = c.descending;
    progress = cdx::BuildProgress(c.eval, c.every);
    for_text = c.for_text;
    for_eval = c.for_eval;
    // The FOR text is compiled only when no evaluator came with the condition and the text is not
    // blank.
    if (!for_eval && !NormalizeKeyText(for_text).empty()) {
      for_eval = CompileKeyEvaluator(for_text);
      if (!for_eval) return false;
    }
    if (for_eval && !for_eval(blank_src).IsLogical()) {
      RaiseOrder(gen::kDataType, 1053, "", false, false);
      return false;
    }
  }
  // 6: names.
  std::string bag_file =
      p.bag.empty() ? StructuralName() : platform::WithDefaultExtension(platform::NormalizeSeparators(p.bag), ".cdx");
  // An empty tag name names the tag after the bag file ("cust.cdx" gives "CUST") and the bag is
  // written anew, closing any open copy first.
  std::string tag_name = TagNameOf(p.tag);
  bool anew = false;
  if (tag_name.empty()) {
    tag_name = TagNameOf(platform::StripExtension(platform::BaseName(bag_file)));
    anew = true;
    int open = FindBag(bag_file);
    if (open >= 0) CloseBagAt(static_cast<size_t>(open));
  }
  // 7: only the structural bag stays open.
  for (size_t i = bags_.size(); i > 0; --i)
    if (!IsStructural(bags_[i - 1].bag->path())) CloseBagAt(i - 1);
  // Control is dropped here because the new tag takes it once it is built.
  ctl_ = nullptr;
  // 8: the bag.
  bool structural = IsStructural(bag_file);
  // True only when the structural bag was already open before this creation, so the header flag
  // below is set only once.
  bool was_known = structural && struct_open_;
  int index = FindBag(bag_file);
  OpenBag fresh;
  cdx::Bag* bag = nullptr;
  if (index >= 0) {
    bag = bags_[static_cast<size_t>(index)].bag.get();
  } else {
    platform::Env* env = platform::Env::Default();
    std::string path = env->Resolve(bag_file);
    platform::OpenOptions o;
    o.share = shared() ? platform::Share::kShared : platform::Share::kExclusive;
    std::unique_ptr<platform::File> f;
    for (;;) {
      // An existing file is opened and a missing one created; the attempt repeats as long as the
      // error handler asks for a retry.
      platform::Status s = env->Exists(path) ? env->Open(path, o, &f) : env->Create(path, o.share, &f);
      if (s.ok()) break;
      if (GetSettings().quitting) return false;
      ErrorRecord e;
      e.gen_code = gen::kCreate;
      e.sub_code = 1006;
      e.os_code = s.code;
      e.file_name = bag_file;
      e.can_retry = e.can_default = true;
      if (!RaiseError(e)) return false;
    }
    fresh.formed_name = bag_file;
    fresh.bag = std::make_unique<cdx::Bag>(std::move(f), path, shared(), false);
    InstallLocker(fresh);
    uint64_t size = 0;
    (void)fresh.bag->file()->Size(&size);
    std::string why;
    // A file too small to hold a tag, or one that fails to load, is written anew instead of being
    // reported as corrupt.
    if (anew || size <= cdx::kHeaderSize ||
        !fresh.bag->Load([this](cdx::Tag& t, std::string* w) { return ResolveTag(t, w); }, &why))
      anew = true;
    bag = fresh.bag.get();
  }
  // 9-11: the write lock, the old tag of that name, a bag written anew.
  bag->LockWrite();
  if (!anew) {
    if (cdx::Tag* old = bag->FindTag(tag_name)) {
      // A tag of the same name is replaced; when it was the bag's only tag the bag is written anew
      // rather than left empty.
      bool only = bag->tags().size() == 1;
      bag->DropTag(old, !shared() && !only);
      if (bag->tags().empty()) {
        anew = true;
      } else {
        bag->RewriteDirectory();
      }
    }
  }
  if (anew) {
    // For a bag already open, its bag tag takes the name it was first opened by.
    std::string base = index >= 0 ? bags_[static_cast<size_t>(index)].formed_name : bag_file;
    bag->WriteAnew(TagNameOf(platform::StripExtension(platform::BaseName(base))));
  }
  // 12: the new tag.
  auto t = std::make_unique<cdx::Tag>();
  t->name = tag_name;
  t->key_text = NormalizeKeyText(p.key_text);
  t->for_text = NormalizeKeyText(for_text);
  t->key_eval = key_eval;
  // The FOR evaluator is kept only when there is a FOR text or a supplied evaluator.
  t->for_eval = t->for_text.empty() && !for_eval ? KeyEvaluator() : for_eval;
  // A supplied evaluator forces key_field to 0, so the evaluator, not a field read, always
  // produces the key.
  t->key_field = p.key_eval ? 0 : FieldIndex(*this, t->key_text);
  t->key_type = shape.type;
  t->key_length = shape.length;
  // Spaces fill character keys and zero bytes fill others; Sync uses the fill to make a key for a
  // record whose key cannot be computed.
  t->fill = shape.type == 'C' ? ' ' : 0;
  t->ascending = !descending;
  t->unique = p.unique.value_or(false);
  t->header_offset = bag->TakeHeaderPair();
  cdx::Tag& tag = bag->AddTag(std::move(t));
  bool ok = BuildKeys(*bag, tag, &progress);
  bag->RewriteDirectory();
  // 13: release the write lock, which writes the pages and headers.
  bag->UnlockWrite();
  // 14-15: the structural flag, the bag list.
  if (fresh.bag) {
    if (structural) {
      bags_.insert(bags_.begin(), std::move(fresh));
    } else {
      bags_.push_back(std::move(fresh));
    }
  }
  if (structural && !was_known) {
    struct_open_ = true;
    // The table header records that a structural index exists, so it is written once when the bag
    // first appears.
    if (!read_only() && !has_structural_index()) {
      set_has_structural_index(true);
      WriteHeader();
    }
  }
  // 16: the new tag controls.
  ctl_ = &tag;
  clear_pending_condition();
  return GoTop() && ok;
}

// ---------------------------------------------------------------- order list

bool CdxArea::OrderListAdd(const std::string& bag) {
  // An empty name adds nothing and fails without raising an error.
  if (bag.empty()) return false;
  std::string file = platform::WithDefaultExtension(platform::NormalizeSeparators(bag), ".cdx");
  bool already = false;
  if (!AddBag(file, &already)) return false;
  // With nothing in control the first tag of the added bag takes control, even when the bag was
  // already open, and the area moves to its top.
  if (!ctl_) {
    int i = FindBag(file);
    if (i >= 0 && !bags_[static_cast<size_t>(i)].bag->tags().empty())
      ctl_ = bags_[static_cast<size_t>(i)].bag->tags()[0].get();
    return GoTop();
  }
  return true;
}

bool CdxArea::OrderListClear() {
  // With automatic opening on, the structural bag, always kept at index 0, stays open and only the
  // other bags close.
  bool keep_structural = GetSettings().auto_open;
  for (size_t i = bags_.size(); i > 0; --i) {
    if (keep_structural && i == 1 && IsStructural(bags_[0].bag->path())) continue;
    CloseBagAt(i - 1);
  }
  ctl_ = nullptr;
  return true;
}

// Returns true in every case: a number 0 without a name selects natural order and an order that is
// not found also leaves nothing in control. previous receives the name in control before the
// change, or "" for natural order.
bool CdxArea::OrderListFocus(const OrderRef& order, std::string* previous) {
  ahead_tag_ = nullptr;
  if (previous) *previous = ctl_ ? ctl_->name : "";
  if (order.IsControlling()) return true;
  if (order.number && *order.number == 0 && order.name.empty()) {
    ctl_ = nullptr;  // the natural record order
    return true;
  }
  Found f = FindOrder(order);
  ctl_ = f.tag;
  return true;
}

bool CdxArea::OrderInfo(OrderItem item, const OrderRef& order, Value* out) {
  Found f = FindOrder(order);
  switch (item) {
    // Bag and order counts do not depend on any tag, so they are answered before the tag lookup.
    case OrderItem::kBagCount:
      *out = Value::Integer(static_cast<int64_t>(bags_.size()));
      return true;
    case OrderItem::kOrderCount: {
      int64_t n = 0;
      for (const auto& ob : bags_) {
        // The bag filter compares base names without extensions, so "cust" and "cust.cdx" count
        // the same bag.
        if (!order.bag.empty() &&
            !platform::EqualsIgnoreCase(platform::BaseName(platform::StripExtension(ob.formed_name)),
                                        platform::BaseName(platform::StripExtension(order.bag))))
          continue;
        n += static_cast<int64_t>(ob.bag->tags().size());
      }
      *out = Value::Integer(n);
      return true;
    }
    default:
      break;
  }
  // Items about an order that does not exist fall back to the table layer.
  if (!f.tag) return FptArea::OrderInfo(item, order, out);
  const cdx::Tag& t = *f.tag;
  switch (item) {
    case OrderItem::kName: *out = Value::Char(t.name); break;
    case OrderItem::kNumber: *out = Value::Integer(f.number); break;
    case OrderItem::kKey: *out = Value::Char(t.key_text); break;
    case OrderItem::kFor: *out = Value::Char(t.for_text); break;
    case OrderItem::kUnique: *out = Value::Logical(t.unique); break;
    case OrderItem::kDescend: *out = Value::Logical(!t.ascending); break;
    case OrderItem::kCustom: *out = Value::Logical(t.custom); break;
    case OrderItem::kKeyLength: *out = Value::Integer(t.key_length); break;
    case OrderItem::kKeyType: *out = Value::Char(std::string(1, t.key_type)); break;
    case OrderItem::kBagName:
    case OrderItem::kBagExt: {
      std::string formed;
      for (const auto& ob : bags_)
        if (ob.bag.get() == f.bag) formed = ob.formed_name;
      std::string base = platform::BaseName(formed);
      *out = Value::Char(item == OrderItem::kBagName ? platform::StripExtension(base) : platform::Extension(base));
      break;
    }
    case OrderItem::kKeyCount: {
      // Pending changes are written first so the count includes the buffered record's key changes.
      if (!WriteBack()) return false;
      f.bag->LockRead();
      cdx::Tree tree(*f.bag, *f.tag);
      uint64_t n = tree.CountKeys();
      f.bag->UnlockRead();
      *out = Value::Integer(static_cast<int64_t>(n));
      break;
    }
    default: return FptArea::OrderInfo(item, order, out);
  }
  return true;
}

// ---------------------------------------------------------------- navigation

bool CdxArea::Sync(cdx::Bag& bag, cdx::Tag& tag) {
  uint32_t rec = current_record();
  std::string key;
  bool has = CurrentKey(tag, &key);
  if (has && tag.positioned && tag.cur_recno == rec && tag.cur_key == key) return true;
  cdx::Tree tree(bag, tag);
  if (has && tree.SeekEntry(key, rec) && tag.cur_recno == rec && tag.cur_key == key) return true;
  if (!changed_ && positioned()) {
    // Another program may have changed the record since it was read: read
    // it again and search with its fresh key.
    valid_ = false;
    has = CurrentKey(tag, &key);
    if (has && tree.SeekEntry(key, rec) && tag.cur_recno == rec && tag.cur_key == key) return true;
  }
  if (!has) {
    // Where its key would stand: the key without the FOR condition.
    cdx::Tag probe;
    probe.key_field = tag.key_field;
    probe.key_eval = tag.key_eval;
    probe.key_type = tag.key_type;
    probe.key_length = tag.key_length;
    if (!KeyOfRecord(probe, *this, &key)) key.assign(static_cast<size_t>(tag.key_length), static_cast<char>(tag.fill));
  }
  tree.SeekEntry(key, rec);
  return false;
}

bool CdxArea::GoTop() {
  if (!ctl_) return FptArea::GoTop();
  if (!WriteBack()) return false;
  cdx::Bag& bag = *controlling_bag();
  bag.LockRead();
  cdx::Tree tree(bag, *ctl_);
  // A descending tag keeps its first key in reading order at the end of storage, so its top is the
  // tree's last entry.
  bool on = ctl_->ascending ? tree.First() : tree.Last();
  uint32_t target = on ? ctl_->cur_recno : 0;
  bag.UnlockRead();
  // An empty tag gives target 0, which GoTo takes to the end of the table.
  if (!GoTo(target)) return false;
  top_ = true;
  bottom_ = false;
  // Records hidden by the filter are skipped forward from the top, and backward from the bottom in
  // GoBottom.
  return SkipFilter(1);
}

bool CdxArea::GoBottom() {
  if (!ctl_) return FptArea::GoBottom();
  if (!WriteBack()) return false;
  cdx::Bag& bag = *controlling_bag();
  bag.LockRead();
  cdx::Tree tree(bag, *ctl_);
  bool on = ctl_->ascending ? tree.Last() : tree.First();
  uint32_t target = on ? ctl_->cur_recno : 0;
  bag.UnlockRead();
  if (!GoTo(target)) return false;
  top_ = false;
  bottom_ = true;
  return SkipFilter(-1);
}

// Only usable when the tag still controls, an unused record remains, the area is positioned and
// not at the end, and the current record is the one this buffer reached last. With buffer 7, 3, 9:
// at 7 it gives 3, at 3 it gives 9, and at 9 it returns false so the tree walks on from where the
// read-ahead left the tag.
bool CdxArea::NextReadAhead(uint32_t* recno) {
  if (ahead_tag_ != ctl_ || ahead_pos_ == 0 || ahead_pos_ >= keys_ahead_.size() || !positioned() || eof_ ||
      keys_ahead_[ahead_pos_ - 1] != current_record())
    return false;
  *recno = keys_ahead_[ahead_pos_++];
  return true;
}

bool CdxArea::SkipRaw(int64_t n) {
  if (!ctl_ || n == 0) return FptArea::SkipRaw(n);
  if (!WriteBack()) return false;
  // A walk through a read-only table in tag order takes its next records
  // from the keys read ahead, one index lock for many steps.
  uint32_t next = 0;
  if (n == 1 && NextReadAhead(&next)) return GoTo(next);
  ahead_tag_ = nullptr;
  cdx::Bag& bag = *controlling_bag();
  cdx::Tag& tag = *ctl_;
  // storage_forward is false for a forward skip on a descending tag, which walks storage backward.
  const bool forward = n > 0;
  const bool storage_forward = forward == tag.ascending;
  // A backward count is computed as -(n + 1) + 1 so that negating the smallest int64_t never
  // overflows; n = -3 gives 3 steps.
  uint64_t steps = forward ? static_cast<uint64_t>(n) : static_cast<uint64_t>(-(n + 1)) + 1;
  bag.LockRead();
  cdx::Tree tree(bag, tag);
  bool on = false;
  // From the end of the table a forward skip stays at the end, and a backward skip lands on the
  // last key, which counts as one step.
  if (eof_ || !positioned()) {
    if (forward) {
      bag.UnlockRead();
      return GoTo(0);
    }
    on = tag.ascending ? tree.Last() : tree.First();  // back from the end reaches the last key
    --steps;
  } else if (tag.positioned && tag.cur_recno == current_record() && !changed_) {
    // Still on the entry the last move reached (a changed tree or another
    // program's change would have dropped the position): step from it. A
    // record whose key does not match its entry (the table was changed
    // without its index, or the index is damaged) is found elsewhere by a
    // search, and stepping from there can come back to it for ever.
    on = true;
  } else if (Sync(bag, tag)) {
    on = true;
  } else {
    // The record has no key here: the first step reaches the key next to
    // where its key would stand.
    on = storage_forward ? tag.positioned : tree.Prev();
    --steps;
  }
  while (on && steps > 0) {
    on = storage_forward ? tree.Next() : tree.Prev();
    --steps;
  }
  uint32_t target = on ? tag.cur_recno : 0;
  // A backward skip past the first key lands on that key and flags the start of the table once
  // GoTo has moved there: skipping -5 from the second record ends on the first with bof_ set.
  bool ran_off_start = !on && !forward;
  if (ran_off_start) {
    on = tag.ascending ? tree.First() : tree.Last();
    target = on ? tag.cur_recno : 0;
  }
  // Read-ahead is filled only for single forward steps on a read-only table in sequential use.
  if (on && n == 1 && sequential_ && read_only_) {
    // The tag is left on the last key read ahead; the step after it starts
    // from there.
    constexpr size_t kKeysAhead = 256;
    keys_ahead_.assign(1, target);
    // The buffer holds the target plus up to 256 more record numbers, and the tag's position is
    // left on the last one.
    while (keys_ahead_.size() <= kKeysAhead && (storage_forward ? tree.Next() : tree.Prev()))
      keys_ahead_.push_back(tag.cur_recno);
    ahead_tag_ = &tag;
    ahead_pos_ = 1;
  }
  bag.UnlockRead();
  if (!GoTo(target)) return false;
  if (ran_off_start) bof_ = true;
  return true;
}

bool CdxArea::Seek(const Value& key, bool soft, bool find_last) {
  if (!ctl_) {
    // No error is raised when the program is quitting; the seek fails either way.
    RaiseOrder(kNotIndexed, 1201, "", false, true, "Workarea not indexed");
    return false;
  }
  if (!WriteBack()) return false;
  cdx::Bag& bag = *controlling_bag();
  cdx::Tag& tag = *ctl_;
  std::string search = KeyFromValue(key, tag.key_length, false);
  bag.LockRead();
  cdx::Tree tree(bag, tag);
  // The first key in reading order not before the search key, or with
  // find_last the last one not after it.
  bool first_ge = tag.ascending != find_last;
  bool on = first_ge ? tree.SeekPrefix(search, false) : tree.SeekLastPrefix(search, false);
  // Matching compares prefixes, so a shorter search value matches every key that begins with it.
  bool matched = on && cdx::ComparePrefix(tag.cur_key, search) == 0;
  uint32_t target = on ? tag.cur_recno : 0;
  bag.UnlockRead();
  // With no match and no soft seek the area goes to the end of the table; a soft seek stays on the
  // nearest key that was found.
  if (!(matched || (soft && on))) {
    if (!GoTo(0)) return false;
    found_ = false;
    return true;
  }
  if (!GoTo(target)) return false;
  // The filter may move the area off the found record, so found_ is worked out after it.
  if (!SkipFilter(find_last ? -1 : 1)) return false;
  bool still = false;
  // A moved record still counts as found while its own key has the searched prefix.
  if (matched && !eof_ && current_record() != target) {
    std::string k;
    still = CurrentKey(tag, &k) && cdx::ComparePrefix(k, search) == 0;
  }
  found_ = matched && !eof_ && (current_record() == target || still);
  return true;
}

}  // namespace dbs
