// The "DBFNTX" driver: the memo layer with DBT memo files by default (its
// memo settings start with DBT). It is only used to read old-layout tables
// and never opens an NTX index file.
#pragma once

#include "engine/memo/fpt_area.h"

namespace dbs {

class NtxArea : public FptArea {
 public:
  explicit NtxArea(const Driver& driver) : FptArea(driver) {}
};

}  // namespace dbs
