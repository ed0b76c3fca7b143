/*
 * Brings the engine to a known state before and after each engine test: work areas closed,
 * network-error flag cleared, default settings.
 */
#include "tests/support/engine_fixture.h"

#include "engine/core/settings.h"
#include "engine/workarea/api.h"

namespace dbs::test {

void ResetEngineState() {
  DBCLOSEALL();
  NETERR(false);
  ResetSettings();
}

void EngineTest::SetUp() { ResetEngineState(); }

void EngineTest::TearDown() {
  try {
    ResetEngineState();
  } catch (const ProgramTerminated&) {
    ADD_FAILURE() << "closing the work areas ended the program";
  }
}

}  // namespace dbs::test
