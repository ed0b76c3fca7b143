// main() of every test executable: either a copy of the program running
// isolated work (platform/isolated.h), a child process a test started (see
// child_process.h), or the tests.
#include <gtest/gtest.h>

#include "platform/isolated.h"
#include "platform/process.h"
#include "tests/support/child_process.h"

int main(int argc, char** argv) {
  dbs::platform::RunIsolatedWorkIfAsked(dbs::platform::CommandLineArguments(argc, argv));
  int code = 0;
  if (dbs::test::RunChildFromCommandLine(argc, argv, &code)) return code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
