/*
 * Holds one tag's decoded pages in a hash map keyed by file offset, with a 256-slot table of
 * recently found pages in front that Touch tries first and that Put, erase, clear and
 * DropUsedBefore keep in step. Each page carries its measured footprint, summed in bytes_, and a
 * use stamp. CollectStamps gathers the stamps of unchanged pages and DropUsedBefore drops the
 * older ones. Changed offsets queue in changed_ until ChangedPages hands them out sorted, after
 * which Written clears each mark.
 */
#include "engine/cdx/cdx_cache.h"

#include <algorithm>

namespace dbs::cdx {

namespace {

// A hash-map node and its bucket per page, beyond the page itself.
constexpr size_t kNodeOverhead = 48;

// True when the key's characters lie inside the Entry object itself, as with a short string kept
// in place, which needs no heap block of its own.
bool HeldInside(const Entry& e) {
  auto p = reinterpret_cast<uintptr_t>(e.key.data());
  auto lo = reinterpret_cast<uintptr_t>(&e);
  return p >= lo && p < lo + sizeof(Entry);
}

}  // namespace

size_t PageFootprint(const Page& page) {
  size_t n = sizeof(CachedPage) + kNodeOverhead + page.entries.capacity() * sizeof(Entry);
  for (const Entry& e : page.entries)
    if (!HeldInside(e)) n += e.key.capacity() + 1 + 2 * sizeof(void*);  // the heap block and its header
  return n;
}

// The slot counts only when it names this very offset. A map hit then takes the slot over from any
// page sharing it: offsets 512 and 131584 both map to slot 1.
CachedPage* PageCache::Touch(uint32_t offset, uint64_t stamp) {
  Recent& r = RecentSlot(offset);
  if (r.offset == offset && r.page) {
    r.page->used = stamp;
    return r.page;
  }
  auto it = pages_.find(offset);
  if (it == pages_.end()) return nullptr;
  it->second.used = stamp;
  r = Recent{offset, &it->second};
  return &it->second;
}

CachedPage& PageCache::Put(Page page, bool changed, uint64_t stamp) {
  const uint32_t offset = page.offset;
  CachedPage& cp = pages_[offset];
  // A page new to the map starts with bytes 0, so inserting and replacing both keep bytes_ equal
  // to the sum of the footprints.
  bytes_ -= cp.bytes;
  cp.page = std::move(page);
  cp.offset = offset;
  cp.used = stamp;
  cp.bytes = PageFootprint(cp.page);
  bytes_ += cp.bytes;
  // The mark is reset and then set again through MarkChanged, so the offset is queued only when
  // changed. An offset still queued from before is skipped by ChangedPages once its mark is false.
  cp.changed = false;
  if (changed) MarkChanged(offset);
  RecentSlot(offset) = Recent{offset, &cp};
  return cp;
}

bool PageCache::MarkChanged(uint32_t offset) {
  auto it = pages_.find(offset);
  if (it == pages_.end()) return false;
  if (!it->second.changed) {
    it->second.changed = true;
    changed_.push_back(offset);
  }
  return true;
}

bool PageCache::erase(uint32_t offset) {
  auto it = pages_.find(offset);
  if (it == pages_.end()) return false;
  bytes_ -= it->second.bytes;
  Forget(offset);
  pages_.erase(it);
  return true;
}

void PageCache::clear() {
  recent_.fill(Recent{});
  pages_.clear();
  changed_.clear();
  bytes_ = 0;
}

std::vector<CachedPage*> PageCache::ChangedPages() {
  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  std::vector<CachedPage*> out;
  out.reserve(changed_.size());
  // A page marked changed and dropped since (freed) is not written.
  for (uint32_t off : changed_) {
    auto it = pages_.find(off);
    if (it != pages_.end() && it->second.changed) out.push_back(&it->second);
  }
  changed_.clear();
  return out;
}

void PageCache::Written(CachedPage& cp) {
  cp.changed = false;
  bytes_ -= cp.bytes;
  cp.bytes = PageFootprint(cp.page);
  bytes_ += cp.bytes;
}

// Appends without clearing, so one vector can gather the stamps of several caches. Changed pages
// are left out because DropUsedBefore keeps them anyway.
void PageCache::CollectStamps(std::vector<uint64_t>* out) const {
  for (const auto& [off, cp] : pages_)
    if (!cp.changed) out->push_back(cp.used);
}

void PageCache::DropUsedBefore(uint64_t stamp) {
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (!it->second.changed && it->second.used < stamp) {
      bytes_ -= it->second.bytes;
      Forget(it->first);
      it = pages_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace dbs::cdx
