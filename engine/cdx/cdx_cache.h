// The decoded pages of one tag kept in memory between operations, each with
// the time it was last used.
//
// A page found here is not read again: in exclusive use nobody else writes
// the file, and in shared use the bag drops every cache as soon as the
// version counter or the free-page head in the file header differ from what
// it last saw. The bag keeps the caches of all its tags within one memory
// budget by dropping the least recently used pages when a lock ends; a
// changed page stays until it is written.
//
// References to cached pages stay valid until the page is dropped (erased,
// trimmed or cleared); nothing is dropped while a lock is held except pages
// the caller frees itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/cdx/cdx_format.h"

namespace dbs::cdx {

struct CachedPage {
  Page page;
  uint32_t offset = 0;  // where the page is cached (and lies in the file)
  bool changed = false;
  uint64_t used = 0;  // bag-wide use stamp: the lower, the longer unused
  size_t bytes = 0;   // memory the page takes, as last measured
};

// Memory a decoded page takes (entries, key bytes held outside the entries,
// bookkeeping), near enough for keeping a budget.
size_t PageFootprint(const Page& page);

class PageCache {
 public:
  // The page at `offset`, its use stamp set to `stamp`; nullptr when it is
  // not cached.
  CachedPage* Touch(uint32_t offset, uint64_t stamp);
  // Caches `page` at its offset (replacing a page cached there) with use
  // stamp `stamp`.
  CachedPage& Put(Page page, bool changed, uint64_t stamp);
  // Marks a cached page changed; false when it is not cached.
  bool MarkChanged(uint32_t offset);
  // Drops a page (changed or not); false when it was not cached.
  bool erase(uint32_t offset);
  // Drops every page.
  void clear();

  size_t size() const { return pages_.size(); }
  size_t bytes() const { return bytes_; }

  // The changed pages in ascending offset order (each once).
  std::vector<CachedPage*> ChangedPages();
  // Clears a page's changed mark after it was written and measures it again.
  void Written(CachedPage& cp);

  // Use stamps of the pages that are not changed, for choosing which to drop.
  void CollectStamps(std::vector<uint64_t>* out) const;
  // Drops every page that is not changed and was last used before `stamp`.
  void DropUsedBefore(uint64_t stamp);

 private:
  // A page is touched by setting its stamp: a list kept in use order would
  // cost a few cache misses per access, and pages are accessed a few hundred
  // times per record write. Most of those accesses go to the pages of the
  // one path being changed and to the upper levels, which the small table of
  // recent pages answers without the hash lookup's cache misses.
  struct Recent {
    uint32_t offset = 0;  // 0: empty (no page lies at offset 0)
    CachedPage* page = nullptr;
  };
  static constexpr size_t kRecent = 256;
  Recent& RecentSlot(uint32_t offset) { return recent_[(offset / kPageSize) % kRecent]; }
  void Forget(uint32_t offset) {
    Recent& r = RecentSlot(offset);
    if (r.offset == offset) r = Recent{};
  }
  std::array<Recent, kRecent> recent_{};
  std::unordered_map<uint32_t, CachedPage> pages_;
  std::vector<uint32_t> changed_;  // offsets marked changed, unsorted, may repeat
  size_t bytes_ = 0;
};

}  // namespace dbs::cdx
