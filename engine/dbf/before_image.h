// Before-images for operations that rewrite a file in place.
//
// Pack and zap change a table's files where they are: the business
// application and other programs keep using the same files. Before the first
// byte of such a file changes, the part about to change is copied into a
// temporary file beside it. When the operation fails half way, the copy is
// written back and the file is as it was; when it succeeds, the copy is
// deleted.
//
// The image keeps the saved bytes at their own offsets: the head [0, head)
// and the tail [from, end). The bytes between stay a hole, since the
// operation does not touch them. When the copy cannot be written back, the
// image is completed from the untouched middle of the file, so that it is a
// whole copy of the old file, and kept.
//
// A process killed in the middle leaves its images behind. So that the next
// opener can put the bytes back, an image describes itself: behind the saved
// bytes, at the old file's length, a trailer holds a magic, that length and
// the two bounds. It is written twice: first marked as still being taken
// (the original is untouched until the image is complete), then as taken.
// A whole copy made by Complete has no trailer; it is the user's copy to
// restore and is never touched by the recovery.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace dbs {

class BeforeImage {
 public:
  // What failed: a generic code (create, read or write error), the status of
  // the failing call and the file it was about.
  struct Fault {
    int gen_code = 0;
    platform::Status status;
    std::string file;
  };

  BeforeImage() = default;
  // Closes the image without deleting it (see Discard).
  ~BeforeImage();
  BeforeImage(const BeforeImage&) = delete;
  BeforeImage& operator=(const BeforeImage&) = delete;

  // Copies the head [0, head) and the tail [from, end) of `original`, whose
  // name is `name`, into a new temporary file in the same directory, synced
  // when `sync` is set. On failure nothing is left behind.
  bool Take(platform::File* original, const std::string& name, uint64_t head, uint64_t from, bool sync, Fault* fault);
  // Saves more of the tail: [from, old from). For a caller that must change
  // bytes before the tail it saved; those bytes must still be unchanged.
  bool Widen(uint64_t from, bool sync, Fault* fault);
  // Writes the saved bytes back and gives the file its old length, synced
  // when `sync` is set.
  bool Restore(bool sync, Fault* fault);
  // Copies the part of the original that was not saved into the image, so
  // that the image is a whole copy of the old file.
  bool Complete(bool sync, Fault* fault);
  // Drops the image: cuts it to nothing (so that no recovery can take it
  // for a live image any more), closes and deletes it. Returns false only
  // when both the cut and the delete failed and the image still stands; a
  // file that only takes space is no failure.
  bool Discard();
  // Closes the image and leaves it on disk.
  void Keep();

  // The trailer behind the saved bytes.
  struct Trailer {
    uint64_t size = 0;  // the old length of the original
    uint64_t head = 0;
    uint64_t from = 0;
  };
  static constexpr size_t kTrailerSize = 32;
  enum class TrailerState {
    kNone,    // no trailer: not an image, or a whole copy kept for the user
    kTaking,  // the image was still being taken: its file is untouched
    kTaken,   // a complete image; `t` tells what it holds
  };
  // Reads the trailer of a left-behind image.
  static TrailerState ReadTrailer(platform::File* image, Trailer* t);
  // Writes the bytes `t` describes from `image` back into `original` and
  // gives it its old length, synced when `sync` is set.
  static bool WriteBack(platform::File* image, const std::string& image_name, const Trailer& t,
                        platform::File* original, const std::string& original_name, bool sync, Fault* fault);

  bool taken() const { return image_ != nullptr; }
  platform::File* original() const { return original_; }
  const std::string& original_name() const { return name_; }
  const std::string& path() const { return path_; }
  uint64_t from() const { return from_; }

 private:
  bool WriteTrailer(bool taken, bool sync, Fault* fault);

  platform::File* original_ = nullptr;
  std::string name_;
  std::unique_ptr<platform::File> image_;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t head_ = 0;
  uint64_t from_ = 0;
};

}  // namespace dbs
