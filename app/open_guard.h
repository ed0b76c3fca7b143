// Opening a table without its structural index.
#pragma once

#include "engine/core/settings.h"

namespace dbs::app {

// While it lives, DBFCDX opens tables without their structural CDX file: for
// the tag builders, whose index is about to be replaced (and may be damaged),
// for the structure step, which copies in record-number order and leaves the
// old index untouched until the replacement moves it aside, and for the
// field list, which reads only the structure.
class WithoutStructuralIndex {
 public:
  WithoutStructuralIndex() : saved_(GetSettings().auto_open) { GetSettings().auto_open = false; }
  ~WithoutStructuralIndex() { GetSettings().auto_open = saved_; }
  WithoutStructuralIndex(const WithoutStructuralIndex&) = delete;
  WithoutStructuralIndex& operator=(const WithoutStructuralIndex&) = delete;

 private:
  bool saved_;
};

}  // namespace dbs::app
