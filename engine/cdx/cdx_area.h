// The "DBFCDX" driver: memo files plus CDX compound indexes. A work area of
// this driver keeps a list of open order bags (the structural bag, named
// after the table, first), a controlling order, and serves top, bottom,
// skip and seek in the order of the controlling tag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cdx/cdx_bag.h"
#include "engine/cdx/cdx_build.h"
#include "engine/cdx/cdx_scan.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/expr/key_program.h"
#include "engine/memo/fpt_area.h"

namespace dbs {

class CdxArea : public FptArea {
 public:
  explicit CdxArea(const Driver& driver);
  ~CdxArea() override;

  int DriverLockScheme(bool creating) const override;
  bool StructuralIndexOpen() const override { return struct_open_; }

  // ---- table ----
  bool Open(const OpenParams& p) override;
  bool Close() override;
  bool Flush() override;
  bool Pack() override;
  bool Zap() override;

  // ---- key maintenance: the record is about to change, it was written ----
  bool MarkChanged() override;
  bool WriteBack() override;

  // ---- navigation in the controlling order ----
  bool GoTop() override;
  bool GoBottom() override;
  bool SkipRaw(int64_t n) override;
  bool Seek(const Value& key, bool soft, bool find_last) override;

  // ---- orders ----
  bool OrderListAdd(const std::string& bag) override;
  bool OrderListClear() override;
  bool OrderListFocus(const OrderRef& order, std::string* previous) override;
  bool OrderListRebuild() override;
  bool OrderCreate(const OrderCreateParams& p) override;
  void OrderCreatePlan(const std::vector<OrderCreateParams>& creations) override;
  bool OrderInfo(OrderItem item, const OrderRef& order, Value* out) override;
  int ControllingOrder() const override;

  // ---- for tools and tests ----
  struct OpenBag {
    std::unique_ptr<cdx::Bag> bag;
    std::string formed_name;  // the file name as formed (letter case of the table's name)
  };
  const std::vector<OpenBag>& bags() const { return bags_; }
  cdx::Tag* controlling_tag() const { return ctl_; }
  cdx::Bag* controlling_bag() const;
  // The key of the current record for `tag`; false when it has none (its FOR
  // is false or the key has the wrong type).
  bool CurrentKey(const cdx::Tag& tag, std::string* key);
  // Keys of every record, for the structural check.
  cdx::RecordKeys RecordKeySource();
  // Options of the sort of full builds (tests force spilling with them).
  void set_sort_options(cdx::SortOptions o) { sort_opts_ = std::move(o); }

 private:
  struct Found {
    cdx::Bag* bag = nullptr;
    cdx::Tag* tag = nullptr;
    int number = 0;
  };
  Found FindOrder(const OrderRef& order) const;
  std::string StructuralName() const;
  bool IsStructural(const std::string& file) const;
  int FindBag(const std::string& file) const;
  bool AddBag(const std::string& file, bool* already_open);
  void CloseBagAt(size_t i);
  void InstallLocker(OpenBag& ob);
  bool ResolveTag(cdx::Tag& tag, std::string* why);
  bool KeyOfRecord(const cdx::Tag& tag, FieldSource& src, std::string* key);
  // The key of `tag` for a record (filled to the key length; empty when the
  // value is of another type) and whether the tag holds it: its FOR
  // condition is true and the key is of the tag's type.
  bool KeyAndFor(const cdx::Tag& tag, FieldSource& src, std::string* key);
  // Saves every maintained tag's key of the record in `src`.
  void SaveKeys(FieldSource& src);
  void ClearSavedKeys();
  bool AllKeysSaved() const;
  // Brings every maintained tag in line with record `recno` as `src` holds
  // it: as a new record, or against the saved keys.
  void UpdateKeys(bool as_append, FieldSource& src, uint32_t recno);
  // Adds the keys of a record appended in shared use and not written since.
  bool FinishPendingAppend();
  bool BuildKeys(cdx::Bag& bag, cdx::Tag& tag, cdx::BuildProgress* progress = nullptr);
  // The fields of a raw record, for key programs.
  std::vector<RawField> RawFields() const;
  // The key program of a tag's full build; nullptr when its keys need the
  // general evaluation (a FOR condition, an evaluator of another kind, parts
  // the program does not cover).
  std::unique_ptr<KeyProgram> ProgramFor(const cdx::Tag& tag);
  // Reads the keys of records 1 to n into the targets' sorters, stepping
  // `progress` (may be null) per record and target; raises a read error like
  // a scan of one tag.
  bool Scan(uint32_t n, const std::vector<cdx::ScanTarget>& targets, cdx::BuildProgress* progress);
  // The keys of a planned creation read by the plan's shared scan (running
  // it at the first creation of the plan); nullptr when the tag is not
  // planned so. `ok` turns false when the shared scan failed. The shared
  // scan steps `progress`, that of the creation that runs it.
  std::unique_ptr<cdx::KeySorter> PlannedKeys(const cdx::Tag& tag, uint32_t n, bool* ok,
                                              cdx::BuildProgress* progress);
  void DropPlan();
  bool RebuildBag(OpenBag& ob);
  // Brings the tag's position in line with the current record. Returns
  // whether the current record's own key was found; otherwise the position
  // is where its key would stand.
  bool Sync(cdx::Bag& bag, cdx::Tag& tag);
  bool RaiseOrder(int gen_code, int sub_code, const std::string& file, bool retry, bool def,
                  const char* description = nullptr);
  // Sequential reads in tag order: the next record of a forward step when
  // it was read ahead with an earlier step.
  bool NextReadAhead(uint32_t* recno);

  std::vector<OpenBag> bags_;
  cdx::Tag* ctl_ = nullptr;
  bool struct_open_ = false;
  cdx::SortOptions sort_opts_;
  // Shared use: a new record was written blank; its keys are added at its
  // next write.
  bool append_pending_ = false;
  uint32_t pending_recno_ = 0;
  // Creations announced by OrderCreatePlan, in order: the text of the
  // expression their keys come from, and the keys once the shared scan has
  // read them.
  struct Planned {
    std::string expr_text;
    std::unique_ptr<cdx::KeySorter> keys;
    int key_length = 0;
    bool used = false;
  };
  std::vector<Planned> plan_;
  bool plan_scanned_ = false;
  uint32_t plan_records_ = 0;
  // Keys read ahead by a forward step of a sequential read (record numbers
  // in the order of `ahead_tag_`); the current record is ahead_[ahead_pos_ - 1].
  const cdx::Tag* ahead_tag_ = nullptr;
  std::vector<uint32_t> keys_ahead_;
  size_t ahead_pos_ = 0;
};

}  // namespace dbs
