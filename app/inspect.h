// The inspection tools of the main dialog: the help list ("Infos"), the
// field list of the selected table ("Feld\r\nInfos"), and a browse of the
// table of a tag row in that tag's order ("Index\r\nTest"). They change no
// file.
#pragma once

#include <string>
#include <vector>

#include "app/program_state.h"
#include "ui/toolkit.h"

namespace dbs::app {

// Shows `list` one entry per line in a resizable dialog; returns the number
// (from 1) of the entry selected when it closed. An empty list shows the
// stop box "Incorrect parameter passed to function MsgList" and returns 0.
int MSGLIST(const std::vector<std::string>& list, const std::string& caption = "Array list", double top = 9,
            double left = 9, double bottom = 22, double right = 68.5, const std::string& button = "&OK");

// The help list, captioned "Hilfe zum SERVICE-Programm".
void TOOL_INFO();

// The field list of the main dialog: its browse and the rows it shows.
struct FieldListView {
  ui::ArrayBrowse* browse = nullptr;
  ui::Rows rows;
};

// The rows shown for FELD_ARRAY: name, type, length and decimals, the
// numbers right-aligned (3 and 1 places) and prefixed with blanks until
// they are at least 20 pixels wide in the dialog font.
ui::Rows FieldListRows(const std::vector<FieldSpec>& fields);

// Fills FELD_ARRAY with the structure of the table of flagx (through
// cDATEI) and refreshes the field list, when given.
void ZEIGEFELD(ProgramState& state, FieldListView* view);

// The table and order of a tag row of the table list (row 5 -> PRODUKT.DBF,
// order 1, ...); false for any other row.
bool TagRowTarget(int row, std::string* table, int* order);

// Opens the table of the current tag row shared in the current work area
// and makes the row's tag the controlling order. True when a table is open
// for BROWSE3; false after the alert "Sie haben keinen INDEX gewählt !" (no
// tag row chosen) or when the table could not be opened.
bool MIT_INDEX(ProgramState& state);

// Browses the current work area in its controlling order.
void BROWSE3(ProgramState& state);

}  // namespace dbs::app
