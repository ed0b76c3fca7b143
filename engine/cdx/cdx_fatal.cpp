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

void Unrecoverable(uint32_t number, const std::string& text) {
  std::string title = "Unrecoverable error " + std::to_string(number) + ": ";
  if (Hook()) {
    Hook()(number, title, text);
  } else {
    std::fprintf(stderr, "%s%s\n", title.c_str(), text.c_str());
  }
  platform::TerminateProgram(1);
}

}  // namespace dbs::cdx
