/*
 * Builds the structure catalogue once from the raw tables of structures_data and looks a structure
 * up by group number, by table file name, or by either. Each lookup scans the catalogue in group
 * order and returns a pointer into the static vector, which lives for the rest of the program, or
 * nullptr. MACHDBF copies the fields of the group in state.flagx into DBFARRAY.
 */
#include "app/structures.h"

#include "app/structures_data.h"
#include "platform/paths.h"

namespace dbs::app {

namespace {

std::vector<TableStructure> BuildStructures() {
  std::vector<TableStructure> out;
  for (const structures_data::RawTable& t : structures_data::kTables) {
    TableStructure s;
    s.group = t.group;
    s.file = t.file;
    s.has_memo = t.has_memo;
    s.fields.reserve(t.count);
    for (size_t i = 0; i < t.count; ++i) {
      const structures_data::RawField& f = t.fields[i];
      // The raw type is a single char and becomes a one-letter string here.
      s.fields.push_back(FieldSpec{f.name, std::string(1, f.type), f.len, f.dec});
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

const std::vector<TableStructure>& TableStructures() {
  // Built on the first call only; every later call returns the same vector.
  static const std::vector<TableStructure> structures = BuildStructures();
  return structures;
}

const TableStructure* StructureOfGroup(std::string_view group) {
  for (const TableStructure& s : TableStructures()) {
    if (SameText(group, s.group)) return &s;
  }
  return nullptr;
}

const TableStructure* StructureOfFile(std::string_view file_name) {
  for (const TableStructure& s : TableStructures()) {
    // Both the full file name and the name without its extension are tried, so "faktura" and
    // "FAKTURA.DBF" find the same table.
    if (platform::EqualsIgnoreCase(file_name, s.file) ||
        platform::EqualsIgnoreCase(file_name, platform::StripExtension(s.file))) {
      return &s;
    }
  }
  return nullptr;
}

const TableStructure* StructureNamed(std::string_view group_or_file) {
  // The group is tried first, so only a text that names no group is taken as a file name.
  if (const TableStructure* s = StructureOfGroup(group_or_file)) return s;
  return StructureOfFile(group_or_file);
}

void MACHDBF(ProgramState& state) {
  const TableStructure* s = StructureOfGroup(state.flagx);
  // DBFARRAY gets its own copy of the field list; a flagx naming no group clears it.
  state.DBFARRAY = s ? s->fields : std::vector<FieldSpec>{};
}

}  // namespace dbs::app
