// What every Env shares: the process-wide default and the exact-length helpers.
#include "platform/env.h"

namespace dbs::platform {

namespace {
// Null until SetDefault installs an Env; Default then falls back to SystemEnv.
Env* g_default = nullptr;
}

Env* Env::Default() { return g_default ? g_default : SystemEnv(); }

Env* Env::SetDefault(Env* env) {
  // Returns the effective previous Env, never null.
  Env* prev = Default();
  g_default = env;
  return prev;
}

Status File::ReadExact(uint64_t offset, void* buf, size_t n) {
  size_t got = 0;
  Status s = Read(offset, buf, n, &got);
  if (!s.ok()) return s;
  // Read comes back short only at end of file, so a short count becomes kHandleEof.
  if (got != n) return Status::Error(oserr::kHandleEof, "short read of " + Path());
  return Status::Ok();
}

Status File::WriteAll(uint64_t offset, const void* buf, size_t n) {
  size_t put = 0;
  return Write(offset, buf, n, &put);
}

}  // namespace dbs::platform
