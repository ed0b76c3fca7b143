// The "DBFFPT" driver: the table layer plus memo files (FPT, DBT, SMT).
#pragma once

#include "engine/dbf/dbf_area.h"

namespace dbs {

class FptArea : public DbfArea {
 public:
  explicit FptArea(const Driver& driver) : DbfArea(driver) {}
  MemoType DefaultMemoType() const override { return MemoType::kFpt; }
};

}  // namespace dbs
