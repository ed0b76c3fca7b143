// Helpers of the key maintenance tests: reading a tag's entries through a
// work area, the structural check against the records, and the keys a full
// rebuild gives for the same records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_tree.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/error.h"
#include "engine/workarea/api.h"
#include "tests/engine/cdx_test_util.h"
#include "tests/support/leaf_reader_model.h"

namespace dbs::cdx::testing {

// Records every error; unexpected ones fail the test that looks at them.
class ErrorLog : public ErrorHandler {
 public:
  ErrorLog() { prev_ = SetErrorHandler(this); }
  ~ErrorLog() override { SetErrorHandler(prev_); }
  ErrorAnswer Handle(const ErrorRecord& e) override {
    seen.push_back(e);
    return ErrorAnswer::Default();
  }
  std::string Describe() const {
    std::string s;
    for (const auto& e : seen) s += FormatErrorMessage(e) + "\n";
    return s;
  }
  std::vector<ErrorRecord> seen;

 private:
  ErrorHandler* prev_;
};

inline dbs::CdxArea& CurrentCdx() {
  auto* a = dynamic_cast<dbs::CdxArea*>(CurrentWorkArea());
  if (!a) throw std::runtime_error("no DBFCDX work area");
  return *a;
}

inline Tag* FindTagIn(dbs::CdxArea& area, const std::string& name, Bag** bag_out = nullptr) {
  for (const auto& ob : area.bags()) {
    if (Tag* t = ob.bag->FindTag(name)) {
      if (bag_out) *bag_out = ob.bag.get();
      return t;
    }
  }
  return nullptr;
}

// The (key, record number) entries of a tag in storage order.
inline std::vector<std::pair<std::string, uint32_t>> TagEntries(dbs::CdxArea& area, const std::string& name) {
  std::vector<std::pair<std::string, uint32_t>> out;
  Bag* bag = nullptr;
  Tag* tag = FindTagIn(area, name, &bag);
  if (!tag) return out;
  bag->LockRead();
  Tree t(*bag, *tag);
  for (bool ok = t.First(); ok; ok = t.Next()) out.push_back({t.Current().key, t.Current().recno});
  bag->UnlockRead();
  tag->Unposition();
  return out;
}

// The structural check of every bag of the area, against the records, and
// every leaf read by a reader that keeps no fill bytes.
inline std::vector<Finding> CheckArea(dbs::CdxArea& area) {
  std::vector<Finding> all;
  RecordKeys rk = area.RecordKeySource();
  for (const auto& ob : area.bags()) {
    ob.bag->LockRead();
    auto f = VerifyBag(*ob.bag, &rk);
    auto m = test::PredecessorReaderFindings(*ob.bag);
    ob.bag->UnlockRead();
    all.insert(all.end(), f.begin(), f.end());
    all.insert(all.end(), m.begin(), m.end());
  }
  return all;
}

struct TagSpec {
  TagSpec(std::string n, std::string k, bool u = false, bool d = false, std::string f = {})
      : name(std::move(n)), key(std::move(k)), unique(u), descending(d), for_text(std::move(f)) {}
  std::string name;
  std::string key;
  bool unique = false;
  bool descending = false;
  std::string for_text;
};

inline bool CreateTag(const TagSpec& t) {
  if (t.descending || !t.for_text.empty()) {
    OrderCondition c;
    c.descending = t.descending;
    c.for_text = t.for_text;
    if (!ORDCONDSET(c)) return false;
  }
  return ORDCREATE("", t.name, t.key, nullptr, t.unique);
}

// The entries a full build gives each tag for the records of `table` (which
// must be written to disk): the table is copied, opened exclusively in a new
// area, and the tags are created on the copy. The current area is restored.
inline std::vector<std::vector<std::pair<std::string, uint32_t>>> RebuiltEntries(const std::string& table,
                                                                               const std::vector<TagSpec>& tags,
                                                                               const std::string& scratch_dir) {
  std::vector<std::vector<std::pair<std::string, uint32_t>>> out;
  int area = SELECT();
  std::string copy = scratch_dir + "/REBUILT.DBF";
  std::error_code ec;
  std::filesystem::remove(copy, ec);
  std::filesystem::remove(scratch_dir + "/REBUILT.cdx", ec);
  std::filesystem::copy_file(table, copy, ec);
  if (ec) throw std::runtime_error("copy failed: " + ec.message());
  if (!DBUSEAREA(true, "DBFCDX", copy, "REBUILT", false)) throw std::runtime_error("cannot open the copy");
  for (const TagSpec& t : tags) {
    if (!CreateTag(t)) throw std::runtime_error("cannot create " + t.name);
  }
  for (const TagSpec& t : tags) out.push_back(TagEntries(CurrentCdx(), t.name));
  DBCLOSEAREA();
  DBSELECTAREA(area);
  return out;
}

}  // namespace dbs::cdx::testing
