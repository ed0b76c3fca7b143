/*
 * Copies one file to another through an Env in pieces of at most 1 MiB and tells an optional
 * callback the running byte count after each piece. On any failure or stop, the partial target is
 * closed and deleted. FileSize opens read-only just to ask the size.
 */
#include "platform/copy_file.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace dbs::platform {

namespace {
constexpr size_t kPiece = 1 << 20;
}  // namespace

bool FileSize(Env& env, const std::string& path, uint64_t* size) {
  std::unique_ptr<File> f;
  OpenOptions o;
  o.access = Access::kReadOnly;
  return env.Open(path, o, &f).ok() && f->Size(size).ok();
}

Status CopyFile(Env& env, const std::string& from, const std::string& to, const CopyStep& step, bool* stopped) {
  if (stopped) *stopped = false;
  std::unique_ptr<File> src;
  OpenOptions o;
  o.access = Access::kReadOnly;
  Status s = env.Open(from, o, &src);
  if (!s.ok()) return s;
  uint64_t size = 0;
  s = src->Size(&size);
  if (!s.ok()) return s;
  std::unique_ptr<File> dst;
  s = env.Create(to, Share::kExclusive, &dst);
  if (!s.ok()) return s;
  // The buffer is sized to the smaller of the file and one piece. An empty source allocates
  // nothing and skips the loop, and a 3 MiB file reuses one 1 MiB buffer three times.
  std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(size, kPiece)));
  bool stop = false;
  for (uint64_t at = 0; at < size && s.ok();) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size - at, kPiece));
    s = src->ReadExact(at, buf.data(), n);
    if (s.ok()) s = dst->WriteAll(at, buf.data(), n);
    at += n;
    if (s.ok() && step && !step(at)) stop = true;
    if (stop) break;
  }
  if (s.ok() && !stop) s = dst->Sync();
  // The target is closed before Delete, so this copy's own open handle cannot block removing it.
  dst.reset();
  if (s.ok() && !stop) return s;
  env.Delete(to);
  if (!stop) return s;
  if (stopped) *stopped = true;
  return Status::Error(oserr::kGeneric, "copy stopped: " + from);
}

}  // namespace dbs::platform
