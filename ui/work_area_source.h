// A record source over a work area: its fields in field order, its records
// in its controlling order, cells as value text.
#pragma once

#include "ui/toolkit.h"

namespace dbs::ui {

RecordSource WorkAreaSource(int area);

}  // namespace dbs::ui
