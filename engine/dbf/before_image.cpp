/*
 * Implements the before-image lifecycle on platform files. Take saves the head and tail into a
 * temporary file sealed by a trailer. Widen grows the saved tail. Restore and the static WriteBack
 * copy ranges back and truncate. Complete fills the hole and cuts the trailer away. Discard or
 * Keep end the image. Each saved byte sits at the offset it had in the original, so CopyRange
 * serves both directions, and every failure fills the caller's Fault and returns false.
 */
#include "engine/dbf/before_image.h"

#include <algorithm>
#include <vector>

#include "engine/core/error.h"
#include "platform/paths.h"

namespace dbs {

namespace {

// Copies move at most this many bytes per read and write, so the buffer stays bounded whatever the
// range length.
constexpr size_t kPiece = 65536;
// The two magics differ only in the last byte, marking a trailer written before or after the saved
// bytes.
constexpr char kMagicTaking[8] = {'D', 'B', 'S', 'B', 'I', 'M', 'G', '0'};
constexpr char kMagicTaken[8] = {'D', 'B', 'S', 'B', 'I', 'M', 'G', '1'};

// Little-endian: byte i holds bits 8i to 8i+7, and GetU64 reads them back in the same order.
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Copies [offset, offset + length) of `src` to the same offsets of `dst`.
bool CopyRange(platform::File* src, const std::string& src_name, platform::File* dst, const std::string& dst_name,
               uint64_t offset, uint64_t length, BeforeImage::Fault* fault) {
  // The buffer is the smaller of one piece and the range; a zero length leaves the loop unrun and
  // the call succeeds. Read faults name the source, write faults the destination.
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

// Without `sync` nothing is flushed and the call succeeds.
bool SyncFile(platform::File* f, const std::string& name, bool sync, BeforeImage::Fault* fault) {
  if (!sync) return true;
  if (platform::Status s = f->Sync(); !s.ok()) {
    *fault = {gen::kWrite, s, name};
    return false;
  }
  return true;
}

}  // namespace

// Only closes, so an image still held when the object dies stays on disk for recovery.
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
  // Clamped so that head <= from <= size, the order ReadTrailer demands. For example, size 1000,
  // head 200 and from 5000 give from 1000 with an empty tail.
  from_ = std::min(from, size_);
  head_ = std::min(head, from_);
  platform::Env* env = platform::Env::Default();
  std::string dir = platform::DirName(name);
  if (platform::Status s = env->CreateTemp(dir, platform::BaseName(name) + "~", &path_, &image_); !s.ok()) {
    image_.reset();
    *fault = {gen::kCreate, s, dir};
    return false;
  }
  // The taking trailer goes first, at offset size_, then the head and tail, and last the taken
  // trailer. A kill before that last step leaves kTaking, so recovery knows the original is
  // untouched.
  bool ok = WriteTrailer(false, false, fault) && CopyRange(original_, name_, image_.get(), path_, 0, head_, fault) &&
            CopyRange(original_, name_, image_.get(), path_, from_, size_ - from_, fault) &&
            WriteTrailer(true, sync, fault);
  if (!ok) Discard();
  return ok;
}

bool BeforeImage::WriteTrailer(bool taken, bool sync, Fault* fault) {
  // Layout: magic in bytes 0-7, old size in 8-15, head in 16-23, from in 24-31; the image length
  // becomes size_ + 32.
  uint8_t t[kTrailerSize];
  const char* magic = taken ? kMagicTaken : kMagicTaking;
  std::copy(magic, magic + 8, t);
  PutU64(t + 8, size_);
  PutU64(t + 16, head_);
  PutU64(t + 24, from_);
  if (platform::Status s = image_->WriteAll(size_, t, sizeof t); !s.ok()) {
    *fault = {gen::kWrite, s, path_};
    return false;
  }
  return SyncFile(image_.get(), path_, sync, fault);
}

BeforeImage::TrailerState BeforeImage::ReadTrailer(platform::File* image, Trailer* t) {
  uint64_t len = 0;
  if (!image->Size(&len).ok() || len < kTrailerSize) return TrailerState::kNone;
  uint8_t b[kTrailerSize];
  if (!image->ReadExact(len - kTrailerSize, b, sizeof b).ok()) return TrailerState::kNone;
  const bool taking = std::equal(std::begin(kMagicTaking), std::end(kMagicTaking), b);
  const bool taken = std::equal(std::begin(kMagicTaken), std::end(kMagicTaken), b);
  if (!taking && !taken) return TrailerState::kNone;
  t->size = GetU64(b + 8);
  t->head = GetU64(b + 16);
  t->from = GetU64(b + 24);
  // The trailer sits exactly at the old length, behind bounds that fit it.
  if (t->size != len - kTrailerSize || t->head > t->from || t->from > t->size) return TrailerState::kNone;
  return taken ? TrailerState::kTaken : TrailerState::kTaking;
}

bool BeforeImage::WriteBack(platform::File* image, const std::string& image_name, const Trailer& t,
                            platform::File* original, const std::string& original_name, bool sync, Fault* fault) {
  if (!CopyRange(image, image_name, original, original_name, 0, t.head, fault) ||
      !CopyRange(image, image_name, original, original_name, t.from, t.size - t.from, fault)) {
    return false;
  }
  if (platform::Status s = original->Truncate(t.size); !s.ok()) {
    *fault = {gen::kWrite, s, original_name};
    return false;
  }
  return SyncFile(original, original_name, sync, fault);
}

bool BeforeImage::Widen(uint64_t from, bool sync, Fault* fault) {
  // Never below head_, and nothing to do unless wider. For example, head 100, from_ 800 and
  // Widen(50) copy [100, 800) and set from_ to 100.
  from = std::max(from, head_);
  if (from >= from_) return true;
  // The trailer names the wider range only once its bytes are saved: a kill
  // in between leaves the old, still true trailer.
  if (!CopyRange(original_, name_, image_.get(), path_, from, from_ - from, fault) ||
      !SyncFile(image_.get(), path_, sync, fault)) {
    return false;
  }
  from_ = from;
  return WriteTrailer(true, sync, fault);
}

bool BeforeImage::Restore(bool sync, Fault* fault) {
  // Uses the bounds held in memory, not the trailer on disk.
  return WriteBack(image_.get(), path_, Trailer{size_, head_, from_}, original_, name_, sync, fault);
}

bool BeforeImage::Complete(bool sync, Fault* fault) {
  if (!CopyRange(original_, name_, image_.get(), path_, head_, from_ - head_, fault)) return false;
  // Head and tail now meet, so a later Restore writes back the whole old file.
  head_ = from_;
  // A whole copy has the old length, also when its tail was empty; cutting
  // it there drops the trailer, so no later recovery writes it back.
  uint64_t have = 0;
  platform::Status s = image_->Size(&have);
  if (s.ok() && have != size_) s = image_->Truncate(size_);
  if (!s.ok()) {
    *fault = {gen::kWrite, s, path_};
    return false;
  }
  return SyncFile(image_.get(), path_, sync, fault);
}

bool BeforeImage::Discard() {
  if (!image_) return true;
  // Cut before the delete, so a file whose delete fails no longer carries a readable trailer.
  bool cut = image_->Truncate(0).ok();
  image_.reset();
  bool deleted = platform::Env::Default()->Delete(path_).ok();
  if (!cut && !deleted) return false;  // the path stays, to be named
  path_.clear();
  return true;
}

// Keeps path_ and the bounds, so path() still names the file left on disk.
void BeforeImage::Keep() { image_.reset(); }

}  // namespace dbs
