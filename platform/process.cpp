#include "platform/process.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace dbs::platform {

std::string ProgramPath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string ProgramDirectory() { return DirName(ProgramPath()); }

std::string UserName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const char* l = ::getlogin(); l && *l) return l;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  return "";
}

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
