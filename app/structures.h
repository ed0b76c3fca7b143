// The structure catalogue: the field structure each of the sixteen tables of
// the data directory must have, as structure lists for DBCREATE, and MACHDBF,
// which puts the structure of the selected file group into DBFARRAY.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/program_state.h"
#include "engine/workarea/api.h"

namespace dbs::app {

struct TableStructure {
  std::string group;  // "1" to "16"
  std::string file;   // table file name, e.g. "PRODUKT.DBF"
  std::vector<FieldSpec> fields;
  bool has_memo = false;  // a memo field: creating the table creates a memo file
};

// The sixteen structures in group order ("1" first).
const std::vector<TableStructure>& TableStructures();

// The structure of file group `group` ("1" to "16", trailing blanks ignored);
// nullptr for any other text.
const TableStructure* StructureOfGroup(std::string_view group);

// The structure of the table named `file_name` ("PRODUKT.DBF"; letter case
// ignored, the extension may be left out); nullptr when no table has that name.
const TableStructure* StructureOfFile(std::string_view file_name);

// The structure a user names on a command line: by its group ("3") or its
// table's name ("FAKTURA", "faktura.dbf"); nullptr when neither fits.
const TableStructure* StructureNamed(std::string_view group_or_file);

// Sets state.DBFARRAY to a new list holding the structure of the group in
// state.flagx; for a flagx that names no group the list is empty.
void MACHDBF(ProgramState& state);

}  // namespace dbs::app
