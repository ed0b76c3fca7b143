// Raw rows behind IND_ARRAY (app/program_state.h).
#pragma once

namespace dbs::app::table_list_data {

// One row of four columns; a row whose columns are all nullptr is a separator.
struct RawRow {
  const char* name;
  const char* description;
  const char* memo;
  const char* index;
};

extern const RawRow kRows[81];

}  // namespace dbs::app::table_list_data
