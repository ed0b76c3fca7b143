// An open order bag: the CDX file, its tag directory and tags, the page
// layer every tree access goes through (page cache per tag, free-page list,
// header counters) and the bag's read and write locks.
//
// Locks nest and count. Only when the bag was opened shared together with a
// shared table do the first lock and the last unlock go to the file (through
// the locker the work area installs); otherwise the calls only count. Every
// page read needs a lock, every page write the write lock; the write unlock
// writes everything changed.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/cdx/cdx_cache.h"
#include "engine/cdx/cdx_format.h"
#include "engine/core/value.h"
#include "engine/expr/field_source.h"
#include "platform/env.h"

namespace dbs::cdx {

using Evaluator = std::function<Value(FieldSource&)>;

struct Tag {
  std::string name;            // capitals, at most 10 characters
  uint32_t header_offset = 0;  // 0 for the tag directory
  uint32_t root = 0;
  std::string key_text;
  std::string for_text;
  Evaluator key_eval;
  Evaluator for_eval;
  int key_field = 0;  // a bare field key is read from this field (1-based)
  char key_type = 'C';
  int key_length = 0;
  uint8_t fill = ' ';
  bool unique = false;
  bool ascending = true;
  bool custom = false;
  bool partial = false;
  bool directory = false;
  uint8_t options = opt::kNewTag;  // as read or created; flag bits recomputed on write
  bool header_changed = false;

  // Position: the path from the root to the current leaf entry.
  struct Step {
    uint32_t page = 0;
    int index = 0;
  };
  std::vector<Step> path;
  std::string cur_key;
  uint32_t cur_recno = 0;
  bool positioned = false;  // path names a key
  bool before_first = false;
  bool after_last = false;

  PageCache cache;

  // The key of the current record and whether the tag held it (its FOR
  // condition true and the key of the tag's type), saved when the record was
  // about to change.
  std::string saved_key;
  bool saved_has = false;
  bool saved_valid = false;

  // The options byte written to the header: structural bits kept, the flag
  // bits from the tag's properties.
  uint8_t HeaderOptions() const;
  void Unposition() {
    path.clear();
    positioned = false;
    before_first = after_last = false;
  }
};

// Installed by the work area for shared use: takes (lock = true) or releases
// the index lock byte; exclusive for writing.
using BagLocker = std::function<void(bool lock, bool exclusive)>;

// Called for each tag while a bag loads: compile the texts, set the key
// type, evaluators and key field; false (with a reason) makes the tag invalid.
using TagResolver = std::function<bool(Tag& tag, std::string* why)>;

class Bag {
 public:
  Bag(std::unique_ptr<platform::File> file, std::string path, bool shared, bool read_only);
  ~Bag();
  Bag(const Bag&) = delete;
  Bag& operator=(const Bag&) = delete;

  const std::string& path() const { return path_; }
  // Ends the program with an unrecoverable failure of this index file.
  [[noreturn]] void Fail(uint32_t number, const std::string& text) const;
  platform::File* file() { return file_.get(); }
  bool shared() const { return shared_; }
  bool read_only() const { return read_only_; }
  void set_locker(BagLocker locker) { locker_ = std::move(locker); }

  // Reads the file header, the directory and every tag header, validating
  // them. The tags end sorted by header offset. False with a reason when the
  // file is no valid bag.
  bool Load(const TagResolver& resolve, std::string* why);

  // Tags in order (ascending header offset) and the directory.
  std::vector<std::unique_ptr<Tag>>& tags() { return tags_; }
  Tag& directory() { return dir_; }
  Tag* FindTag(const std::string& name);
  int TagIndex(const Tag* t) const;

  // ---- locks ----
  void LockRead();
  void UnlockRead();
  void LockWrite();
  void UnlockWrite();
  int read_locks() const { return read_locks_; }
  int write_locks() const { return write_locks_; }
  bool locked() const { return read_locks_ + write_locks_ > 0; }

  // ---- page layer ----
  // The page at `offset` of `tag` (decoded, from the cache or the file).
  // The reference stays valid until the page is dropped from the cache.
  Page& GetPage(Tag& tag, uint32_t offset);
  // Marks a cached page changed; it is written when the write lock ends.
  void MarkChanged(Tag& tag, uint32_t offset);
  // Puts a page into the cache as changed (new or rewritten).
  Page& PutPage(Tag& tag, Page page);
  // Encodes and writes a page at once (full build).
  void WritePageNow(const Tag& tag, const Page& page);
  // Takes a page from the free list or the end of the file.
  uint32_t TakePage();
  // Gives a page back to the free list.
  void FreePage(uint32_t offset);
  // Appends a tag header pair at the end of the file, written as zeros.
  uint32_t TakeHeaderPair();
  uint32_t free_head() const { return free_head_; }
  uint32_t version() const { return version_; }

  // ---- structure ----
  // Cuts the file to length 0 and writes the empty directory root leaf at
  // 1024; the file header (blank until then) is written when the write lock
  // ends. The tag list is emptied. Write lock needed.
  void WriteAnew(const std::string& directory_name);
  // Writes a tag's header (at its header offset).
  void WriteTagHeader(const Tag& tag);
  // Adds a tag (header already allocated) at the end of the tag list.
  Tag& AddTag(std::unique_ptr<Tag> tag);
  // Removes a tag from the list; with `free_pages` its pages and header
  // pair join the free list.
  void DropTag(Tag* tag, bool free_pages);
  // Rewrites the directory tree from the tag list.
  void RewriteDirectory();
  // Every page offset of a tag's tree (root first, level by level).
  std::vector<uint32_t> TreePages(Tag& tag);

  // Discards every cached page and position of every tag.
  void DropCaches();

  // While a full build writes its tree, pages it adds past the end of the
  // file are collected and written in blocks of up to 1 MB instead of one
  // by one; pages in between that are written later (parents still open)
  // are written once more in their place. EndAppendBlock writes what is
  // collected. Write lock needed.
  void BeginAppendBlock();
  void EndAppendBlock();

  // Commits written data to disk when something was written since the last flush.
  void Flush();
  // Closes the file; the lock counts must be zero.
  void Close();

 private:
  void CheckVersion();
  void WriteChanged();
  void TrimCaches();
  void ReadRaw(uint32_t offset, uint8_t* buf, size_t n);
  void WriteRaw(uint32_t offset, const uint8_t* buf, size_t n, const char* what);
  uint64_t FileLength();
  void RequireRead() const;
  void RequireWrite() const;

  std::unique_ptr<platform::File> file_;
  std::string path_;
  bool shared_ = false;
  bool read_only_ = false;
  BagLocker locker_;

  Tag dir_;
  std::vector<std::unique_ptr<Tag>> tags_;

  int read_locks_ = 0;
  int write_locks_ = 0;
  bool physically_locked_ = false;
  uint32_t free_head_ = 0;
  uint32_t version_ = 0;
  uint32_t head_on_disk_ = 0;
  bool written_ = false;  // something written under the current write lock
  bool commit_ = false;   // written since the last flush
  uint64_t file_length_ = 0;
  bool length_known_ = false;
  uint64_t use_clock_ = 0;
  // The collected block of BeginAppendBlock: bytes from file offset
  // append_base_ on.
  bool appending_ = false;
  uint64_t append_base_ = 0;
  std::vector<uint8_t> append_;
  void FlushAppendBlock();
  // Pages freed since the write lock was taken, most recent first, each with
  // the head it points to.
  std::list<std::pair<uint32_t, uint32_t>> freed_;
};

}  // namespace dbs::cdx
