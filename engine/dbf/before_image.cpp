#include "engine/dbf/before_image.h"

#include <algorithm>
#include <vector>

#include "engine/core/error.h"
#include "platform/paths.h"

namespace dbs {

namespace {

constexpr size_t kPiece = 65536;

// Copies [offset, offset + length) of `src` to the same offsets of `dst`.
bool CopyRange(platform::File* src, const std::string& src_name, platform::File* dst, const std::string& dst_name,
               uint64_t offset, uint64_t length, BeforeImage::Fault* fault) {
  std::vector<char> buf(static_cast<size_t>(std::min<uint64_t>(kPiece, length)));
  for (uint64_t done = 0; done < length;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, length - done));
    if (platform::Status s = src->ReadExact(offset + done, buf.data(), n); !s.ok()) {
      *fault = {gen::kRead, s, src_name};
      return false;
    }
    if (platform::Status s = dst->WriteAll(offset + done, buf.data(), n); !s.ok()) {
      *fault = {gen::kWrite, s, dst_name};
      return false;
    }
    done += n;
  }
  return true;
}

bool SyncFile(platform::File* f, const std::string& name, bool sync, BeforeImage::Fault* fault) {
  if (!sync) return true;
  if (platform::Status s = f->Sync(); !s.ok()) {
    *fault = {gen::kWrite, s, name};
    return false;
  }
  return true;
}

}  // namespace

BeforeImage::~BeforeImage() { Keep(); }

bool BeforeImage::Take(platform::File* original, const std::string& name, uint64_t head, uint64_t from, bool sync,
                       Fault* fault) {
  Discard();
  original_ = original;
  name_ = name;
  if (platform::Status s = original->Size(&size_); !s.ok()) {
    *fault = {gen::kRead, s, name};
    return false;
  }
  from_ = std::min(from, size_);
  head_ = std::min(head, from_);
  platform::Env* env = platform::Env::Default();
  std::string dir = platform::DirName(name);
  if (platform::Status s = env->CreateTemp(dir, platform::BaseName(name) + "~", &path_, &image_); !s.ok()) {
    image_.reset();
    *fault = {gen::kCreate, s, dir};
    return false;
  }
  bool ok = CopyRange(original_, name_, image_.get(), path_, 0, head_, fault) &&
            CopyRange(original_, name_, image_.get(), path_, from_, size_ - from_, fault) &&
            SyncFile(image_.get(), path_, sync, fault);
  if (!ok) Discard();
  return ok;
}

bool BeforeImage::Widen(uint64_t from, bool sync, Fault* fault) {
  from = std::max(from, head_);
  if (from >= from_) return true;
  if (!CopyRange(original_, name_, image_.get(), path_, from, from_ - from, fault) ||
      !SyncFile(image_.get(), path_, sync, fault)) {
    return false;
  }
  from_ = from;
  return true;
}

bool BeforeImage::Restore(bool sync, Fault* fault) {
  if (!CopyRange(image_.get(), path_, original_, name_, 0, head_, fault) ||
      !CopyRange(image_.get(), path_, original_, name_, from_, size_ - from_, fault)) {
    return false;
  }
  if (platform::Status s = original_->Truncate(size_); !s.ok()) {
    *fault = {gen::kWrite, s, name_};
    return false;
  }
  return SyncFile(original_, name_, sync, fault);
}

bool BeforeImage::Complete(bool sync, Fault* fault) {
  if (!CopyRange(original_, name_, image_.get(), path_, head_, from_ - head_, fault)) return false;
  head_ = from_;
  // A whole copy has the old length, also when its tail was empty.
  uint64_t have = 0;
  platform::Status s = image_->Size(&have);
  if (s.ok() && have != size_) s = image_->Truncate(size_);
  if (!s.ok()) {
    *fault = {gen::kWrite, s, path_};
    return false;
  }
  return SyncFile(image_.get(), path_, sync, fault);
}

void BeforeImage::Discard() {
  if (!image_) return;
  image_.reset();
  (void)platform::Env::Default()->Delete(path_);
  path_.clear();
}

void BeforeImage::Keep() { image_.reset(); }

}  // namespace dbs
