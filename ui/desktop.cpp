#include "ui/desktop.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace dbs::ui {

bool LaunchTextViewer(const std::string& path) {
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

std::optional<int> FreeMemoryPercent() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::string line;
  long long total = -1, avail = -1;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    long long kb = 0;
    ls >> key >> kb;
    if (key == "MemTotal:") total = kb;
    if (key == "MemAvailable:") avail = kb;
  }
  if (total <= 0 || avail < 0) return std::nullopt;
  return static_cast<int>(avail * 100 / total);
}

}  // namespace dbs::ui
