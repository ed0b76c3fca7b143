// Env over Linux: open(2) with OFD locks standing in for Windows share modes
// and LockFileEx byte ranges.
//
// Share modes are emulated with an open-file-description lock on one byte far
// above every position a table lock scheme uses (the highest scheme reaches
// 0x7FFFFFFF7FFFFFFF): an exclusive open holds a write lock on it, a shared
// open a read lock. OFD locks belong to the open file description, so two
// opens of one file conflict even within a process, and closing one
// descriptor leaves the locks of the others alone -- the semantics the table
// lock schemes were written for.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/env.h"
#include "platform/paths.h"

namespace dbs::platform {
namespace {

constexpr off_t kShareByte = 0x7FFFFFFFFFFFFFF0LL;

int MapErrno(int e) {
  switch (e) {
    case 0: return oserr::kNone;
    case ENOENT: return oserr::kFileNotFound;
    case ENOTDIR: return oserr::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBADF: return oserr::kAccessDenied;
    case EAGAIN: return oserr::kLockViolation;
    case EEXIST: return oserr::kFileExists;
    case ENOSPC:
    case EDQUOT: return oserr::kDiskFull;
    case EINVAL:
    case EOVERFLOW: return oserr::kInvalidParameter;
    default: return oserr::kGeneric;
  }
}

Status FromErrno(int e, const std::string& what) {
  return Status::Error(MapErrno(e), what + ": " + std::strerror(e));
}

bool RangeOk(uint64_t offset, uint64_t length) {
  constexpr uint64_t kMax = 0x7FFFFFFFFFFFFFFFULL;
  return length > 0 && offset <= kMax && length - 1 <= kMax - offset;
}

Status OfdLock(int fd, short type, uint64_t offset, uint64_t length, bool wait) {
  if (!RangeOk(offset, length)) return Status::Error(oserr::kInvalidParameter, "lock range");
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return Status::Ok();
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return Status::Error(oserr::kLockViolation, "range locked");
    return FromErrno(errno, "fcntl lock");
  }
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, bool read_only) : fd_(fd), path_(std::move(path)), read_only_(read_only) {}
  ~PosixFile() override { ::close(fd_); }

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return FromErrno(errno, "read " + path_);
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return Status::Ok();
  }

  Status Write(uint64_t offset, const void* buf, size_t n, size_t* put) override {
    *put = 0;
    if (read_only_) return Status::Error(oserr::kAccessDenied, "file opened read-only");
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
      ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *put = done;
        return FromErrno(errno, "write " + path_);
      }
      done += static_cast<size_t>(r);
    }
    *put = done;
    return Status::Ok();
  }

  Status Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return FromErrno(errno, "stat " + path_);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (read_only_) return Status::Error(oserr::kAccessDenied, "file opened read-only");
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return FromErrno(errno, "truncate " + path_);
    return Status::Ok();
  }

  Status Sync() override {
    if (::fsync(fd_) != 0) return FromErrno(errno, "fsync " + path_);
    return Status::Ok();
  }

  Status Lock(uint64_t offset, uint64_t length, LockType type, LockWait wait) override {
    return OfdLock(fd_, type == LockType::kShared ? F_RDLCK : F_WRLCK, offset, length, wait == LockWait::kWait);
  }

  Status Unlock(uint64_t offset, uint64_t length) override { return OfdLock(fd_, F_UNLCK, offset, length, false); }

  const std::string& Path() const override { return path_; }

 private:
  int fd_;
  std::string path_;
  bool read_only_;
};

// Opens `path` with flags and takes the share lock; on refusal the
// descriptor is closed and kSharingViolation reported.
Status OpenShared(const std::string& path, int flags, mode_t mode, Share share, bool read_only,
                  std::unique_ptr<File>* out) {
  // Write locks need a descriptor open for writing; a read-only table may
  // still take exclusive record locks (as on Windows), so read-only opens
  // use read-write descriptors where the permissions allow and enforce
  // read-only access themselves.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0 && read_only && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), (flags & ~O_ACCMODE) | O_RDONLY | O_CLOEXEC, mode);
  }
  if (fd < 0) return FromErrno(errno, "open " + path);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status::Error(oserr::kAccessDenied, "is a directory: " + path);
  }
  Status s = OfdLock(fd, share == Share::kExclusive ? F_WRLCK : F_RDLCK, kShareByte, 1, false);
  if (!s.ok()) {
    ::close(fd);
    if (s.code == oserr::kLockViolation) return Status::Error(oserr::kSharingViolation, "in use: " + path);
    return s;
  }
  out->reset(new PosixFile(fd, path, read_only));
  return Status::Ok();
}

// Whether some handle -- of this or another process -- holds the file open
// through an Env (every such open keeps a share lock on the share byte).
// Windows refuses to delete or rename a file that is open; without this
// check Linux would pull the file from under the other program, whose later
// writes would then be lost.
bool InUse(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareByte;
  fl.l_len = 1;
  bool used = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return used;
}

class PosixEnvImpl final : public Env {
 public:
  Status Open(const std::string& path, const OpenOptions& opts, std::unique_ptr<File>* out) override {
    bool ro = opts.access == Access::kReadOnly;
    return OpenShared(Resolve(path), O_RDWR, 0, opts.share, ro, out);
  }

  Status Create(const std::string& path, Share share, std::unique_ptr<File>* out) override {
    // Take the share lock before truncating, so that creating over a file
    // another program holds leaves that file untouched.
    std::string real = Resolve(path);
    Status s = OpenShared(real, O_RDWR | O_CREAT, 0666, share, false, out);
    if (!s.ok()) return s;
    return (*out)->Truncate(0);
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(Resolve(path).c_str(), &st) == 0;
  }

  Status Delete(const std::string& path) override {
    std::string real = Resolve(path);
    if (InUse(real)) return Status::Error(oserr::kSharingViolation, "in use: " + path);
    if (::unlink(real.c_str()) != 0) return FromErrno(errno, "delete " + path);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    std::string src = Resolve(from);
    std::string dst = Resolve(to);
    // Windows refuses to rename onto an existing file; the callers rely on it.
    struct stat st;
    if (::stat(dst.c_str(), &st) == 0 && dst != src) return Status::Error(oserr::kFileExists, "exists: " + to);
    if (InUse(src)) return Status::Error(oserr::kSharingViolation, "in use: " + from);
    if (::rename(src.c_str(), dst.c_str()) != 0) return FromErrno(errno, "rename " + from);
    return Status::Ok();
  }

  Status CreateTemp(const std::string& dir, const std::string& prefix, std::string* name,
                    std::unique_ptr<File>* out) override {
    std::string pattern = JoinPath(dir.empty() ? "." : Resolve(dir), prefix + "XXXXXX");
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0) return FromErrno(errno, "mkstemp in " + dir);
    *name = buf.data();
    Status s = OfdLock(fd, F_WRLCK, kShareByte, 1, false);
    if (!s.ok()) {
      ::close(fd);
      ::unlink(name->c_str());
      return s;
    }
    out->reset(new PosixFile(fd, *name, false));
    return Status::Ok();
  }

  Status MakeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return FromErrno(errno, "mkdir " + path);
    return Status::Ok();
  }

  Status RemoveEmptyDirectory(const std::string& path) override {
    if (::rmdir(Resolve(path).c_str()) != 0) return FromErrno(errno, "rmdir " + path);
    return Status::Ok();
  }

  Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    DIR* d = ::opendir(Resolve(dir).c_str());
    if (!d) return FromErrno(errno, "opendir " + dir);
    while (struct dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names->push_back(n);
    }
    ::closedir(d);
    return Status::Ok();
  }

  std::string Resolve(const std::string& path) override { return ResolveCaseInsensitive(path); }

  uint64_t NowMillis() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }

  void SleepMillis(uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  int64_t WallClockSeconds() override {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

Env* SystemEnv() {
  static PosixEnvImpl env;
  return &env;
}

}  // namespace dbs::platform
