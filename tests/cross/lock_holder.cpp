// A second program for the tests across Linux and Windows, built for both:
//
//   lock_holder TABLE RECNO READY RELEASE
//
// opens TABLE shared through "DBFCDX", locks record RECNO, creates the file
// READY, waits until the file RELEASE exists, then lets go and ends with 0.
// Run under wine it holds its lock the way a Windows client of a Samba
// server does; run on Linux the way dbtool does.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/workarea/api.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: lock_holder TABLE RECNO READY RELEASE\n");
    return 2;
  }
  const std::string table = argv[1], ready = argv[3], release = argv[4];
  if (!dbs::DBUSEAREA(true, "DBFCDX", table, "", true)) {
    std::fprintf(stderr, "lock_holder: cannot open %s\n", table.c_str());
    return 3;
  }
  dbs::DBGOTO(dbs::Value::Number(std::stod(argv[2])));
  if (!dbs::RLOCK()) {
    std::fprintf(stderr, "lock_holder: record %s is locked\n", argv[2]);
    return 4;
  }
  dbs::platform::Env* env = dbs::platform::Env::Default();
  std::unique_ptr<dbs::platform::File> f;
  if (!env->Create(ready, dbs::platform::Share::kShared, &f).ok()) return 5;
  f.reset();
  // The test tells when to let go by creating a file; this program is the
  // only one here that waits by the clock.
  while (!env->Exists(release)) env->SleepMillis(20);
  dbs::DBCLOSEALL();
  return 0;
}
