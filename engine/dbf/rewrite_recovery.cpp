#include "engine/dbf/rewrite_recovery.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/error.h"
#include "platform/paths.h"

namespace dbs {

namespace {

// The temporary-name suffix the environment appends to "NAME~".
constexpr size_t kUniqueChars = 6;

struct Image {
  std::string path;      // the image
  std::string original;  // the file it belongs to
  std::unique_ptr<platform::File> file;
  BeforeImage::Trailer trailer;
};

bool IsMemoExtension(std::string_view ext) {
  return platform::EqualsIgnoreCase(ext, ".fpt") || platform::EqualsIgnoreCase(ext, ".dbt") ||
         platform::EqualsIgnoreCase(ext, ".smt");
}

enum class Found {
  kImage,    // a left-behind image with a sound trailer
  kDropped,  // cut to nothing by a rewrite that ended, or never completed
  kOther,    // in use, a whole copy kept for the user, or not ours
};

// Opens `path` exclusively (a live rewrite holds its images open) and reads
// its trailer.
Found OpenImage(const std::string& path, Image* img) {
  platform::OpenOptions opts;
  opts.access = platform::Access::kReadWrite;
  opts.share = platform::Share::kExclusive;
  if (!platform::Env::Default()->Open(path, opts, &img->file).ok()) return Found::kOther;
  switch (BeforeImage::ReadTrailer(img->file.get(), &img->trailer)) {
    case BeforeImage::TrailerState::kTaken: return Found::kImage;
    case BeforeImage::TrailerState::kTaking: img->file.reset(); return Found::kDropped;
    case BeforeImage::TrailerState::kNone: break;
  }
  uint64_t size = 1;
  bool empty = img->file->Size(&size).ok() && size == 0;
  img->file.reset();
  return empty ? Found::kDropped : Found::kOther;
}

}  // namespace

bool RecoverInterruptedRewrite(platform::File* table_file, bool sync, RewriteRecovery* out,
                               BeforeImage::Fault* fault) {
  platform::Env* env = platform::Env::Default();
  const std::string dir = platform::DirName(table_file->Path());
  const std::string table = platform::BaseName(table_file->Path());
  const std::string stem = platform::StripExtension(table);
  std::vector<std::string> names;
  if (!env->ListDirectory(dir.empty() ? "." : dir, &names).ok()) return true;  // nothing to find

  std::vector<Image> images;
  bool table_image = false;
  for (const std::string& name : names) {
    size_t tilde = name.rfind('~');
    if (tilde == std::string::npos) continue;
    const std::string of = name.substr(0, tilde);
    const size_t suffix = name.size() - tilde - 1;
    bool is_table = platform::EqualsIgnoreCase(of, table);
    bool is_memo = !is_table && platform::EqualsIgnoreCase(platform::StripExtension(of), stem) &&
                   IsMemoExtension(platform::Extension(of));
    if (is_memo && suffix == kUniqueChars + 1 && name[tilde + 1] == 'p') {
      // The packed memo file of a pack that never finished: nothing refers
      // to it. Removed unless its pack is still running.
      std::unique_ptr<platform::File> f;
      platform::OpenOptions opts;
      opts.share = platform::Share::kExclusive;
      const std::string path = platform::JoinPath(dir, name);
      if (env->Open(path, opts, &f).ok()) {
        f.reset();
        if (env->Delete(path).ok()) ++out->deleted;
      }
      continue;
    }
    if ((!is_table && !is_memo) || suffix != kUniqueChars) continue;
    Image img;
    img.path = platform::JoinPath(dir, name);
    img.original = is_table ? table_file->Path() : platform::JoinPath(dir, of);
    Found found = OpenImage(img.path, &img);
    if (found == Found::kDropped && env->Delete(img.path).ok()) ++out->deleted;
    if (found != Found::kImage) continue;
    table_image = table_image || is_table;
    // The table's image is handled last: it marks the rewrite as unfinished
    // until everything else is back.
    if (is_table) {
      images.push_back(std::move(img));
    } else {
      images.insert(images.begin(), std::move(img));
    }
  }

  for (Image& img : images) {
    if (table_image) {
      std::unique_ptr<platform::File> memo;
      platform::File* original = table_file;
      if (img.original != table_file->Path()) {
        platform::OpenOptions opts;
        opts.access = platform::Access::kReadWrite;
        opts.share = platform::Share::kExclusive;
        if (platform::Status s = env->Open(img.original, opts, &memo); !s.ok()) {
          *fault = {gen::kOpen, s, img.original};
          return false;
        }
        original = memo.get();
      }
      if (!BeforeImage::WriteBack(img.file.get(), img.path, img.trailer, original, img.original, sync, fault)) {
        return false;
      }
      ++out->written_back;
    } else {
      ++out->deleted;
    }
    // Cut to nothing first, as a rewrite drops its images: an image that
    // stayed whole would be written back again at the next open, over
    // whatever changed in between.
    bool cut = img.file->Truncate(0).ok();
    img.file.reset();
    if (platform::Status s = env->Delete(img.path); !s.ok() && !cut && table_image) {
      *fault = {gen::kWrite, s, img.path};
      return false;
    }
  }
  return true;
}

}  // namespace dbs
