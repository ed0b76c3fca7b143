// The thirteen tag builders NEU_IND1 to NEU_IND13: each rebuilds the
// structural CDX file of its table from the tag catalogue, moves the main
// meter and shows the tag report; in mode " Komplett" each calls the next.
#pragma once

#include "app/program_state.h"
#include "ui/toolkit.h"

namespace dbs::app {

// The builder of group `group` (1 to 13). `dialog` and `meter` are the main
// dialog (whose caption follows the tag being built) and the main meter
// (refreshed after NPROZENT changed); either may be null where there is no
// screen. Returns true when this group, and in mode " Komplett" every later
// group, got all its tags; false when a memo file was missing, the table
// could not be opened, or a tag could not be created.
bool NEU_IND(ProgramState& state, int group, ui::Dialog* dialog, ui::Meter* meter);

bool NEU_IND1(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND2(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND3(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND4(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND5(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND6(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND7(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND8(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND9(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND10(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND11(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND12(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);
bool NEU_IND13(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);

// Fills TERMARRAY with one row per order 1..count of the current work area:
// order number, bag name, tag name, key text, "UNIQUE" or " ", FOR text,
// "AB" or "AUF".
void FillTagReport(ProgramState& state, int count);

// Shows the tag report of TERMARRAY and returns when the user closed it.
void ZEIGE_CDX(ProgramState& state);

// The report's column headers and widths in pixels.
inline constexpr const char* kReportHeaders[7] = {"Order", "Prim.-Index", "Sec.-Index", "Ausdruck",
                                                  "Gleich", "Bedingung", "Auf / Ab"};
inline constexpr int kReportWidths[7] = {40, 70, 70, 300, 52, 190, 60};

}  // namespace dbs::app
