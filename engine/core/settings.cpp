/*
 * Keeps one function-local Settings instance and restores its defaults on request.
 */
#include "engine/core/settings.h"

namespace dbs {

Settings& GetSettings() {
  static Settings s;
  return s;
}

void ResetSettings() { GetSettings() = Settings{}; }

}  // namespace dbs
