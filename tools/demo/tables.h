// The record generators of the sixteen tables, and the old layouts of the
// conversion sources.
//
// A generator makes the records of one table from its own random stream. The
// values of a record depend only on the seed and the record number, never on
// the layout it is written into: the current table and its old-layout
// source in KONVERT are filled from the same records, each holding the
// fields its layout has (an old layout's extra fields included).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/workarea/api.h"
#include "tools/demo/table_writer.h"
#include "tools/demo/world.h"

namespace dbs::demo {

class TableGen {
 public:
  virtual ~TableGen() = default;
  // Resolves the field names of `layout`; call before Fill.
  virtual void Bind(const Layout& layout) = 0;
  // Fills `row` with the next record (numbers run from 1 upwards, one call
  // each) and marks it deleted where the record is.
  virtual void Fill(uint32_t recno, Row& row) = 0;
};

// The generator of file group `group` ("1" to "16"). `stream` names the
// random stream: the same stream gives the same records.
std::unique_ptr<TableGen> MakeTableGen(const std::string& group, const World& world, uint64_t seed,
                                       const std::string& stream);

// How the conversion source of a group differs from the catalogue.
struct OldLayoutSpec {
  std::vector<std::string> dropped;                      // catalogue fields the old layout lacks
  std::vector<std::pair<std::string, int>> widened;      // field, old length
  std::vector<std::pair<std::string, char>> retyped;     // field, old type (C <-> M)
  std::vector<FieldSpec> extra;                          // fields only the old layout has (at the end)
  std::string overflow_field;                            // a widened numeric field
};
const OldLayoutSpec& OldLayoutSpecOf(const std::string& group);
// The structure of the old-layout source of `group`.
std::vector<FieldSpec> OldLayoutOf(const std::string& group);

// The record that gets a number too wide for the catalogue when overflow is
// asked for: the middle one, so that records before it copy fine.
inline uint32_t OverflowRecord(uint32_t count) { return count == 0 ? 0 : (count + 1) / 2; }
// The value put there: one digit more than the catalogue's field holds,
// which the old field (two digits wider) still takes. In units of the
// field's decimals (value / 10^dec).
int64_t OverflowValue(const FieldSpec& catalogue_field);

}  // namespace dbs::demo
