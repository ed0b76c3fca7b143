/*
 * Answers lock probes on Linux. Each probe opens a descriptor of its own and asks F_OFD_GETLK
 * whether a write or read lock request on the range would conflict. SomeoneWaitsForLock scans
 * /proc/locks for blocked requests naming the file's device and inode.
 */
#include "tests/support/lock_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace dbs::test {
namespace {

LockSeen Probe(const std::string& path, uint64_t offset, uint64_t length, short type) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("probe cannot open " + path);
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  int r = ::fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  if (r != 0) throw std::runtime_error("F_OFD_GETLK failed on " + path);
  LockSeen s;
  // F_OFD_GETLK rewrites l_type to F_UNLCK when nothing conflicts; otherwise fl holds the
  // conflicting lock's type and range.
  if (fl.l_type == F_UNLCK) return s;
  s.locked = true;
  s.exclusive = fl.l_type == F_WRLCK;
  s.start = static_cast<uint64_t>(fl.l_start);
  s.length = static_cast<uint64_t>(fl.l_len);
  return s;
}

}  // namespace

LockSeen ProbeLock(const std::string& path, uint64_t offset, uint64_t length) {
  return Probe(path, offset, length, F_WRLCK);
}

LockSeen ProbeWriteLock(const std::string& path, uint64_t offset, uint64_t length) {
  return Probe(path, offset, length, F_RDLCK);
}

bool SomeoneWaitsForLock(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  // Lines of blocked requests read "N: -> OFDLCK ADVISORY WRITE pid maj:min:inode start end".
  std::ostringstream id;
  // Major and minor are written in two-digit hex and the inode in decimal: device 8,1 with inode
  // 1234 gives 08:01:1234.
  id << std::hex << std::setfill('0') << std::setw(2) << major(st.st_dev) << ":" << std::setw(2) << minor(st.st_dev)
     << ":" << std::dec << st.st_ino;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    // Only lines with an arrow describe requests that wait.
    if (line.find("->") == std::string::npos) continue;
    std::istringstream ls(line);
    std::string tok;
    while (ls >> tok)
      if (tok == id.str()) return true;
  }
  return false;
}

}  // namespace dbs::test
