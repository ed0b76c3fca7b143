// Where a meter's bar stands: a position out of a total in thousandths,
// clamped to the bar; 0 for a total of 0 or a position that is no number.
// Every toolkit's meter and progress box draws from this.
#pragma once

#include <algorithm>
#include <cmath>

namespace dbs::ui {

inline int MeterPermille(double position, double total) {
  if (!(total > 0) || !std::isfinite(position)) return 0;
  return static_cast<int>(std::lround(std::clamp(position / total, 0.0, 1.0) * 1000));
}

}  // namespace dbs::ui
