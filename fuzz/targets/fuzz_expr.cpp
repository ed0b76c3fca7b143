// The key-expression compiler: the input is an expression text. What
// compiles is evaluated on every record of a fixed table (NAME C10, NUM N6.2,
// DAT D, FLAG L, NOTE M) and turned into key bytes and back; a number key
// must decode to the number it was made from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "fuzz/harness.h"

namespace {

using namespace dbs;

void EvaluateOnTable(const Expr& e) {
  WorkArea* wa = CurrentWorkArea();
  fuzz::Check(wa != nullptr, "the fixed table is open");
  for (uint32_t r = 1; r <= 12; ++r) {
    DBGOTO(Value::Number(r));
    Value v = e.Evaluate(*wa);
    KeyShape shape = KeyShapeOf(v);
    std::string key = KeyFromValue(v, shape.length > 0 ? shape.length : kMaxKeyLength, true);
    Value back = ValueFromKey(key, shape.type);
    if (v.IsNumber() && !std::isnan(v.number())) {
      fuzz::Check(DecodeNumberKey(EncodeNumberKey(v.number())) == v.number(), "number keys decode to their number");
      fuzz::Check(back.IsNumber() && back.number() == v.number(), "a number key reads back as its value");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  fuzz::CreateFixedTable(fuzz::PathOf("T.dbf"));
  fuzz::Check(DBUSEAREA(true, "DBFCDX", fuzz::PathOf("T.dbf"), "T", false, true), "open the fixed table");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)NormalizeKeyText(text);
  try {
    if (WorkArea* wa = CurrentWorkArea()) (void)FieldIndex(*wa, text);
    std::string why;
    std::unique_ptr<Expr> e = CompileExpr(text, &why);
    if (!e) {
      fuzz::Check(!why.empty(), "a refused expression names its fault");
      return 0;
    }
    fuzz::Check(e->text() == text, "a compiled expression keeps its text");
    EvaluateOnTable(*e);
  } catch (const fuzz::Terminated&) {
    // An error that allowed no default answer: a clean end.
  }
  return 0;
}
