#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"

namespace dbs::platform {

std::string ProgramDirectory() { return DirName(ProgramPath()); }

namespace {
TerminateHook& Hook() {
  static TerminateHook hook;
  return hook;
}
}  // namespace

TerminateHook SetTerminateHook(TerminateHook hook) {
  TerminateHook prev = std::move(Hook());
  Hook() = std::move(hook);
  return prev;
}

void TerminateProgram(int code) {
  if (Hook()) Hook()(code);  // a test hook normally throws and never returns
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace dbs::platform
