// Env over Win32: real share modes, positioned I/O through OVERLAPPED offsets
// and LockFileEx byte ranges.
//
// An exclusive open asks for no sharing at all, a shared one for read and
// write sharing (never delete sharing: Windows then refuses to delete or
// rename a file some program holds open, which the callers rely on). The
// error codes are the system's own GetLastError() numbers, which is what the
// oserr constants are.
#include <windows.h>

#include <cstring>
#include <random>

#include "platform/env.h"
#include "platform/paths.h"
#include "platform/win32_text.h"

namespace dbs::platform {
namespace {

// Reads and writes go in pieces a DWORD can count.
constexpr size_t kMaxChunk = 1u << 30;

Status LastError(const std::string& what) {
  DWORD e = ::GetLastError();
  int code = static_cast<int>(e);
  // MoveFileExW reports an existing target as ERROR_ALREADY_EXISTS, the
  // callers know that condition as "file exists".
  if (e == ERROR_ALREADY_EXISTS) code = oserr::kFileExists;
  if (code == oserr::kNone) code = oserr::kGeneric;
  return Status::Error(code, what + ": " + SystemErrorText(e));
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return ov;
}

bool RangeOk(uint64_t offset, uint64_t length) {
  // The same positive 64-bit space the POSIX implementation accepts, so that
  // a lock scheme behaves alike on both systems.
  constexpr uint64_t kMax = 0x7FFFFFFFFFFFFFFFULL;
  return length > 0 && offset <= kMax && length - 1 <= kMax - offset;
}

class Win32File final : public File {
 public:
  Win32File(HANDLE h, std::string path, bool read_only) : h_(h), path_(std::move(path)), read_only_(read_only) {}
  ~Win32File() override { ::CloseHandle(h_); }

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
      OVERLAPPED ov = At(offset + done);
      DWORD want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
      DWORD r = 0;
      if (!::ReadFile(h_, p + done, want, &r, &ov)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        *got = done;
        return LastError("read " + path_);
      }
      if (r == 0) break;
      done += r;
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
      OVERLAPPED ov = At(offset + done);
      DWORD want = static_cast<DWORD>(std::min(n - done, kMaxChunk));
      DWORD w = 0;
      if (!::WriteFile(h_, p + done, want, &w, &ov)) {
        *put = done;
        return LastError("write " + path_);
      }
      done += w;
    }
    *put = done;
    return Status::Ok();
  }

  Status Size(uint64_t* size) override {
    LARGE_INTEGER li;
    if (!::GetFileSizeEx(h_, &li)) return LastError("size " + path_);
    *size = static_cast<uint64_t>(li.QuadPart);
    return Status::Ok();
  }

  Status Truncate(uint64_t size) override {
    if (read_only_) return Status::Error(oserr::kAccessDenied, "file opened read-only");
    // Every read and write names its own offset, so moving the handle's file
    // pointer here disturbs nothing.
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(h_, li, nullptr, FILE_BEGIN) || !::SetEndOfFile(h_)) return LastError("truncate " + path_);
    return Status::Ok();
  }

  Status Sync() override {
    if (!::FlushFileBuffers(h_)) return LastError("flush " + path_);
    return Status::Ok();
  }

  Status Lock(uint64_t offset, uint64_t length, LockType type, LockWait wait) override {
    if (!RangeOk(offset, length)) return Status::Error(oserr::kInvalidParameter, "lock range");
    DWORD flags = 0;
    if (type == LockType::kExclusive) flags |= LOCKFILE_EXCLUSIVE_LOCK;
    if (wait == LockWait::kFailAtOnce) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED ov = At(offset);
    if (::LockFileEx(h_, flags, 0, static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &ov))
      return Status::Ok();
    DWORD e = ::GetLastError();
    if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING)
      return Status::Error(oserr::kLockViolation, "range locked");
    return LastError("lock " + path_);
  }

  Status Unlock(uint64_t offset, uint64_t length) override {
    if (!RangeOk(offset, length)) return Status::Error(oserr::kInvalidParameter, "lock range");
    OVERLAPPED ov = At(offset);
    if (::UnlockFileEx(h_, 0, static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &ov))
      return Status::Ok();
    // Releasing a lock that is not held does nothing, as on POSIX: the lock
    // layers release what they may not have taken (after a failed lock).
    if (::GetLastError() == ERROR_NOT_LOCKED) return Status::Ok();
    return LastError("unlock " + path_);
  }

  const std::string& Path() const override { return path_; }

 private:
  HANDLE h_;
  std::string path_;
  bool read_only_;
};

DWORD ShareFlags(Share share) { return share == Share::kExclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE; }

Status OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition, bool read_only,
                  std::unique_ptr<File>* out) {
  HANDLE h = ::CreateFileW(WidenUtf8(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = ::GetLastError();
    if (e == ERROR_SHARING_VIOLATION) return Status::Error(oserr::kSharingViolation, "in use: " + path);
    ::SetLastError(e);
    return LastError("open " + path);
  }
  out->reset(new Win32File(h, path, read_only));
  return Status::Ok();
}

class Win32EnvImpl final : public Env {
 public:
  Status Open(const std::string& path, const OpenOptions& opts, std::unique_ptr<File>* out) override {
    bool ro = opts.access == Access::kReadOnly;
    DWORD access = GENERIC_READ | (ro ? 0 : GENERIC_WRITE);
    return OpenHandle(path, access, ShareFlags(opts.share), OPEN_EXISTING, ro, out);
  }

  Status Create(const std::string& path, Share share, std::unique_ptr<File>* out) override {
    // Open first and cut afterwards: a file another program holds open is
    // refused by the share mode before anything of it is touched.
    Status s = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, ShareFlags(share), OPEN_ALWAYS, false, out);
    if (!s.ok()) return s;
    return (*out)->Truncate(0);
  }

  bool Exists(const std::string& path) override {
    return ::GetFileAttributesW(WidenUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  Status Delete(const std::string& path) override {
    if (!::DeleteFileW(WidenUtf8(path).c_str())) return LastError("delete " + path);
    return Status::Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    // Without MOVEFILE_REPLACE_EXISTING an existing target is refused, which
    // the callers rely on.
    if (!::MoveFileExW(WidenUtf8(from).c_str(), WidenUtf8(to).c_str(), 0)) return LastError("rename " + from);
    return Status::Ok();
  }

  Status CreateTemp(const std::string& dir, const std::string& prefix, std::string* name,
                    std::unique_ptr<File>* out) override {
    // Named like the POSIX ones (the prefix in full and six characters), since
    // the recovery finds a rewrite's leftovers by their prefix; GetTempFileName
    // would keep only three characters of it.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 rng(seed() ^ static_cast<unsigned>(::GetCurrentProcessId()) ^ static_cast<unsigned>(::GetTickCount()));
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = prefix;
      for (int i = 0; i < 6; ++i) candidate += kChars[pick(rng)];
      std::string path = JoinPath(dir.empty() ? "." : dir, candidate);
      Status s = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, false, out);
      if (s.ok()) {
        *name = path;
        return s;
      }
      if (s.code != oserr::kFileExists) return s;
    }
    return Status::Error(oserr::kFileExists, "no free temporary name in " + dir);
  }

  Status MakeDirectory(const std::string& path) override {
    if (!::CreateDirectoryW(WidenUtf8(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return LastError("mkdir " + path);
    return Status::Ok();
  }

  Status RemoveEmptyDirectory(const std::string& path) override {
    if (!::RemoveDirectoryW(WidenUtf8(Resolve(path)).c_str())) return LastError("rmdir " + path);
    return Status::Ok();
  }

  Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW(WidenUtf8(JoinPath(dir.empty() ? "." : dir, "*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      // An empty directory still lists "." and ".."; nothing at all means
      // the directory itself is missing.
      return LastError("list " + dir);
    }
    do {
      std::string n = NarrowToUtf8(fd.cFileName);
      if (n != "." && n != "..") names->push_back(n);
    } while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    return Status::Ok();
  }

  std::string Resolve(const std::string& path) override { return ResolveCaseInsensitive(path); }

  uint64_t NowMillis() override { return ::GetTickCount64(); }

  int64_t WallClockSeconds() override {
    // FILETIME counts 100 ns steps since 1601-01-01 UTC.
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr uint64_t kTicksPerSecond = 10'000'000;
    constexpr int64_t kSeconds1601To1970 = 11'644'473'600;
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970;
  }

  void SleepMillis(uint64_t ms) override {
    while (ms > 0) {
      DWORD part = static_cast<DWORD>(std::min<uint64_t>(ms, 0x7FFFFFFF));
      ::Sleep(part);
      ms -= part;
    }
  }
};

}  // namespace

Env* SystemEnv() {
  static Win32EnvImpl env;
  return &env;
}

}  // namespace dbs::platform
