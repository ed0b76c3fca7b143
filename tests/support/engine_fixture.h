// Base fixture for engine tests: a temporary directory, a scripted error
// handler, a termination guard, default settings and no open work areas
// before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/error_script.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminate_guard.h"

namespace dbs::test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file name inside the temporary directory.
  std::string Path(std::string_view name) const { return dir_.File(name); }

  TempDir dir_;
  TerminateGuard terminate_;
  ScriptedErrorHandler errors_;
};

// Resets the engine's process-wide state: closes every work area, clears the
// network-error flag and restores the default settings.
void ResetEngineState();

}  // namespace dbs::test
