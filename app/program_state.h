// The program state of the maintenance application: the program-wide
// variables that the button actions and the maintenance procedures read and
// write, with their start values; the table list shown in the main dialog
// (IND_ARRAY), and what a change of its current row does to the state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/workarea/api.h"

namespace dbs::app {

// One row of the table list: name, description, memo mark, index mark.
using TableListRow = std::array<std::string, 4>;
// One row of the tag report: order, bag, tag, key text, unique, FOR text,
// direction.
using TagReportRow = std::array<std::string, 7>;

inline constexpr int kTableListRows = 81;

// Comparison of texts as the program makes it: whole strings, trailing blanks
// ignored (so "1" never matches "10", and "INDEX " matches "INDEX").
bool SameText(std::string_view a, std::string_view b);

// The 81 rows of the table list, separators included.
const std::vector<TableListRow>& TableListRows();

// True for the rows made of equals signs between the groups.
bool IsSeparatorRow(int row);

// The file group ("1" to "16") that owns row `row` (1-based) of the table
// list, or " " for rows 1 to 3, the separators and numbers outside the list.
std::string GroupOfRow(int row);

struct ProgramState {
  std::string c_pfad;       // data directory, without trailing backslash
  std::string flagx = "1";  // selected file group, or " "
  int nPOSIT = 0;           // current row of the table list (from 1)
  int nKomplett = 1;        // 1 " Einzeln", 2 " Komplett"
  bool lStrukt = false;
  bool lKONVERT = false;
  bool lINDEX = false;
  std::string cDATEI;
  int C_VERSUCHE = 3;
  int C_ZEIT = 5;
  int NPROZENT = 0;  // main meter, 0 to 100
  std::vector<TableListRow> IND_ARRAY = TableListRows();
  std::vector<FieldSpec> FELD_ARRAY = {FieldSpec{" ", " ", 0, 0}};
  std::vector<FieldSpec> DBFARRAY;
  std::vector<TagReportRow> TERMARRAY;
  bool DATOK = true;

  // The record copy of the structure step.
  std::vector<std::string> DATEN;  // field names of the work table, in field order
  int FX = 1;                      // field counter of the copy
  int FY = 0;                      // number of fields of the work table
  std::string zzz;                 // name of the field being copied
  uint32_t XXX = 0;                // records of the source, deleted ones included
  uint32_t SATZNR = 0;             // record being copied (from 1)
  ErrorHandler* BOLDERR = nullptr; // the error handler in force before the copy
};

// A file in the data directory: `name` (backslashes allowed, "KONVERT\\X.DBF")
// below c_pfad, as a path for file operations, and as the user is shown it.
std::string DataPath(const ProgramState& state, std::string_view name);
std::string ShownDataPath(const ProgramState& state, std::string_view name);

// A fresh state with its start values and `data_dir` as c_pfad.
ProgramState NewProgramState(std::string data_dir);

// The data directory of a program file: its path cut before the last
// backslash (or slash).
std::string DataDirectoryOf(std::string_view program_file);

// The table list's change callback, without the screen: the current row has
// become `row`. Sets nPOSIT, lINDEX (column 4 reads "INDEX") and flagx (the
// row's group, " " for rows of no group).
void OnTableListRowChange(ProgramState& state, int row);

}  // namespace dbs::app
