// Raw field tables behind the structure catalogue (app/structures.h).
#pragma once

#include <cstddef>
#include <iterator>

namespace dbs::app::structures_data {

struct RawField {
  const char* name;
  char type;
  int len;
  int dec;
};

struct RawTable {
  const char* group;
  const char* file;
  const RawField* fields;
  std::size_t count;
  bool has_memo;
};

extern const RawTable kTables[16];

}  // namespace dbs::app::structures_data
