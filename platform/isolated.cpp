#include "platform/isolated.h"

#include <cerrno>
#include <cstdio>

#include "platform/process.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dbs::platform {

#ifndef _WIN32

namespace {

void WriteAllTo(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

IsolatedRun RunIsolated(const std::function<int(std::string* out)>& work) {
  IsolatedRun run;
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
    std::string out;
    // The copy ends here, whichever way the work ends: 'R' returned, 'T'
    // terminated; the text follows.
    SetTerminateHook([&out, fd = fds[1]](int code) {
      std::fflush(nullptr);
      WriteAllTo(fd, "T" + out);
      ::_exit(code);
    });
    int code = work(&out);
    std::fflush(nullptr);
    WriteAllTo(fds[1], "R" + out);
    ::_exit(code);
  }
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && !got.empty()) {
    run.completed = true;
    run.code = WEXITSTATUS(status);
    run.terminated = got[0] == 'T';
    run.out = got.substr(1);
  }
  return run;
}

#else

IsolatedRun RunIsolated(const std::function<int(std::string* out)>& work) {
  IsolatedRun run;
  run.code = work(&run.out);
  run.completed = true;
  return run;
}

#endif

}  // namespace dbs::platform
