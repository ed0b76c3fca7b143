// The registered table drivers, in their fixed registration order.
#include "engine/cdx/cdx_area.h"
#include "engine/dbf/blob_area.h"
#include "engine/memo/ntx_area.h"
#include "engine/workarea/driver.h"

namespace dbs {
namespace {

// Pairs a name and parent with a factory that builds a new Area, given this Driver, on each call.
template <class Area>
Driver Make(const char* name, const char* parent) {
  return Driver(name, parent, [](const Driver& d) -> std::unique_ptr<WorkArea> { return std::make_unique<Area>(d); });
}

// Built once, on first use. FindDriver hands out pointers into this vector, which is never changed
// afterwards.
const std::vector<Driver>& Drivers() {
  static const std::vector<Driver> drivers = {
      Make<DbfArea>("DBF", ""),
      Make<FptArea>("DBFFPT", "DBF"),
      Make<NtxArea>("DBFNTX", "DBFFPT"),
      Make<CdxArea>("DBFCDX", "DBFFPT"),
      Make<BlobArea>("DBFBLOB", "DBF"),
  };
  return drivers;
}

}  // namespace

// A linear search by exact name; nullptr when no driver matches.
const Driver* FindDriver(const std::string& name) {
  for (const Driver& d : Drivers())
    if (d.name() == name) return &d;
  return nullptr;
}

// The names come back in registration order.
std::vector<std::string> DriverNames() {
  std::vector<std::string> names;
  for (const Driver& d : Drivers()) names.push_back(d.name());
  return names;
}

}  // namespace dbs
