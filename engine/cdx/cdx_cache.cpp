#include "engine/cdx/cdx_cache.h"

#include <algorithm>

namespace dbs::cdx {

namespace {

// A list node and a hash-map node per page, beyond the page itself.
constexpr size_t kNodeOverhead = 96;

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

CachedPage* PageCache::Touch(uint32_t offset, uint64_t stamp) {
  auto it = index_.find(offset);
  if (it == index_.end()) return nullptr;
  if (it->second != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second);
  it->second->used = stamp;
  return &*it->second;
}

CachedPage& PageCache::Put(Page page, bool changed, uint64_t stamp) {
  const uint32_t offset = page.offset;
  auto it = index_.find(offset);
  if (it == index_.end()) {
    lru_.emplace_front();
    it = index_.emplace(offset, lru_.begin()).first;
  } else {
    bytes_ -= it->second->bytes;
    if (it->second != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second);
  }
  CachedPage& cp = *it->second;
  cp.page = std::move(page);
  cp.offset = offset;
  cp.used = stamp;
  cp.bytes = PageFootprint(cp.page);
  bytes_ += cp.bytes;
  cp.changed = false;
  if (changed) MarkChanged(offset);
  return cp;
}

bool PageCache::MarkChanged(uint32_t offset) {
  auto it = index_.find(offset);
  if (it == index_.end()) return false;
  if (!it->second->changed) {
    it->second->changed = true;
    changed_.push_back(offset);
  }
  return true;
}

bool PageCache::erase(uint32_t offset) {
  auto it = index_.find(offset);
  if (it == index_.end()) return false;
  bytes_ -= it->second->bytes;
  lru_.erase(it->second);
  index_.erase(it);
  return true;
}

void PageCache::clear() {
  lru_.clear();
  index_.clear();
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
    auto it = index_.find(off);
    if (it != index_.end() && it->second->changed) out.push_back(&*it->second);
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

uint64_t PageCache::OldestStamp() const {
  for (auto it = lru_.rbegin(); it != lru_.rend(); ++it)
    if (!it->changed) return it->used;
  return 0;
}

bool PageCache::DropOldest() {
  for (auto it = lru_.rbegin(); it != lru_.rend(); ++it) {
    if (it->changed) continue;
    return erase(it->offset);
  }
  return false;
}

}  // namespace dbs::cdx
