// Facts about the running program on Linux.
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace dbs::platform {

std::string ProgramPath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string UserName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const char* l = ::getlogin(); l && *l) return l;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
  return "";
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseBinaryStandardStreams() {}  // Linux makes no difference

bool StartTextViewer(const std::string& path) {
  // A short-lived helper process starts the viewer and exits at once, so the
  // viewer is never this program's child and needs no reaping.
  pid_t helper = ::fork();
  if (helper < 0) return false;
  if (helper == 0) {
    std::vector<char*> argv = {const_cast<char*>("xdg-open"), const_cast<char*>(path.c_str()), nullptr};
    pid_t viewer = 0;
    int rc = ::posix_spawnp(&viewer, "xdg-open", nullptr, nullptr, argv.data(), environ);
    ::_exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (::waitpid(helper, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace dbs::platform
