// What the system tells about the program and the machine: the facts the
// error report and the "file in use" prompt show, read through the calls of
// each system (registry and WNetGetUserA on Windows, /proc on Linux).
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace dbs::platform {
namespace {

TEST(MachineTest, TheSystemAnswersEveryFact) {
  MachineFacts f = ProbeMachine();
  EXPECT_FALSE(f.cpu_name.empty());
  EXPECT_NE(f.cpu_name.front(), ' ');
  EXPECT_NE(f.cpu_name.back(), ' ');
  EXPECT_GT(f.memory_bytes, 64u << 20);
  EXPECT_GT(f.os_major, 0);
  EXPECT_GT(f.memory_in_use, 0u);
  EXPECT_GE(f.memory_peak, f.memory_in_use);
  std::optional<int> free = FreeMemoryPercent();
  ASSERT_TRUE(free.has_value());
  EXPECT_GE(*free, 0);
  EXPECT_LE(*free, 100);
}

TEST(MachineTest, ProgramPathUserNameAndLocalTime) {
  std::string base = ToLowerAscii(BaseName(ProgramPath()));
  EXPECT_EQ(base.rfind("platform_tests", 0), 0u) << ProgramPath();
  EXPECT_FALSE(ProgramDirectory().empty());
  EXPECT_FALSE(UserName().empty());
  // 1 March 2024, 11:00 UTC is 1 March from UTC-11 to UTC+12.
  std::tm tm = LocalTime(1709290800);
  EXPECT_EQ(tm.tm_year + 1900, 2024);
  EXPECT_EQ(tm.tm_mon + 1, 3);
  EXPECT_EQ(tm.tm_mday, 1);
}

}  // namespace
}  // namespace dbs::platform
