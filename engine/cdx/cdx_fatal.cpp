/*
 * Reports an unrecoverable index failure through a replaceable hook, or as one stderr line when no
 * hook is set, then ends the program with exit code 1 once the hook returns.
 */
#include "engine/cdx/cdx_fatal.h"

#include <cstdio>

#include "platform/process.h"

namespace dbs::cdx {

namespace {
UnrecoverableHook& Hook() {
  static UnrecoverableHook hook;
  return hook;
}
}  // namespace

UnrecoverableHook SetUnrecoverableHook(UnrecoverableHook hook) {
  UnrecoverableHook prev = std::move(Hook());
  Hook() = std::move(hook);
  return prev;
}

void Unrecoverable(uint32_t number, const std::string& text, const std::string& file) {
  UnrecoverableError e;
  e.number = number;
  e.title = "Unrecoverable error " + std::to_string(number) + ": ";
  e.text = text;
  e.file = file;
  // An empty hook, such as one installed by passing an empty function, tests false and selects the
  // stderr line.
  if (Hook()) {
    Hook()(e);
  } else if (file.empty()) {
    std::fprintf(stderr, "%s%s\n", e.title.c_str(), text.c_str());
  } else {
    std::fprintf(stderr, "%s%s (%s)\n", e.title.c_str(), text.c_str(), file.c_str());
  }
  platform::TerminateProgram(1);
}

}  // namespace dbs::cdx
