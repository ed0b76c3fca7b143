/*
 * Reads and maintains one CDX compound index file: Load reads the directory tree and each tag
 * header, and pages are then read through per-tag caches while a read or write lock is counted.
 * Changes stay in the caches and in a list of freed pages until the outermost UnlockWrite, which
 * writes pages and tag headers first and the file header last. In shared use an eight-byte
 * free-list head and version at offset 4 detect writes by others; LockRead and LockWrite compare
 * them and drop every cache on a difference. New pages come from the free list or the end of the
 * file, and writes past the end can be gathered in an append buffer.
 */
#include "engine/cdx/cdx_bag.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/cdx/cdx_build.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/core/settings.h"

namespace dbs::cdx {

// Starts from the high four bits of the options as read and ORs in one flag each for unique,
// partial, custom and a non-empty FOR text; this function only sets those flags.
uint8_t Tag::HeaderOptions() const {
  uint8_t o = static_cast<uint8_t>(options & 0xF0);
  if (unique) o |= opt::kUnique;
  if (partial) o |= opt::kPartial;
  if (custom) o |= opt::kCustom;
  if (!for_text.empty()) o |= opt::kFor;
  return o;
}

// The directory tag gets the shape of a directory of space-filled character keys, so it is usable
// before Load or WriteAnew fill it in.
Bag::Bag(std::unique_ptr<platform::File> file, std::string path, bool shared, bool read_only)
    : file_(std::move(file)), path_(std::move(path)), shared_(shared), read_only_(read_only) {
  dir_.directory = true;
  dir_.key_length = kDirectoryKeyLength;
  dir_.key_type = 'C';
  dir_.fill = ' ';
  dir_.options = opt::kNewDirectory;
}

Bag::~Bag() = default;

Tag* Bag::FindTag(const std::string& name) {
  for (auto& t : tags_)
    if (t->name == name) return t.get();
  return nullptr;
}

int Bag::TagIndex(const Tag* t) const {
  for (size_t i = 0; i < tags_.size(); ++i)
    if (tags_[i].get() == t) return static_cast<int>(i);
  return -1;
}

void Bag::Fail(uint32_t number, const std::string& text) const { Unrecoverable(number, text, path_); }

// ---------------------------------------------------------------- raw I/O

uint64_t Bag::FileLength() {
  // The length is asked of the file once and then kept; Load and CheckVersion clear length_known_
  // to force a new query, and a failing query is unrecoverable.
  if (!length_known_) {
    uint64_t size = 0;
    if (!file_->Size(&size).ok()) Fail(fatal::kPageRead, "Index file size cannot be read.");
    file_length_ = size;
    length_known_ = true;
  }
  return file_length_;
}

void Bag::ReadRaw(uint32_t offset, uint8_t* buf, size_t n) {
  // A read reaching into the range held in the append buffer flushes it first, so the read sees
  // those bytes.
  if (appending_ && offset + n > append_base_ && !append_.empty()) FlushAppendBlock();
  if (!file_->ReadExact(offset, buf, n).ok()) Fail(fatal::kPageRead, "Read of index page failed.");
}

void Bag::WriteRaw(uint32_t offset, const uint8_t* buf, size_t n, const char* what) {
  if (read_only_) Fail(fatal::kReadOnlyWrite, "Write in read-only index file.");
  // Offset 0 holds the file header, so a full page written there is refused.
  if (offset == 0 && n == kPageSize) Fail(fatal::kIntegrity, "Page number 0 to be written.");
  if (offset == kNoPage) Fail(fatal::kIntegrity, "Page number -1 to be written.");
  // Writes at or past the append base go to the buffer, grown with zeros; for example base 8192,
  // offset 9728 and n 512 give at 1536 and a buffer of 2048 bytes. It is written out once it
  // reaches 1 MiB.
  if (appending_ && offset >= append_base_) {
    size_t at = offset - append_base_;
    if (append_.size() < at + n) append_.resize(at + n, 0);
    std::memcpy(append_.data() + at, buf, n);
    if (length_known_ && offset + n > file_length_) file_length_ = offset + n;
    written_ = true;
    if (append_.size() >= (size_t{1} << 20)) FlushAppendBlock();
    return;
  }
  if (!file_->WriteAll(offset, buf, n).ok()) Fail(fatal::kPageWrite, what);
  if (length_known_ && offset + n > file_length_) file_length_ = offset + n;
  written_ = true;
}

void Bag::RequireRead() const {
  // Reading needs any lock, read or write; nested locks of either kind count.
  if (read_locks_ + write_locks_ == 0) Fail(fatal::kNoReadLock, "Index page access without lock.");
}

void Bag::RequireWrite() const {
  if (read_only_) Fail(fatal::kReadOnlyWrite, "Write in read-only index file.");
  if (write_locks_ == 0) Fail(fatal::kNoWriteLock, "Index page write without write lock.");
}

// ---------------------------------------------------------------- loading

bool Bag::Load(const TagResolver& resolve, std::string* why) {
  // Content that does not check out returns false with a reason, while I/O errors go through Fail
  // and are unrecoverable.
  auto fail = [&](std::string m) {
    if (why) *why = std::move(m);
    return false;
  };
  length_known_ = false;
  uint64_t size = FileLength();
  if (size <= kHeaderSize) return fail("file of 1024 bytes or less");
  LockRead();
  // Releases the read lock on every return below, early failures included.
  struct Unlock {
    Bag* b;
    ~Unlock() { b->UnlockRead(); }
  } unlock{this};

  uint8_t buf[kHeaderSize];
  if (!file_->ReadExact(0, buf, kHeaderSize).ok()) Fail(fatal::kHeaderRead, "Index file header cannot be read.");
  TagHeader fh = ParseHeader(buf);
  std::string reason;
  if (!CheckHeader(fh, size, &reason)) return fail("directory: " + reason);
  dir_ = Tag{};
  dir_.directory = true;
  dir_.key_length = fh.key_length;
  dir_.key_type = 'C';
  dir_.fill = ' ';
  dir_.root = fh.root;
  dir_.options = fh.options;
  version_ = fh.version;
  // In exclusive use the list recorded in the file is never read: the bag
  // starts with an empty list, and the head at offset 4 is only rewritten
  // once pages are freed while it is open.
  free_head_ = shared_ ? (fh.free_head == kNoPage ? 0 : fh.free_head) : 0;
  // In exclusive use head_on_disk_ lets UnlockWrite rewrite the head only when it has changed.
  head_on_disk_ = free_head_;

  // Walk the directory's keys in order.
  std::vector<Entry> names;
  std::set<uint32_t> seen;
  // Depth-first walk of the directory; the depth limit and the set of seen offsets turn a looping
  // tree into an integrity failure. Child offsets are copied first so nothing is read from p after
  // further GetPage calls.
  std::function<void(uint32_t, int)> walk = [&](uint32_t off, int depth) {
    if (depth > kMaxLevels || !seen.insert(off).second) Fail(fatal::kIntegrity, "Index tree loops.");
    Page& p = GetPage(dir_, off);
    if (p.IsLeaf()) {
      names.insert(names.end(), p.entries.begin(), p.entries.end());
      return;
    }
    std::vector<uint32_t> children;
    for (const Entry& e : p.entries) children.push_back(e.child);
    for (uint32_t c : children) walk(c, depth + 1);
  };
  if (fh.root == kNoPage) return fail("directory without root");
  walk(fh.root, 0);

  tags_.clear();
  for (const Entry& e : names) {
    auto t = std::make_unique<Tag>();
    t->name = e.key;
    while (!t->name.empty() && (t->name.back() == ' ' || t->name.back() == '\0')) t->name.pop_back();
    t->header_offset = e.recno;
    // The entry's record number is the tag header's offset: it must be a nonzero multiple of the
    // page size with a whole header inside the file.
    if (e.recno == 0 || e.recno % kPageSize != 0 || e.recno + uint64_t{kHeaderSize} > size)
      return fail("tag " + t->name + ": header offset out of range");
    if (!file_->ReadExact(e.recno, buf, kHeaderSize).ok())
      Fail(fatal::kHeaderRead, "Tag header cannot be read.");
    TagHeader h = ParseHeader(buf);
    if (!CheckHeader(h, size, &reason)) return fail("tag " + t->name + ": " + reason);
    t->root = h.root;
    t->key_length = h.key_length;
    t->options = h.options;
    t->unique = (h.options & opt::kUnique) != 0;
    t->partial = (h.options & opt::kPartial) != 0;
    t->custom = (h.options & opt::kCustom) != 0;
    t->directory = (h.options & opt::kDirectory) != 0;
    t->ascending = !h.descending;
    t->key_text = h.key_text;
    t->for_text = h.for_text;
    // The key type starts as 'C' and only the resolver may change it; the fill byte follows it,
    // space for character keys and zero otherwise.
    t->key_type = 'C';
    if (!t->directory && !t->key_text.empty() && resolve) {
      if (!resolve(*t, &reason)) return fail("tag " + t->name + ": " + reason);
    }
    t->fill = t->key_type == 'C' ? ' ' : 0;
    tags_.push_back(std::move(t));
  }
  // The directory yields tags in key order; sorting by header offset puts the list in the order of
  // the headers in the file.
  std::stable_sort(tags_.begin(), tags_.end(),
                   [](const auto& a, const auto& b) { return a->header_offset < b->header_offset; });
  return true;
}

// ---------------------------------------------------------------- locks

void Bag::CheckVersion() {
  // Only shared use can see writes by others. A head or version differing from the one held means
  // another writer: the length is read again, pages freed under no lock are forgotten and every
  // cache and tag position is dropped.
  if (!shared_) return;
  uint8_t b[8];
  ReadRaw(4, b, 8);
  uint32_t head = Get32(b);
  if (head == kNoPage) head = 0;
  uint32_t version = Get32Be(b + 4);
  if (head != free_head_ || version != version_) {
    free_head_ = head;
    head_on_disk_ = head;
    version_ = version;
    length_known_ = false;
    freed_.clear();
    DropCaches();
  }
}

void Bag::LockRead() {
  // Only the first lock of either kind takes the physical lock and checks the version; nested
  // locks just count. The locker's arguments are lock or unlock, then write or read.
  if (read_locks_ == 0 && write_locks_ == 0) {
    if (locker_) {
      locker_(true, false);
      physically_locked_ = true;
    }
    CheckVersion();
  }
  ++read_locks_;
}

void Bag::UnlockRead() {
  if (read_locks_ <= 0) Fail(fatal::kUnlockRead, "Unbalanced index read lock.");
  --read_locks_;
  if (read_locks_ == 0 && write_locks_ == 0) {
    TrimCaches();
    if (physically_locked_) {
      physically_locked_ = false;
      locker_(false, false);
    }
  }
}

void Bag::LockWrite() {
  if (read_only_) Fail(fatal::kReadOnlyWrite, "Write lock on read-only index file.");
  // A held read lock cannot be raised to a write lock.
  if (read_locks_ > 0) Fail(fatal::kWriteUnderRead, "Index write lock while read lock is held.");
  if (write_locks_ == 0) {
    if (locker_) {
      locker_(true, true);
      physically_locked_ = true;
    }
    CheckVersion();
    // Reset at the first write lock so that UnlockWrite knows whether anything was written under
    // it.
    written_ = false;
  }
  ++write_locks_;
}

void Bag::UnlockWrite() {
  if (write_locks_ <= 0) Fail(fatal::kUnlockWrite, "Unbalanced index write lock.");
  // Nested unlocks only count down; the writes happen at the outermost one.
  if (write_locks_ > 1) {
    --write_locks_;
    return;
  }
  // Order of the writes: the pages and tag headers first, then the pages
  // freed under this lock (no longer referred to by then), the file header
  // last. When the program ends half way through, the file header on disk
  // never refers to a tag header or free page not yet written.
  WriteChanged();
  // Pages freed under this lock become free pages, each pointing to the
  // head before it.
  uint8_t page[kPageSize];
  // Each freed page becomes a free page whose first four bytes hold the offset of the free page
  // after it.
  for (const auto& [off, next] : freed_) {
    std::memset(page, 0, sizeof page);
    Put32(page, next);
    WriteRaw(off, page, kPageSize, "Write in index page failed.(1)");
  }
  freed_.clear();
  if (dir_.header_changed) {
    WriteTagHeader(dir_);
    dir_.header_changed = false;
  }
  if (shared_) {
    // Any write raises the version, so another process's CheckVersion sees a difference; for
    // example version 7 is written as 8, big-endian, after the head. commit_ asks Flush for a
    // sync.
    if (written_) {
      ++version_;
      uint8_t b[8];
      Put32(b, free_head_);
      Put32Be(b + 4, version_);
      WriteRaw(4, b, 8, "Write in index page failed (ver)");
      head_on_disk_ = free_head_;
      commit_ = true;
    }
  } else {
    // Exclusive use keeps no version; only a changed free-list head is written.
    if (free_head_ != head_on_disk_) {
      uint8_t b[4];
      Put32(b, free_head_);
      WriteRaw(4, b, 4, "Write in index page failed (ver.ex)");
      head_on_disk_ = free_head_;
    }
    if (written_) commit_ = true;
  }
  --write_locks_;
  // With a read lock still held the pages stay cached, since positions may rest on them.
  if (read_locks_ == 0) TrimCaches();
  if (physically_locked_ && read_locks_ == 0) {
    physically_locked_ = false;
    locker_(false, true);
  }
}

void Bag::WriteChanged() {
  uint8_t buf[kPageSize];
  auto write_tag = [&](Tag& t) {
    // In ascending offset order, each changed page once.
    for (CachedPage* cp : t.cache.ChangedPages()) {
      std::string why;
      bool ok = cp->page.IsLeaf() ? EncodeLeaf(cp->page, t.key_length, t.fill, buf, &why)
                                  : EncodeBranch(cp->page, t.key_length, buf, &why);
      // A leaf read in the looser form may not fit its pool in the strict
      // one. Key maintenance splits or re-packs every leaf whose keys it
      // changes until the strict form fits, so such a leaf only had a
      // neighbour link changed: it goes back in the form it was read in.
      if (!ok && cp->page.IsLeaf()) ok = EncodeLeaf(cp->page, t.key_length, t.fill, buf, &why, LeafForm::kLoose);
      // Fails only when the page fits neither the strict form nor, for a leaf, the looser one.
      if (!ok) Fail(fatal::kIntegrity, "Index page cannot be encoded: " + why);
      WriteRaw(cp->offset, buf, kPageSize, "Write in index page failed.");
      t.cache.Written(*cp);
    }
    // The file header (the directory's) is written by the caller, last.
    if (t.header_changed && &t != &dir_) {
      WriteTagHeader(t);
      t.header_changed = false;
    }
  };
  for (auto& t : tags_) write_tag(*t);
  // The directory's pages are written after all tags' pages; its header is left to UnlockWrite.
  write_tag(dir_);
}

// Keeps the pages of all tags within the memory budget. When it is exceeded,
// the least recently used pages go, whichever tag they belong to, until a
// quarter of the budget is free again: a scan of every page's stamp is then
// needed only after that many new pages, not at every lock.
void Bag::TrimCaches() {
  const size_t budget = GetSettings().index_cache_bytes;
  size_t total = dir_.cache.bytes();
  for (auto& t : tags_) total += t->cache.bytes();
  if (total <= budget) return;
  std::vector<uint64_t> stamps;
  dir_.cache.CollectStamps(&stamps);
  for (auto& t : tags_) t->cache.CollectStamps(&stamps);
  if (stamps.empty()) return;
  // Pages are about the same size: keep the most recently used share that
  // fills three quarters of the budget.
  const size_t keep_bytes = budget - budget / 4;
  size_t keep = static_cast<size_t>(static_cast<double>(stamps.size()) * static_cast<double>(keep_bytes) /
                                    static_cast<double>(total));
  // When the share to keep covers every page, nothing is dropped.
  if (keep >= stamps.size()) return;
  auto cut = stamps.end() - static_cast<std::ptrdiff_t>(keep) - 1;
  std::nth_element(stamps.begin(), cut, stamps.end());
  const uint64_t oldest_kept = *cut + 1;
  dir_.cache.DropUsedBefore(oldest_kept);
  for (auto& t : tags_) t->cache.DropUsedBefore(oldest_kept);
}

void Bag::DropCaches() {
  dir_.cache.clear();
  // Tag positions rest on cached pages, so they are cleared together with the caches.
  dir_.Unposition();
  for (auto& t : tags_) {
    t->cache.clear();
    t->Unposition();
  }
}

// ---------------------------------------------------------------- pages

Page& Bag::GetPage(Tag& tag, uint32_t offset) {
  // A cache hit only renews the page's stamp; a miss reads and decodes the page and caches it as
  // unchanged. A bad offset or a page that does not decode is unrecoverable.
  RequireRead();
  if (offset == 0 || offset == kNoPage || offset % kPageSize != 0)
    Fail(fatal::kIntegrity, "Index page offset " + std::to_string(offset) + " out of range.");
  if (CachedPage* cp = tag.cache.Touch(offset, ++use_clock_)) return cp->page;
  uint8_t buf[kPageSize];
  ReadRaw(offset, buf, kPageSize);
  Page page;
  std::string why;
  if (!DecodePage(buf, offset, tag.key_length, tag.fill, &page, &why))
    Fail(fatal::kIntegrity, "Index page " + std::to_string(offset) + ": " + why);
  return tag.cache.Put(std::move(page), false, use_clock_).page;
}

void Bag::MarkChanged(Tag& tag, uint32_t offset) {
  RequireWrite();
  // Changes are recorded on cached pages only; the page must already be in the cache and is
  // written at UnlockWrite.
  if (!tag.cache.MarkChanged(offset)) Fail(fatal::kIntegrity, "Changed page not in cache.");
}

Page& Bag::PutPage(Tag& tag, Page page) {
  RequireWrite();
  // A new page enters the cache already marked changed, with a fresh stamp.
  return tag.cache.Put(std::move(page), true, ++use_clock_).page;
}

void Bag::WritePageNow(const Tag& tag, const Page& page) {
  // Writes at once, past the cache, in the strict form only.
  RequireWrite();
  uint8_t buf[kPageSize];
  std::string why;
  bool ok = page.IsLeaf() ? EncodeLeaf(page, tag.key_length, tag.fill, buf, &why)
                          : EncodeBranch(page, tag.key_length, buf, &why);
  if (!ok) Fail(fatal::kIntegrity, "Index page cannot be encoded: " + why);
  WriteRaw(page.offset, buf, kPageSize, "Write in index page failed.");
}

uint32_t Bag::TakePage() {
  RequireWrite();
  if (free_head_ != 0 && free_head_ != kNoPage) {
    uint32_t off = free_head_;
    // When pages were freed under this lock, the head is the last of them and its successor is
    // still in memory, so it is popped from freed_ instead of read from disk.
    if (!freed_.empty()) {
      free_head_ = freed_.front().second;
      freed_.pop_front();
    } else {
      uint8_t b[4];
      ReadRaw(off, b, 4);
      free_head_ = Get32(b);
      if (free_head_ == kNoPage) free_head_ = 0;
    }
    written_ = true;
    return off;
  }
  // Without a free page the file grows: the length is rounded up to a page multiple and one page
  // added, for example 1300 bytes with 512-byte pages gives offset 1536 and length 2048. Nothing
  // is written until the page is.
  uint64_t len = FileLength();
  len = (len + kPageSize - 1) / kPageSize * kPageSize;
  if (len + kPageSize > 0xFFFFFE00u) Fail(fatal::kPageWrite, "Index file too large.");
  file_length_ = len + kPageSize;
  return static_cast<uint32_t>(len);
}

void Bag::FreePage(uint32_t offset) {
  RequireWrite();
  if (offset == 0 || offset == kNoPage) Fail(fatal::kIntegrity, "Page number 0 or -1 to be freed.");
  // Pages belong to one tag; a damaged file may name the same page in
  // several, and then none of them may keep it.
  dir_.cache.erase(offset);
  for (auto& t : tags_) t->cache.erase(offset);
  freed_.push_front({offset, free_head_});
  free_head_ = offset;
  written_ = true;
}

uint32_t Bag::TakeHeaderPair() {
  RequireWrite();
  uint64_t len = FileLength();
  len = (len + kPageSize - 1) / kPageSize * kPageSize;
  if (len + kHeaderSize > 0xFFFFFE00u) Fail(fatal::kPageWrite, "Index file too large.");
  // The header region is written as zeros at once so the file length covers it; DropTag later
  // frees it as two pages.
  uint8_t zero[kHeaderSize] = {};
  WriteRaw(static_cast<uint32_t>(len), zero, kHeaderSize, "Write in index page failed.(2)");
  file_length_ = len + kHeaderSize;
  length_known_ = true;
  return static_cast<uint32_t>(len);
}

// ---------------------------------------------------------------- structure

void Bag::WriteAnew(const std::string& directory_name) {
  RequireWrite();
  // Every tag, free page and cached page of the old file is discarded; the directory root leaf
  // goes right after the file header.
  if (!file_->Truncate(0).ok()) Fail(fatal::kPageWrite, "Write in index page failed.");
  file_length_ = 0;
  length_known_ = true;
  free_head_ = 0;
  head_on_disk_ = 0;
  freed_.clear();
  tags_.clear();
  dir_ = Tag{};
  dir_.name = directory_name;
  dir_.directory = true;
  dir_.key_length = kDirectoryKeyLength;
  dir_.key_type = 'C';
  dir_.fill = ' ';
  dir_.options = opt::kNewDirectory;
  dir_.root = kHeaderSize;
  // The file header is written last, when the write lock ends: a bag whose
  // writing stops half way (the program ends on a failed page write) does
  // not load, instead of loading as a bag without tags.
  uint8_t blank[kHeaderSize] = {};
  WriteRaw(0, blank, kHeaderSize, "Write in index page failed.(2)");
  dir_.header_changed = true;
  Page root;
  root.offset = kHeaderSize;
  root.attr = kAttrLeaf | kAttrRoot;
  root.widths = WidthsFor(kDirectoryKeyLength, 0);
  WritePageNow(dir_, root);
  // Set after WritePageNow so the length covers the header and the root page whatever WriteRaw
  // recorded.
  file_length_ = kHeaderSize + kPageSize;
}

void Bag::WriteTagHeader(const Tag& tag) {
  TagHeader h;
  h.root = tag.root;
  h.key_length = tag.key_length;
  h.options = tag.directory ? static_cast<uint8_t>(tag.options | opt::kDirectory) : tag.HeaderOptions();
  h.signature = 1;
  h.descending = !tag.ascending;
  h.key_text = tag.key_text;
  h.for_text = tag.for_text;
  // Only the directory's header is the file header, which also carries the free-list head and
  // version.
  bool file_header = &tag == &dir_;
  if (file_header) {
    h.free_head = free_head_;
    h.version = version_;
    head_on_disk_ = free_head_;
  }
  uint8_t buf[kHeaderSize];
  FormatHeader(h, file_header, buf);
  WriteRaw(tag.header_offset, buf, kHeaderSize, "Write in index page failed.(2)");
}

Tag& Bag::AddTag(std::unique_ptr<Tag> tag) {
  tags_.push_back(std::move(tag));
  return *tags_.back();
}

// Breadth-first, level by level, so parents come before their children; the depth limit and seen
// set catch looping trees.
std::vector<uint32_t> Bag::TreePages(Tag& tag) {
  std::vector<uint32_t> out;
  if (tag.root == 0 || tag.root == kNoPage) return out;
  std::set<uint32_t> seen;
  std::vector<uint32_t> level{tag.root};
  int depth = 0;
  while (!level.empty()) {
    if (++depth > kMaxLevels) Fail(fatal::kIntegrity, "Index tree deeper than 64 levels.");
    std::vector<uint32_t> next;
    for (uint32_t off : level) {
      if (!seen.insert(off).second) Fail(fatal::kIntegrity, "Index tree loops.");
      out.push_back(off);
      Page& p = GetPage(tag, off);
      if (!p.IsLeaf())
        for (const Entry& e : p.entries) next.push_back(e.child);
    }
    level = std::move(next);
  }
  return out;
}

void Bag::DropTag(Tag* tag, bool free_pages) {
  RequireWrite();
  int idx = TagIndex(tag);
  // A tag not in this bag is ignored. Erasing destroys the Tag, so pointers to it are invalid
  // afterwards; without free_pages its pages stay allocated.
  if (idx < 0) return;
  if (free_pages) {
    std::vector<uint32_t> pages = TreePages(*tag);
    for (uint32_t p : pages) FreePage(p);
    FreePage(tag->header_offset);
    FreePage(tag->header_offset + kPageSize);
  }
  tags_.erase(tags_.begin() + idx);
}

void Bag::RewriteDirectory() {
  RequireWrite();
  std::vector<uint32_t> old = TreePages(dir_);
  // The old directory pages are freed and a new tree built from every tag's name, cut or
  // space-padded to the directory key length and sorted.
  for (auto it = old.rbegin(); it != old.rend(); ++it) FreePage(*it);
  dir_.cache.clear();
  dir_.Unposition();
  std::vector<std::pair<std::string, uint32_t>> keys;
  uint32_t max_off = 0;
  for (auto& t : tags_) {
    std::string k = t->name.substr(0, kDirectoryKeyLength);
    k.resize(kDirectoryKeyLength, ' ');
    keys.push_back({k, t->header_offset});
    max_off = std::max(max_off, t->header_offset);
  }
  std::sort(keys.begin(), keys.end());
  TreeBuilder b(*this, dir_, max_off);
  for (auto& [k, off] : keys) b.Add(k, off);
  dir_.root = b.Finish();
  dir_.header_changed = true;
}

// ---------------------------------------------------------------- closing

void Bag::BeginAppendBlock() {
  RequireWrite();
  // A second begin keeps the open block; the block starts at the current file length.
  if (appending_) return;
  append_base_ = FileLength();
  append_.clear();
  appending_ = true;
}

void Bag::FlushAppendBlock() {
  if (append_.empty()) return;
  if (!file_->WriteAll(append_base_, append_.data(), append_.size()).ok())
    Fail(fatal::kPageWrite, "Write in index page failed.");
  // The buffer is written in one piece and the base moves past it, so later writes continue after
  // it.
  append_base_ += append_.size();
  append_.clear();
}

void Bag::EndAppendBlock() {
  if (!appending_) return;
  FlushAppendBlock();
  appending_ = false;
}

void Bag::Flush() {
  // A sync happens only when the hard-commit setting is on and a write lock has committed writes
  // since the last one.
  if (commit_ && file_ && GetSettings().hard_commit) {
    commit_ = false;
    // Pages that may not have reached the disk are as good as unwritten.
    if (!file_->Sync().ok()) Fail(fatal::kPageWrite, "Write in index page failed.");
  }
}

void Bag::Close() {
  if (!file_) return;
  // Closing a bag under any lock is unrecoverable.
  if (locked()) Fail(fatal::kLockedAtClose, "Index file still locked when it is closed.");
  Flush();
  file_.reset();
}

}  // namespace dbs::cdx
