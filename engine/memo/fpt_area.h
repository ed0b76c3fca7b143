// The "DBFFPT" driver: the table layer plus memo files (FPT, DBT, SMT).
//
// Memo fields (M, G, P, W) hold a reference into the memo file; this layer
// reads and writes the memos behind them, creates and opens the memo file
// with the table, compacts it when the table is packed and re-initialises it
// when the table is zapped. Every other field goes to the table layer.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dbf/dbf_area.h"
#include "engine/memo/memo_file.h"

namespace dbs {

class FptArea : public DbfArea {
 public:
  explicit FptArea(const Driver& driver);
  ~FptArea() override;

  // From the driver's memo settings: FPT, DBT for "DBFNTX".
  MemoType DefaultMemoType() const override;

  bool GetValue(int pos, Value* out) override;
  bool PutValue(int pos, const Value& v) override;
  bool GetValueLength(int pos, uint32_t* len) override;
  bool CreateMemoFile(const std::string& base_name) override;
  bool OpenMemoFile(const std::string& base_name) override;
  bool KeepOnPack(bool* keep) override;
  bool Pack() override;
  bool Flush() override;
  bool Close() override;
  bool GetMemoFileInfo(MemoFileInfo* out) override;

  // ---- memo information ----
  bool memo_open() const { return memo_.is_open(); }
  const std::string& memo_file_name() const { return memo_.path(); }
  int memo_version() const { return memo_.version(); }
  uint32_t memo_block_size() const { return memo_.block_size(); }
  memo::MemoFile& memo_file() { return memo_; }
  // The block size this table gives a memo file it creates (0: the driver's).
  void set_table_memo_block_size(uint32_t size) { table_block_size_ = size; }

 protected:
  // Whether field `pos` keeps its value in the memo file.
  bool IsMemoField(int pos) const;
  bool DecodeMemoRef(int pos, memo::MemoRef* ref) const;
  void StoreMemoRef(int pos, const memo::MemoRef& ref);

 private:
  memo::MemoFile memo_;
  uint32_t table_block_size_ = 0;
  bool packing_memo_ = false;
  memo::MemoFile* pack_target_ = nullptr;
};

}  // namespace dbs
