// The pieces of a repair (see repair.h), shared by its source files.
#pragma once

#include <string>
#include <vector>

#include "app/repair.h"
#include "app/tags.h"

namespace dbs::app::repair {

// Collects the findings of one table and passes them on.
class Findings {
 public:
  Findings(const RepairOptions& o, RepairTotals* t) : o_(o), t_(t) {}
  void Add(RepairFinding f);
  void Progress(const std::string& text) const {
    if (o_.progress) o_.progress(text);
  }
  bool dry_run() const { return o_.dry_run; }
  int left() const { return left_; }

 private:
  const RepairOptions& o_;
  RepairTotals* t_;
  int left_ = 0;
};

// A tag as it is to be built.
struct TagPlan {
  std::string name;
  std::string key_text;
  std::string key_eval;  // empty: the key text
  std::string for_text;
  bool unique = false;
  bool descending = false;
};

// The data and memo file of the table at `dbf_path` (resolved, with its
// extension): leftovers recovered, damage found and mended. False when the
// table cannot be read as a table at all (its index is then left alone).
bool RepairData(const std::string& dbf_path, Findings& out);

// The structural index of the table: checked, rebuilt when it fails.
void RepairIndex(const std::string& dbf_path, Findings& out);

// Puts in order what an interrupted index rebuild of a repair left beside
// the index of `dbf_path`. The caller holds the table exclusively.
void RecoverIndexRebuild(const std::string& dbf_path, Findings& out);

// The catalogue's tag group of the table, if it is one of the catalogue's.
const TagGroup* CatalogueGroup(const std::string& dbf_path);

}  // namespace dbs::app::repair
