// Raw tables behind the tag catalogue (app/tags.h).
#pragma once

#include <cstddef>
#include <iterator>

namespace dbs::app::tags_data {

struct RawTag {
  const char* name;
  const char* key_text;
  const char* key_eval;  // nullptr: the key text is evaluated
  bool unique;
  bool descending;
  int meter;
  const char* caption;
};

struct RawGroup {
  const char* group;
  const char* table;
  const char* builder;
  const char* cdx_file;
  bool memo_check;
  const char* missing_memo_text;  // nullptr without memo check
  const RawTag* tags;
  std::size_t count;
};

extern const RawGroup kGroups[13];

}  // namespace dbs::app::tags_data
