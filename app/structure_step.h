// The structure step: builds the work table of the selected file group from
// the structure catalogue and copies every record of the source into it,
// field by field, matching fields by name. The source is the table itself
// (adjustment) or its old-layout copy with DBT memos in the subfolder KONVERT
// (conversion). The driver then puts the work table in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "engine/core/error.h"
#include "ui/toolkit.h"

namespace dbs::app {

// The 21 files a conversion needs in c_pfad\KONVERT, in the order tested.
const std::vector<std::string>& ConversionSources();

// The step for state.flagx; reads lKONVERT, reports through lStrukt (set
// false on every failure, left as it was on success). `dialog` is not used.
void STRUKTUR(ProgramState& state, ui::Dialog* dialog = nullptr);

// Open source (work area 1) and work table (work area 2), run the copy in the
// progress box, close all tables: adjustment (the table in c_pfad, FPT
// memos) and conversion (KONVERT, DBT memos).
void STRU_NEU1A(ProgramState& state);
void STRU_NEU1B(ProgramState& state);

// The copy loop, run by the progress box: adjustment and conversion.
void STRU_NEU2(ProgramState& state, ui::ProgressBox& box, uint32_t count, ui::Meter& meter, ui::TextLine& text,
               bool& end);
void STRU_NEU2A(ProgramState& state, ui::ProgressBox& box, uint32_t count, ui::Meter& meter, ui::TextLine& text,
                bool& end);

// The copy's error callback for one runtime error: shows "Kopier-Fehler im
// Datensatz : n" (when `show`), sets lStrukt false and *leave, so that the
// loop ends after the failing step. A refused open or append lock is no copy
// error: it goes to the handler that was in force before the copy
// (BOLDERR), which sets the network-error flag for the access layer.
ErrorAnswer SEEKERRHANDL1(ProgramState& state, const ErrorRecord& e, bool show, bool* leave);

}  // namespace dbs::app
