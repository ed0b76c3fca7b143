// Fixture for tests of the error reporter: the real handler installed with
// its logs in a temporary directory and fixed facts about the machine, the
// scripted toolkit, a virtual clock, and a guard that turns the end of the
// program into an exception.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/date.h"
#include "engine/core/settings.h"
#include "engine/workarea/api.h"
#include "errors/error_sys.h"
#include "platform/fault_env.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminate_guard.h"
#include "tests/ui/ui_test_util.h"

namespace dbs::test {

inline SystemFacts FixedFacts() {
  SystemFacts f;
  f.program_path = "/opt/dbservice/dbservice";
  f.program_size = 1234567;
  f.program_bits = 64;
  f.cpu_name = "Test CPU";
  f.cpu_mhz = 2600;
  f.memory_bytes = 8ull << 30;
  f.compiler_version = "GCC 12.2.0, C++ 202002";
  f.os_major = 6;
  f.os_minor = 1;
  f.os_build = "0-18-amd64";
  f.os_extra = "Linux #1 SMP";
  f.today = JulianFromYmd(2024, 3, 5);
  f.hour = 14;
  f.minute = 7;
  f.second = 9;
  f.memory_in_use = 5242880;
  f.memory_peak = 7340032;
  return f;
}

class ErrorSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineState();
    GetSettings().date_format = "DD.MM.YYYY";
    GetSettings().century = true;
    ErrorSysOptions o;
    o.log_directory = logs_.path();
    o.probe = FixedFacts;
    o.support_line = "Fax: 01234 / 56789   E-Mail: support@example.org";
    SetErrorSysOptions(o);
    prev_handler_ = SetErrorHandler(nullptr);
    ERRORSYS();
  }
  void TearDown() override {
    SetErrorHandler(prev_handler_);
    SetErrorSysOptions({});
    try {
      ResetEngineState();
    } catch (const ProgramTerminated&) {
      ADD_FAILURE() << "closing the work areas ended the program";
    }
  }

  // Runs `fn` and returns the exit code the program ended with, or -1 when
  // it did not end.
  template <class Fn>
  int ExitCodeOf(Fn fn) {
    try {
      fn();
    } catch (const ProgramTerminated& t) {
      return t.code;
    }
    return -1;
  }

  std::string Log(int n) const { return logs_.File("FEHLER_" + std::to_string(n) + ".log"); }

  TempDir logs_;
  TempDir data_;
  platform::FaultEnv env_{platform::SystemEnv()};
  platform::ScopedDefaultEnv use_env_{&env_};
  ui::ScriptedToolkit tk_;
  ui::ScopedToolkit use_tk_{&tk_};
  TerminateGuard terminate_;
  ErrorHandler* prev_handler_ = nullptr;
};

}  // namespace dbs::test
