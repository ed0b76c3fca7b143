// A record source over a work area: its fields in field order, its records
// in its controlling order, cells as value text. A browse finds its work
// area by number each time, so that a closed area reads as empty.
#pragma once

#include "ui/toolkit.h"

namespace dbs {
class WorkArea;
}

namespace dbs::ui {

RecordSource WorkAreaSource(int area);

// The open work area numbered `n`; nullptr when none is.
WorkArea* WorkAreaNumbered(int n);

}  // namespace dbs::ui
