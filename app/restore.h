// Restoring a table from its newest kept generation (app/kept_generation.h).
//
// The generation's DBF (and FPT, where the table has memo fields) are copied
// into the work table's names and put in place by the same crash-safe
// replacement as the work table of a structure adjustment (app/replace.h);
// the generation's CDX is then copied into place under the index-build
// marker, so that a copy cut off by a killed process is removed by the next
// recovery. A generation without a CDX gets its tags built anew. The kept
// generation stays as it is: restoring can be repeated.
#pragma once

#include "app/program_state.h"

namespace dbs::app {

// Restores the table of state.flagx, after the usual question whether
// nobody else works in the data directory. Every box goes through the
// toolkit. False when nothing was restored (no generation, an incomplete
// one, the user said No or cancelled, a copy or the replacement failed) or
// the index could not be put back; the user has been told.
bool RestoreKeptGeneration(ProgramState& state);

}  // namespace dbs::app
