// Reads every field of every record of a table once through the engine,
// shared and read-only, the way an export reads it: the reference the
// export benchmark measures against.
//
//   table_read TABLE     prints {"records":N,"seconds":S,"records_per_second":R}
#include <chrono>
#include <cstdio>

#include "engine/core/settings.h"
#include "engine/workarea/api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: table_read TABLE\n");
    return 2;
  }
  dbs::RDDSETDEFAULT("DBFCDX");
  dbs::GetSettings().auto_open = false;
  auto t0 = std::chrono::steady_clock::now();
  if (!dbs::DBUSEAREA(true, "DBFCDX", argv[1], "", true, true)) {
    std::fprintf(stderr, "table_read: cannot open %s\n", argv[1]);
    return 1;
  }
  dbs::WorkArea* wa = dbs::CurrentWorkArea();
  uint32_t n = dbs::RECCOUNT();
  uint64_t bytes = 0;
  for (uint32_t r = 1; r <= n; ++r) {
    wa->GoTo(r);
    bool deleted = false;
    wa->Deleted(&deleted);
    for (int f = 1; f <= wa->FieldCount(); ++f) {
      dbs::Value v;
      wa->GetValue(f, &v);
      if (v.type() == dbs::Value::Type::kChar) bytes += v.str().size();
    }
  }
  dbs::DBCLOSEALL();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("{\"records\":%u,\"seconds\":%.3f,\"records_per_second\":%.0f,\"text_bytes\":%llu}\n", n, s,
              s > 0 ? n / s : 0.0, static_cast<unsigned long long>(bytes));
  return 0;
}
