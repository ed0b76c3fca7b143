/*
 * Turns a numbered work area into a RecordSource of closures. Each closure finds the area again by
 * number on every call, so once the area is closed they return empty cells, zero moves or zero
 * rows. The headers are read once, when the source is made.
 */
#include "ui/work_area_source.h"

#include "engine/workarea/api.h"
#include "engine/workarea/workarea.h"
#include "ui/value_text.h"

namespace dbs::ui {

WorkArea* WorkAreaNumbered(int n) {
  for (WorkArea* wa : OpenWorkAreas())
    if (wa->area_number() == n) return wa;
  return nullptr;
}

RecordSource WorkAreaSource(int area) {
  RecordSource s;
  if (WorkArea* wa = WorkAreaNumbered(area))
    for (const FieldDef& f : wa->Fields()) s.headers.push_back(f.name);
  s.line = [area] {
    std::vector<std::string> cells;
    WorkArea* wa = WorkAreaNumbered(area);
    if (!wa) return cells;
    for (int i = 1; i <= wa->FieldCount(); ++i) {
      Value v;
      wa->GetValue(i, &v);
      cells.push_back(ValueText(v));
    }
    return cells;
  };
  s.go_top = [area] {
    if (WorkArea* wa = WorkAreaNumbered(area)) wa->GoTop();
  };
  s.go_bottom = [area] {
    if (WorkArea* wa = WorkAreaNumbered(area)) wa->GoBottom();
  };
  // Moves one record per step and counts each move. From record 2 of 3, skip(5) reaches record 3
  // (moved 1), the next step hits end of file and steps back, and 1 is returned.
  s.skip = [area](int64_t n) -> int64_t {
    WorkArea* wa = WorkAreaNumbered(area);
    if (!wa) return 0;
    int64_t moved = 0;
    const int64_t step = n < 0 ? -1 : 1;
    while (moved != n) {
      if (!wa->Skip(step)) break;
      if (step > 0 && wa->Eof()) {
        wa->Skip(-1);  // back from the phantom record to the last one
        break;
      }
      if (step < 0 && wa->Bof()) break;
      moved += step;
    }
    return moved;
  };
  // A controlling order's key count is used when it yields a number; otherwise the record count,
  // which stays 0 when RecordCount fails.
  s.row_count = [area]() -> int64_t {
    WorkArea* wa = WorkAreaNumbered(area);
    if (!wa) return 0;
    if (wa->ControllingOrder() > 0) {
      Value v;
      if (wa->OrderInfo(OrderItem::kKeyCount, OrderRef::Controlling(), &v) && v.IsNumber())
        return static_cast<int64_t>(v.number());
    }
    uint32_t n = 0;
    wa->RecordCount(&n);
    return n;
  };
  return s;
}

}  // namespace dbs::ui
