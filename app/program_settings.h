// The settings the program runs with. The desktop program fixes them at its
// start, and dbtool applies the same ones before any of its commands, so
// that keys built with DTOC, two-digit years and "=" come out the same in
// both: an index one of them builds is the index the other one checks.
#pragma once

#include <string_view>

#include "engine/core/settings.h"

namespace dbs::app {

// Changes `s` to the program's settings: dates as day.month.four-digit year
// ("DD.MM.YYYY", century on), epoch 2000, exact comparison, soft seek,
// shared opens. Everything else keeps its value.
void SetProgramSettings(Settings& s);

// The start-up's global settings: SetProgramSettings on the engine's
// settings and DBF/FPT/CDX ("DBFCDX") as the default table driver.
void ApplyGlobalSettings();

// Dates in another application's format instead of the program's: `pattern`
// is a date pattern (IsDatePattern), letter case ignored; the century
// follows the number of year digits. Returns false, changing nothing, for
// anything else.
bool ApplyDateFormat(std::string_view pattern);

}  // namespace dbs::app
