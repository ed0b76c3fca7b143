// NEUINDEX1: the procedure behind the three processing buttons. Guided by
// the program state it rebuilds the tags of one group or of all thirteen,
// or runs the structure step for one group, puts the work table in place
// and rebuilds that group's tags; it asks first and ends with a summary.
#pragma once

#include "app/program_state.h"
#include "ui/toolkit.h"

namespace dbs::app {

// Reads flagx, nKomplett, lStrukt and lKONVERT; writes cDATEI and NPROZENT.
// `dialog` and `meter` go to the tag builders (either may be null). Returns
// true when the job was done completely; false when the user declined, the
// structure step or the replacement failed, or a group did not get its tags.
// A structure job that failed leaves lStrukt false.
bool NEUINDEX1(ProgramState& state, ui::Dialog* dialog, ui::Meter* meter);

// The table name of a file group ("PRODUKT.DBF" for "1"); "" for no group.
std::string TableOfGroup(std::string_view group);

}  // namespace dbs::app
