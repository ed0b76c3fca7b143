/*
 * Supplies the base behaviour that every driver's area inherits: the field list and name lookup,
 * the filter, the pending order condition and default versions of the table operations. Defaults
 * that need a real table report "Operation not supported" through RaiseError, which names the
 * driver as subsystem, and return false. Skip and SkipFilter build filtered movement out of
 * SkipRaw, GoTop, Deleted and the bof_/eof_ flags, which a table layer must provide. Open, Create,
 * Close, OrderCondition and the filter setters succeed without touching any file.
 */
#include "engine/workarea/workarea.h"

#include "engine/core/settings.h"
#include "engine/workarea/driver.h"
#include "platform/paths.h"

namespace dbs {

WorkArea::WorkArea(const Driver& driver) : driver_(driver) {}
WorkArea::~WorkArea() = default;

// driver_ is a reference, so the Driver must outlive every area it made.
const std::string& WorkArea::DriverName() const { return driver_.name(); }

std::string WorkArea::FieldName(int pos) const {
  // Out-of-range positions give "" instead of reaching Field().
  if (pos < 1 || pos > FieldCount()) return "";
  return Field(pos).name;
}

// Appends without checking for duplicate names and always succeeds.
bool WorkArea::AddField(const FieldDef& f) {
  fields_.push_back(f);
  return true;
}

int WorkArea::FieldPos(std::string_view raw) const {
  // Leading spaces, tabs, CR and LF are skipped, but only trailing blanks are cut. The name is
  // then upper-cased and limited to 63 characters before an exact match, so " cust  " finds field
  // "CUST" at its 1-based position, and an absent name gives 0.
  size_t b = 0;
  while (b < raw.size() && (raw[b] == ' ' || raw[b] == '\t' || raw[b] == '\r' || raw[b] == '\n')) ++b;
  std::string name = platform::ToUpperAscii(raw.substr(b));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() > 63) name.resize(63);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return static_cast<int>(i) + 1;
  return 0;
}

Value WorkArea::GetField(int pos) {
  Value v;
  GetValue(pos, &v);
  return v;
}

bool WorkArea::RaiseError(ErrorRecord& e) {
  // A subsystem already set is kept; otherwise the driver's name is used.
  if (e.subsystem.empty()) e.subsystem = DriverName();
  return Raise(e);
}

bool WorkArea::Unsupported(const char* op) {
  ErrorRecord e;
  e.gen_code = gen::kUnsupported;
  e.operation = op;
  RaiseError(e);
  return false;
}

// Base versions. Those that only a table or index layer can serve report
// "Operation not supported".
bool WorkArea::GoTo(uint32_t) { return Unsupported("GOTO"); }
bool WorkArea::GoToId(const Value&) { return Unsupported("GOTOID"); }
bool WorkArea::GoTop() { return Unsupported("GOTOP"); }
bool WorkArea::GoBottom() { return Unsupported("GOBOTTOM"); }
bool WorkArea::SkipRaw(int64_t) { return Unsupported("SKIPRAW"); }
bool WorkArea::Seek(const Value&, bool, bool) { return Unsupported("SEEK"); }

// Moves one record at a time with SkipRaw and SkipFilter and stops at either end.
bool WorkArea::Skip(int64_t n) {
  // Any movement clears the top and bottom markers.
  top_ = bottom_ = false;
  // Skip(0) refreshes the current record through SkipRaw(0), then moves forward past it if it is
  // hidden.
  if (n == 0) return SkipRaw(0) && SkipFilter(1);
  int64_t dir = n > 0 ? 1 : -1;
  // One raw step is taken per record so that each landing is tested by SkipFilter. Example:
  // Skip(3) with one visible record left reaches it, then stops at EOF on the second step and
  // still returns true.
  for (int64_t i = 0; i != n; i += dir) {
    if (!SkipRaw(dir)) return false;
    if (!SkipFilter(dir)) return false;
    if (dir > 0 && eof_) break;
    if (dir < 0 && bof_) break;
  }
  return true;
}

// Passes over records hidden by the filter or by the hide-deleted setting.
bool WorkArea::SkipFilter(int64_t direction) {
  // The hide-deleted setting is read at each call, so a change takes effect on the next move.
  bool hide_deleted = GetSettings().deleted;
  if (!filter_ && !hide_deleted) return true;
  int64_t dir = direction < 0 ? -1 : 1;
  // Steps in the given direction until a visible record or either end is reached.
  while (!bof_ && !eof_) {
    bool hidden = false;
    if (hide_deleted) {
      bool del = false;
      if (!Deleted(&del)) return false;
      hidden = del;
    }
    // The filter is evaluated only for records not already hidden as deleted.
    if (!hidden && filter_) hidden = !filter_(*this);
    if (!hidden) break;
    if (!SkipRaw(dir)) return false;
  }
  if (dir < 0 && bof_) {
    // Ran off the top: go to the first visible record, keeping BOF.
    if (!GoTop()) return false;
    // Set after GoTop, so the flag holds no matter what GoTop did with it.
    bof_ = true;
  }
  return true;
}

bool WorkArea::Append(bool) { return Unsupported("APPEND"); }
bool WorkArea::Delete() { return Unsupported("DELETE"); }
bool WorkArea::Recall() { return Unsupported("RECALL"); }
bool WorkArea::Deleted(bool*) { return Unsupported("DELETED"); }
bool WorkArea::GetValue(int, Value*) { return Unsupported("GETVALUE"); }
bool WorkArea::PutValue(int, const Value&) { return Unsupported("PUTVALUE"); }
bool WorkArea::GetValueLength(int, uint32_t*) { return Unsupported("GETVALUELEN"); }
bool WorkArea::MarkChanged() { return Unsupported("GOCOLD"); }
bool WorkArea::WriteBack() { return Unsupported("GOHOT"); }
bool WorkArea::Flush() { return Unsupported("FLUSH"); }
bool WorkArea::RecordCount(uint32_t*) { return Unsupported("RECCOUNT"); }
bool WorkArea::RecordNumber(uint32_t*) { return Unsupported("RECNO"); }
// Open and Create succeed without doing anything; the table work belongs to the derived layers.
bool WorkArea::Open(const OpenParams&) { return true; }
bool WorkArea::Create(const CreateParams&) { return true; }
bool WorkArea::Close() {
  // Closing drops the filter and any pending order condition, so a reopened area starts without
  // them.
  filter_ = nullptr;
  filter_text_.clear();
  pending_cond_.reset();
  return true;
}
bool WorkArea::Pack() { return Unsupported("PACK"); }
bool WorkArea::KeepOnPack(bool*) { return Unsupported("PACKREC"); }
bool WorkArea::Zap() { return Unsupported("ZAP"); }
bool WorkArea::ReadHeader() { return Unsupported("READDBHEADER"); }
bool WorkArea::WriteHeader() { return Unsupported("WRITEDBHEADER"); }
bool WorkArea::CreateMemoFile(const std::string&) { return Unsupported("CREATEMEMFILE"); }
bool WorkArea::OpenMemoFile(const std::string&) { return Unsupported("OPENMEMFILE"); }
bool WorkArea::LockAction(LockAct, uint32_t) { return Unsupported("RAWLOCK"); }
bool WorkArea::Lock(LockMethod, uint32_t, bool*) { return Unsupported("LOCK"); }
bool WorkArea::Unlock(uint32_t) { return Unsupported("UNLOCK"); }
bool WorkArea::OrderListAdd(const std::string&) { return Unsupported("ORDLSTADD"); }
bool WorkArea::OrderListClear() { return Unsupported("ORDLSTCLEAR"); }
bool WorkArea::OrderListDelete(const std::string&) { return Unsupported("ORDLSTDELETE"); }
bool WorkArea::OrderListFocus(const OrderRef&, std::string*) { return Unsupported("ORDLSTFOCUS"); }
bool WorkArea::OrderListRebuild() { return Unsupported("ORDLSTREBUILD"); }
bool WorkArea::OrderCondition(const dbs::OrderCondition& cond) {
  // The condition is only stored, and each call replaces the previous one.
  pending_cond_ = cond;
  return true;
}
bool WorkArea::OrderCreate(const OrderCreateParams&) { return Unsupported("ORDCREATE"); }
bool WorkArea::OrderDestroy(const OrderRef&) { return Unsupported("ORDDESTROY"); }
// Without an index layer there are no orders: counts are 0, texts empty.
bool WorkArea::OrderInfo(OrderItem item, const OrderRef&, Value* out) {
  switch (item) {
    case OrderItem::kNumber:
    case OrderItem::kKeyLength:
    case OrderItem::kBagCount:
    case OrderItem::kOrderCount:
    // Counts and numbers report 0, flags false and every other item an empty string; the call
    // always succeeds.
    case OrderItem::kKeyCount: *out = Value::Integer(0); break;
    case OrderItem::kUnique:
    case OrderItem::kDescend:
    case OrderItem::kCustom: *out = Value::Logical(false); break;
    default: *out = Value::Char(""); break;
  }
  return true;
}

bool WorkArea::SetFilter(std::function<bool(WorkArea&)> filter, std::string text) {
  // Replaces any earlier filter and keeps its text beside it. The filter takes effect only in
  // SkipFilter.
  filter_ = std::move(filter);
  filter_text_ = std::move(text);
  return true;
}

bool WorkArea::ClearFilter() {
  filter_ = nullptr;
  filter_text_.clear();
  return true;
}

}  // namespace dbs
