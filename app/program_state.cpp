/*
 * Builds the table list from table_list_data, turning entries without a name into separator rows
 * of equals signs. It maps list rows to file groups through a fixed table of row ranges.
 * OnTableListRowChange derives nPOSIT, lINDEX and flagx from the chosen row, and DataPath places
 * names below c_pfad.
 */
#include "app/program_state.h"

#include "app/table_list_data.h"
#include "platform/paths.h"

namespace dbs::app {

namespace {

// Only spaces are trimmed; tabs and other whitespace count as text.
std::string_view TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Each group owns its header row and the tag rows below it up to the next
// separator.
struct RowRange {
  int first;
  int last;
  const char* group;
};

// The ranges are inclusive and 1-based. Row 9 gives "2", while rows 1 to 3, row 7 and row 81 lie
// in no range and give " ".
constexpr RowRange kRowGroups[] = {
    {4, 6, "1"},    {8, 15, "2"},   {17, 23, "3"},  {25, 31, "4"},  {33, 34, "5"},  {36, 38, "6"},
    {40, 49, "7"},  {51, 54, "8"},  {56, 58, "9"},  {60, 64, "10"}, {66, 68, "11"}, {70, 71, "12"},
    {73, 74, "13"}, {76, 76, "14"}, {78, 78, "15"}, {80, 80, "16"},
};

std::vector<TableListRow> BuildRows() {
  std::vector<TableListRow> rows;
  rows.reserve(kTableListRows);
  for (const table_list_data::RawRow& r : table_list_data::kRows) {
    if (r.name == nullptr) {
      // Separator cells have the widths 25, 100, 8 and 8, so their column 4 never reads "INDEX".
      rows.push_back({std::string(25, '='), std::string(100, '='), std::string(8, '='), std::string(8, '=')});
    } else {
      rows.push_back({r.name, r.description, r.memo, r.index});
    }
  }
  return rows;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) { return TrimRight(a) == TrimRight(b); }

const std::vector<TableListRow>& TableListRows() {
  // The list is built once, on the first call, and shared by every ProgramState after that.
  static const std::vector<TableListRow> rows = BuildRows();
  return rows;
}

bool IsSeparatorRow(int row) {
  return row >= 1 && row <= kTableListRows && table_list_data::kRows[row - 1].name == nullptr;
}

std::string GroupOfRow(int row) {
  for (const RowRange& r : kRowGroups) {
    if (row >= r.first && row <= r.last) return r.group;
  }
  return " ";
}

std::string DataPath(const ProgramState& state, std::string_view name) {
  return platform::JoinPath(platform::NormalizeSeparators(state.c_pfad), platform::NormalizeSeparators(name));
}

std::string ShownDataPath(const ProgramState& state, std::string_view name) {
  return platform::DisplayPath(DataPath(state, name));
}

ProgramState NewProgramState(std::string data_dir) {
  ProgramState state;
  state.c_pfad = std::move(data_dir);
  return state;
}

std::string DataDirectoryOf(std::string_view program_file) {
  // Either separator counts. "C:\\DBS\\SERVICE.EXE" gives "C:\\DBS", and a bare file name gives
  // "".
  size_t p = program_file.find_last_of("\\/");
  if (p == std::string_view::npos) return "";
  return std::string(program_file.substr(0, p));
}

void OnTableListRowChange(ProgramState& state, int row) {
  state.flagx = " ";
  state.lINDEX = false;
  state.nPOSIT = row;
  // Rows outside IND_ARRAY, such as 0 while nothing is selected, leave lINDEX false, but nPOSIT
  // still takes the row.
  if (row >= 1 && row <= static_cast<int>(state.IND_ARRAY.size())) {
    state.lINDEX = SameText(state.IND_ARRAY[row - 1][3], "INDEX");
  }
  state.flagx = GroupOfRow(row);
}

}  // namespace dbs::app
