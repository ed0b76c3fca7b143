// The work-area base of the driver stack.
//
// Every open table lives in a WorkArea. The drivers form a class hierarchy:
// WorkArea (general behaviour) -> DbfArea ("DBF", the table file) -> FptArea
// ("DBFFPT", memo files) -> CdxArea ("DBFCDX") / NtxArea ("DBFNTX"), and
// DbfArea -> BlobArea ("DBFBLOB"). Each operation is a virtual function; an
// overriding layer may call the version it replaces. An operation that no
// layer provides raises "Operation not supported".
//
// Operations return true on success. Failures have already been handed to the
// error handler by the time false comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/value.h"
#include "engine/expr/field_source.h"

namespace dbs {

class Driver;
class DbfArea;

struct FieldDef {
  std::string name;  // upper case, at most 10 characters
  char type = 'C';
  uint16_t len = 0;
  uint16_t dec = 0;
  uint8_t flags = 0;
  uint16_t offset = 0;  // within the record, the deletion flag is at 0
};

struct OpenParams {
  std::string file;
  std::string alias;
  bool shared = true;
  bool read_only = false;
};

struct CreateParams {
  std::string file;
  std::string alias;
  std::vector<FieldDef> fields;  // offsets are computed by the table layer
};

enum class LockAct {
  kFileLock,
  kFileUnlock,
  kRecordLock,
  kRecordUnlock,
  kHeaderLock,
  kHeaderUnlock,
  kAppendLock,
  kAppendUnlock
};

// Lock request methods: 1 the current record alone, 2 one more record, 3 the file.
enum class LockMethod { kRecordOnly = 1, kRecordAdd = 2, kFile = 3 };

// Names an order: by position (0 = the controlling order) or by tag name,
// optionally within one bag.
struct OrderRef {
  std::optional<int> number;
  std::string name;
  std::string bag;
  bool IsControlling() const { return !number.has_value() && name.empty(); }
  static OrderRef Controlling() { return {}; }
  static OrderRef Number(int n) { return {n, {}, {}}; }
  static OrderRef Name(std::string n, std::string bag = {}) { return {std::nullopt, std::move(n), std::move(bag)}; }
};

// Items of ORDERINFO.
enum class OrderItem {
  kName,
  kNumber,
  kKey,
  kFor,
  kUnique,
  kDescend,
  kBagName,
  kBagExt,
  kKeyLength,
  kKeyType,
  kBagCount,   // number of open bags
  kOrderCount, // number of orders in all bags (or in the named bag)
  kKeyCount,
  kCustom,
};

// Pending order condition (ORDCONDSET), consumed by the next ORDCREATE.
struct OrderCondition {
  std::string for_text;
  std::function<Value(FieldSource&)> for_eval;
  bool all = true;
  bool rest = false;
  bool descending = false;
  std::string while_text;
  uint32_t start_record = 0;
  uint32_t next_count = 0;
  uint32_t record = 0;
  bool custom = false;
  // Called every `every` records while the keys are gathered and sorted, so
  // that a long build can keep the program's windows alive.
  std::function<void()> eval;
  uint32_t every = 0;
};

struct OrderCreateParams {
  std::string bag;       // empty: the structural bag
  std::string tag;       // tag name
  std::string key_text;  // stored in the tag header
  std::function<Value(FieldSource&)> key_eval;  // empty: compile key_text
  std::optional<bool> unique;
};

class WorkArea : public FieldSource {
 public:
  explicit WorkArea(const Driver& driver);
  ~WorkArea() override;
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // ---- identity ----
  const Driver& driver() const { return driver_; }
  const std::string& DriverName() const;
  int area_number() const { return area_; }
  void set_area_number(int n) { area_ = n; }
  const std::string& alias() const { return alias_; }
  void set_alias(std::string a) { alias_ = std::move(a); }

  // ---- fields (FieldCount, FieldName, FieldInfo of the base) ----
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  const FieldDef& Field(int pos) const { return fields_[static_cast<size_t>(pos - 1)]; }
  const std::vector<FieldDef>& Fields() const { return fields_; }
  std::string FieldName(int pos) const;
  virtual bool AddField(const FieldDef& f);

  // FieldSource, for key expressions.
  int FieldPos(std::string_view name) const override;
  Value GetField(int pos) override;
  std::string AliasName() const override { return alias_; }
  char FieldType(int pos) const override { return Field(pos).type; }
  int FieldLength(int pos) const override { return Field(pos).len; }
  int FieldDecimals(int pos) const override { return Field(pos).dec; }

  // ---- flags ----
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool Found() const { return found_; }
  void set_found(bool f) { found_ = f; }

  // ---- navigation ----
  virtual bool GoTo(uint32_t recno);
  virtual bool GoToId(const Value& id);
  virtual bool GoTop();
  virtual bool GoBottom();
  virtual bool Skip(int64_t n);
  virtual bool SkipFilter(int64_t direction);
  virtual bool SkipRaw(int64_t n);
  virtual bool Seek(const Value& key, bool soft, bool find_last);

  // ---- records ----
  virtual bool Append(bool release_locks);
  virtual bool Delete();
  virtual bool Recall();
  virtual bool Deleted(bool* deleted);
  virtual bool GetValue(int pos, Value* out);
  virtual bool PutValue(int pos, const Value& v);
  virtual bool GetValueLength(int pos, uint32_t* len);
  // Puts field `src_pos` of the current record of `src` into field `pos` of
  // the current record as GetValue there and PutValue here would, straight
  // from bytes to bytes, when both records are at hand and the value's
  // stored form lets it be copied without conversion. False when it did
  // nothing: the caller then goes the general way (GetValue, PutValue).
  virtual bool CopyFieldBytes(int /*pos*/, WorkArea& /*src*/, int /*src_pos*/) { return false; }
  // The area as a table of the DBF family, or null: lets a per-field copy
  // recognise its source without a run-time type check on every call.
  virtual DbfArea* AsDbfArea() { return nullptr; }
  virtual bool MarkChanged();
  virtual bool WriteBack();
  virtual bool Flush();
  virtual bool RecordCount(uint32_t* count);
  virtual bool RecordNumber(uint32_t* recno);

  // ---- table ----
  virtual bool Open(const OpenParams& p);
  virtual bool Create(const CreateParams& p);
  virtual bool Close();
  virtual bool Pack();
  virtual bool KeepOnPack(bool* keep);
  virtual bool Zap();
  virtual bool ReadHeader();
  virtual bool WriteHeader();
  virtual bool CreateMemoFile(const std::string& base_name);
  virtual bool OpenMemoFile(const std::string& base_name);

  // ---- locks ----
  virtual bool LockAction(LockAct action, uint32_t recno);
  virtual bool Lock(LockMethod method, uint32_t recno, bool* locked);
  virtual bool Unlock(uint32_t recno);

  // ---- orders ----
  virtual bool OrderListAdd(const std::string& bag);
  virtual bool OrderListClear();
  virtual bool OrderListDelete(const std::string& bag);
  virtual bool OrderListFocus(const OrderRef& order, std::string* previous);
  virtual bool OrderListRebuild();
  virtual bool OrderCondition(const dbs::OrderCondition& cond);
  virtual bool OrderCreate(const OrderCreateParams& p);
  // Announces the key expressions of creations that follow one after the
  // other (ORDCREATEPLAN). Drivers without full builds ignore it.
  virtual void OrderCreatePlan(const std::vector<OrderCreateParams>& /*creations*/) {}
  virtual bool OrderDestroy(const OrderRef& order);
  virtual bool OrderInfo(OrderItem item, const OrderRef& order, Value* out);
  // Controlling order position (0: natural order).
  virtual int ControllingOrder() const { return 0; }

  // ---- filter ----
  virtual bool SetFilter(std::function<bool(WorkArea&)> filter, std::string text);
  virtual bool ClearFilter();
  const std::string& FilterText() const { return filter_text_; }

  // ---- relations (the application sets none; the error log reads them) ----
  int RelationCount() const { return 0; }

  // Raises `e` with this area's driver name as subsystem; true means retry.
  bool RaiseError(ErrorRecord& e);
  // Raises "Operation not supported" for `op` and returns false.
  bool Unsupported(const char* op);

  // The order condition pending for the next OrderCreate.
  const std::optional<dbs::OrderCondition>& pending_condition() const { return pending_cond_; }
  void clear_pending_condition() { pending_cond_.reset(); }

 protected:
  std::vector<FieldDef> fields_;
  bool bof_ = true;
  bool eof_ = true;
  bool found_ = false;
  bool top_ = false;
  bool bottom_ = false;
  std::function<bool(WorkArea&)> filter_;
  std::string filter_text_;
  std::optional<dbs::OrderCondition> pending_cond_;

 private:
  const Driver& driver_;
  int area_ = 0;
  std::string alias_;
};

}  // namespace dbs
