// The "DBFBLOB" driver. Registered so that the driver list is complete; the
// application never opens a table with it, and it adds nothing to "DBF".
#pragma once

#include "engine/dbf/dbf_area.h"

namespace dbs {

class BlobArea : public DbfArea {
 public:
  explicit BlobArea(const Driver& driver) : DbfArea(driver) {}
};

}  // namespace dbs
