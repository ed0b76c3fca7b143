#include "app/program_settings.h"

#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "platform/paths.h"

namespace dbs::app {

void SetProgramSettings(Settings& s) {
  // The date format is set while the century is off and widened when it is
  // switched on: day.month.four-digit year.
  s.century = false;
  s.date_format = "DD.MM.YY";
  s.century = true;
  s.date_format = "DD.MM.YYYY";
  s.epoch = 2000;
  s.exact = true;
  s.soft_seek = true;
  s.shared_default = true;
}

void ApplyGlobalSettings() {
  SetProgramSettings(GetSettings());
  RDDSETDEFAULT("DBFCDX");
}

bool ApplyDateFormat(std::string_view pattern) {
  if (!IsDatePattern(pattern)) return false;
  std::string upper = platform::ToUpperAscii(pattern);
  Settings& s = GetSettings();
  s.date_format = upper;
  s.century = upper.find("YYYY") != std::string::npos;
  return true;
}

}  // namespace dbs::app
