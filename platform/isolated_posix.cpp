// Isolated runs on Linux: a forked copy of the process runs the work and
// writes its answer into a pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/isolated.h"
#include "platform/isolated_channel.h"

namespace dbs::platform {

namespace {

void WriteAllTo(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

IsolatedRun RunIsolated(const std::string& name, const std::vector<std::string>& args) {
  IsolatedRun run;
  IsolatedWork work = isolated::FindWork(name);
  if (!work) return run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  // Buffered output of the caller must not be written twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    isolated::RunInCopy(work, args, [fd = fds[1]](const std::string& s) { WriteAllTo(fd, s); });
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  isolated::Settle(got, WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, &run);
  return run;
}

// A forked copy never comes through main() again.
void RunIsolatedWorkIfAsked(const std::vector<std::string>& /*args*/) {}

}  // namespace dbs::platform
