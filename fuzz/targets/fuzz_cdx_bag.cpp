// The CDX bag loader (file header, tag headers, their texts, the tag
// directory) and every tree walk over the loaded tags.
//
// Input: the CDX file of a fixed table (NAME C10, NUM N6.2, DAT D, FLAG L,
// NOTE M; twelve records). The target adds it to the table's order list,
// walks every tag from top to bottom and back, seeks keys of every type and
// runs the structural check with the keys of the records. Read-only: the
// loader and the walks must cope with whatever the file holds. A damaged
// page that ends the program (the engine's unrecoverable index error) is a
// clean outcome here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cdx/cdx_area.h"
#include "engine/cdx/cdx_verify.h"
#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "fuzz/harness.h"

namespace {

using namespace dbs;

constexpr int kMaxSteps = 1 << 20;  // far beyond any key count a small file can hold

void WalkOrder() {
  int steps = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    (void)FIELDGET(1);
    fuzz::Check(++steps <= kMaxSteps, "walk through a tag does not end");
  }
  steps = 0;
  for (DBGOBOTTOM(); !DBBOF(); DBSKIP(-1)) {
    (void)FIELDGET(2);
    fuzz::Check(++steps <= kMaxSteps, "backward walk through a tag does not end");
  }
  const Value keys[] = {Value::Char("Abel"), Value::Char("ZZZ"), Value::Char(""), Value::Number(3.5),
                        Value::Number(-100), Value::Date(JulianFromDtos("20240301")), Value::Date(0),
                        Value::Logical(true)};
  for (const Value& k : keys) {
    DBSEEK(k, true, false);
    DBSEEK(k, false, true);
    if (!DBEOF()) DBSKIP(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  fuzz::CreateFixedTable(fuzz::PathOf("T.dbf"));
  // The bag is added by hand, as the order list operation does.
  GetSettings().auto_open = false;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile("I.cdx", data, size);
  try {
    if (DBUSEAREA(true, "DBFCDX", fuzz::PathOf("T.dbf"), "T", false, true) && ORDLISTADD(fuzz::PathOf("I.cdx"))) {
      Value count = ORDERINFO(OrderItem::kOrderCount, OrderRef::Controlling());
      int n = count.IsNumber() ? static_cast<int>(count.number()) : 0;
      for (int i = 1; i <= n; ++i) {
        (void)ORDKEY(OrderRef::Number(i));
        (void)ORDFOR(OrderRef::Number(i));
        DBSETORDER(i);
        WalkOrder();
      }
      auto* area = dynamic_cast<CdxArea*>(CurrentWorkArea());
      fuzz::Check(area != nullptr, "a DBFCDX area");
      cdx::RecordKeys records = area->RecordKeySource();
      for (const CdxArea::OpenBag& ob : area->bags()) {
        for (const cdx::Finding& f : cdx::VerifyBag(*ob.bag, &records)) (void)cdx::FormatFinding(f);
      }
    }
  } catch (const fuzz::Terminated&) {
    // The engine ended the program on this input: a clean failure.
  }
  fuzz::CloseAll();
  return 0;
}
