/*
 * Edits one tag's B-tree in place: Add and Delete descend to a leaf, change it while keeping its
 * cached pool measure exact, and hand node flags to Propagate. Propagate walks the recorded
 * descent path from the leaf's parent up to the root; each branch page settles its child's flags
 * in SettleChild, which refreshes the child's branch entry, rebalances a window of adjacent
 * children and returns flags of its own for the level above. At the root, an emptied branch root
 * turns into an empty leaf and an overfull root is split until it fits. Every branch entry holds
 * the key and record number of its child's last entry, and the pages of each level are doubly
 * linked through left and right; the balancing routines keep both. path_ is filled by Descend and
 * read by Propagate, so they run in that order for each edit.
 */
#include "engine/cdx/cdx_maint.h"

#include <algorithm>
#include <iterator>

#include "engine/cdx/cdx_fatal.h"

namespace dbs::cdx {

namespace {

// True when `p` ends with exactly (key, recno); an empty page never matches. It checks branch
// entries against their child and tells whether a branch page's last entry moved.
bool SameLast(const Page& p, const std::string& key, uint32_t recno) {
  return !p.entries.empty() && p.entries.back().key == key && p.entries.back().recno == recno;
}

}  // namespace

// Measures from scratch, unlike TreeEditor::Free, which reuses a page's cached measure.
int LeafFree(const Page& leaf, uint8_t fill) { return kLeafPool - LeafPoolBytes(leaf.entries, leaf.widths, fill); }

// capacity_ is the most entries a branch page may hold for this key length; every branch overflow
// test compares against it.
TreeEditor::TreeEditor(Bag& bag, Tag& tag) : bag_(bag), tag_(tag), capacity_(BranchCapacity(tag.key_length)) {}

Page& TreeEditor::Get(uint32_t offset) { return bag_.GetPage(tag_, offset); }

void TreeEditor::Changed(Page& p) {
  // -1 marks the cached measure unknown, so Free measures again; callers that know the new measure
  // assign pool_bytes only after calling this.
  p.pool_bytes = -1;
  bag_.MarkChanged(tag_, p.offset);
}

// Stored bytes are the key length less the leading bytes shared with the previous key (dup) and
// the trailing fill bytes (trail), the trail capped by what its count field holds. A leaf's first
// key shares nothing.
int TreeEditor::StoredBehind(const Entry* prev, const Entry& e, const LeafWidths& w) const {
  const int len = tag_.key_length;
  if (!prev) return len - std::min(TrailingCount(e.key, tag_.fill), static_cast<int>(w.TrailMask()));
  const int prev_trail = std::min(TrailingCount(prev->key, tag_.fill), static_cast<int>(w.TrailMask()));
  const LeafCounts c = CountsAfter(prev->key, prev_trail, e.key, tag_.fill, w);
  return len - c.dup - c.trail;
}

int TreeEditor::Free(Page& leaf) const {
  // Measures only when the cache is unknown, that is after Changed or on a page never measured.
  if (leaf.pool_bytes < 0) leaf.pool_bytes = LeafPoolBytes(leaf.entries, leaf.widths, tag_.fill);
#ifndef NDEBUG
  // A page changed without Changed() would keep a stale measure.
  if (leaf.pool_bytes != LeafPoolBytes(leaf.entries, leaf.widths, tag_.fill))
    bag_.Fail(fatal::kIntegrity, "Stale pool measure of page " + std::to_string(leaf.offset) + ".");
#endif
  return kLeafPool - leaf.pool_bytes;
}

Page& TreeEditor::NewPage(uint16_t attr) {
  Page p;
  p.offset = bag_.TakePage();
  p.attr = attr;
  // A leaf starts with the widths for record number 0, the narrowest; Add widens them as larger
  // record numbers arrive.
  if (attr & kAttrLeaf) p.widths = WidthsFor(tag_.key_length, 0);
  return bag_.PutPage(tag_, std::move(p));
}

void TreeEditor::LinkAfter(Page& prev, Page& fresh) {
  fresh.left = prev.offset;
  fresh.right = prev.right;
  if (!IsNoPage(prev.right)) {
    Page& r = Get(prev.right);
    r.left = fresh.offset;
    Changed(r);
  }
  prev.right = fresh.offset;
  Changed(prev);
  Changed(fresh);
}

void TreeEditor::Remove(uint32_t offset) {
  uint32_t left, right;
  {
    // The links are copied out before the neighbours are edited and the page is freed.
    Page& p = Get(offset);
    left = p.left;
    right = p.right;
  }
  if (!IsNoPage(left)) {
    Page& l = Get(left);
    l.right = right;
    Changed(l);
  }
  if (!IsNoPage(right)) {
    Page& r = Get(right);
    r.left = left;
    Changed(r);
  }
  bag_.FreePage(offset);
}

// Fails the whole operation unless each two consecutive pages point at each other both ways; one
// page always passes.
void TreeEditor::CheckLinks(const std::vector<Page*>& pages) {
  for (size_t j = 1; j < pages.size(); ++j) {
    if (pages[j]->left != pages[j - 1]->offset || pages[j - 1]->right != pages[j]->offset)
      bag_.Fail(fatal::kIntegrity, "Neighbour links of pages " + std::to_string(pages[j - 1]->offset) + " and " +
                                           std::to_string(pages[j]->offset) + " do not match (tag " + tag_.name +
                                           ").");
  }
}

// Greedy: keys are taken in order while the pool holds them. A larger record number widens every
// entry, so the test charges the new width to all count+1 entries. For example, with entry width 4
// and two keys storing 10 and 6 bytes, a third storing 8 fits only if 3*4+16+8=36 is at most
// kLeafPool.
size_t TreeEditor::FillLeaf(const std::vector<Entry>& keys, size_t from, LeafWidths* widths, int* pool) const {
  const int len = tag_.key_length;
  size_t count = 0;
  int stored_sum = 0;
  uint32_t max_rec = 0;
  int prev_trail = 0;
  LeafWidths w = WidthsFor(len, 0);
  for (size_t j = from; j < keys.size(); ++j) {
    const Entry& e = keys[j];
    uint32_t m = std::max(max_rec, e.recno);
    LeafWidths wm = m > w.RecMask() ? WidthsFor(len, m) : w;
    // The first key taken is measured against an empty predecessor with no trail.
    LeafCounts c = CountsAfter(count == 0 ? std::string_view{} : keys[j - 1].key, prev_trail, e.key, tag_.fill, wm);
    int stored = len - c.dup - c.trail;
    // Stops at the first key that does not fit; later keys are not tried, so each leaf gets a
    // contiguous run.
    if (static_cast<int>(count + 1) * wm.eb + stored_sum + stored > kLeafPool) break;
    ++count;
    stored_sum += stored;
    max_rec = m;
    w = wm;
    prev_trail = c.trail;
  }
  *widths = WidthsFor(len, max_rec);
  // With no key taken, max_rec stays 0, giving the narrowest widths and a pool of 0.
  if (pool) *pool = static_cast<int>(count) * widths->eb + stored_sum;
  return count;
}

bool TreeEditor::FitsLeaf(const std::vector<Entry>& keys, LeafWidths* widths) const {
  return FillLeaf(keys, 0, widths) == keys.size();
}

bool TreeEditor::CanTake(Page& leaf, const Entry& next) const {
  const int len = tag_.key_length;
  uint32_t max_rec = next.recno;
  for (const Entry& e : leaf.entries) max_rec = std::max(max_rec, e.recno);
  const LeafWidths w = WidthsFor(len, max_rec);
  // With other count widths, the cached measure no longer counts the same stored bytes, so a copy
  // with `next` is measured in full.
  if (w.db != leaf.widths.db || w.tb != leaf.widths.tb) {
    // A leaf of another program with other count widths: measured afresh.
    std::vector<Entry> probe = leaf.entries;
    probe.push_back(next);
    LeafWidths unused;
    return FitsLeaf(probe, &unused);
  }
  // The stored bytes do not depend on the entry width, only on the count
  // widths, which are the same: the leaf's own measure serves.
  const int n = static_cast<int>(leaf.entries.size());
  // Stored bytes of the present keys: used pool bytes less one entry width per key.
  int stored_sum = kLeafPool - Free(leaf) - n * leaf.widths.eb;
  int stored_next = len;
  if (n > 0) {
    const std::string& last = leaf.entries.back().key;
    int last_trail = std::min(TrailingCount(last, tag_.fill), static_cast<int>(w.TrailMask()));
    LeafCounts c = CountsAfter(last, last_trail, next.key, tag_.fill, w);
    stored_next = len - c.dup - c.trail;
  } else {
    stored_next = len - std::min(TrailingCount(next.key, tag_.fill), static_cast<int>(w.TrailMask()));
  }
  // w.eb exceeds the leaf's own entry width when next.recno needs a wider record field; the wider
  // width is charged to all n+1 entries.
  return (n + 1) * w.eb + stored_sum + stored_next <= kLeafPool;
}

// ---------------------------------------------------------------- descent

void TreeEditor::Descend(std::string_view key, uint32_t recno, bool by_key_only) {
  // path_ gets one step per level, root first; Add, Delete and Propagate read it afterwards.
  path_.clear();
  if (tag_.root == 0 || IsNoPage(tag_.root))
    bag_.Fail(fatal::kIntegrity, "Tag " + tag_.name + " has no root page.");
  // With by_key_only the record number is ignored, so a unique tag lands on the first entry whose
  // key is equal or greater.
  auto not_below = [&](const Entry& e) {
    return by_key_only ? CompareKeys(e.key, key) >= 0 : CompareEntry(e.key, e.recno, key, recno) >= 0;
  };
  uint32_t off = tag_.root;
  Page* page = &Get(off);
  for (int depth = 0;; ++depth) {
    // Bounds the descent if child links form a cycle.
    if (depth > kMaxLevels) bag_.Fail(fatal::kIntegrity, "Index tree deeper than 64 levels.");
    Page& p = *page;
    // Entries are in order, so the first one not below is found by halving.
    auto it = std::partition_point(p.entries.begin(), p.entries.end(), [&](const Entry& e) { return !not_below(e); });
    // At a leaf idx is the matching entry or the insertion point; it can equal the entry count.
    int idx = static_cast<int>(it - p.entries.begin());
    if (p.IsLeaf()) {
      path_.push_back({off, idx});
      return;
    }
    if (p.entries.empty()) bag_.Fail(fatal::kIntegrity, "Branch page without keys in tag " + tag_.name + ".");
    // A key above every branch entry follows the last child, where it will be appended.
    if (it == p.entries.end()) --idx;
    path_.push_back({off, idx});
    // Cached pages stay where they are while others are read, so the entry
    // can be held by reference.
    const Entry& pe = p.entries[static_cast<size_t>(idx)];
    const uint32_t child = pe.child;
    Page& c = Get(child);
    // A branch entry that does not equal its child's last entry stops the descent as corrupt.
    if (!SameLast(c, pe.key, pe.recno))
      bag_.Fail(fatal::kIntegrity, "Branch entry differs from the last key of page " + std::to_string(child) +
                                           " (tag " + tag_.name + ").");
    off = child;
    page = &c;
  }
}

// ---------------------------------------------------------------- add, delete

bool TreeEditor::Add(std::string_view key, uint32_t recno) {
  // A wrong-length key is fatal here, while Delete just returns false.
  if (static_cast<int>(key.size()) != tag_.key_length)
    bag_.Fail(fatal::kIntegrity, "Key of wrong length for tag " + tag_.name + ".");
  // Unique tags descend by key alone, so the entry found may carry any record number.
  Descend(key, recno, tag_.unique);
  Step s = path_.back();
  Page& leaf = Get(s.page);
  size_t idx = static_cast<size_t>(s.index);
  if (idx < leaf.entries.size()) {
    const Entry& e = leaf.entries[idx];
    if (e.key == key && (tag_.unique || e.recno == recno)) return false;
  }
  // The pool measure follows the insertion: the new key's stored bytes
  // behind its predecessor, and the next key's behind the new one instead.
  const int n = static_cast<int>(leaf.entries.size());
  // Stored bytes of the current keys, from the cached measure.
  int stored = kLeafPool - Free(leaf) - n * leaf.widths.eb;
  Entry e;
  e.key.assign(key.data(), key.size());
  e.recno = recno;
  const Entry* prev = idx > 0 ? &leaf.entries[idx - 1] : nullptr;
  // Inserting between A and C adds A→new and new→C and drops A→C; at either end the missing terms
  // fall away.
  stored += StoredBehind(prev, e, leaf.widths);
  if (idx < leaf.entries.size()) {
    const Entry& next = leaf.entries[idx];
    stored += StoredBehind(&e, next, leaf.widths) - StoredBehind(prev, next, leaf.widths);
  }
  // Widening follows the measure, which depends only on the count widths; each step adds one byte
  // to every entry and eight bits to the record field.
  while (recno > leaf.widths.RecMask()) {
    leaf.widths.eb += 1;
    leaf.widths.rb += 8;
  }
  leaf.entries.insert(leaf.entries.begin() + static_cast<std::ptrdiff_t>(idx), std::move(e));
  Changed(leaf);
  // Assigned after Changed, which reset the measure; debug builds then check it in Free.
  leaf.pool_bytes = (n + 1) * leaf.widths.eb + stored;
  int free = Free(leaf);
  int flags = 0;
  if (idx + 1 == leaf.entries.size()) flags |= node::kNewLast;
  if (free < 0) flags |= node::kSplit;
  // Balance is asked for only when the leaf has room for one more entry and neighbours on both
  // sides.
  if (free >= leaf.widths.eb && !IsNoPage(leaf.left) && !IsNoPage(leaf.right)) flags |= node::kBalance;
  Propagate(flags);
  return true;
}

bool TreeEditor::Delete(std::string_view key, uint32_t recno) {
  if (static_cast<int>(key.size()) != tag_.key_length) return false;
  // Descent by full entry, so even in a unique tag only the exact (key, recno) is removed.
  Descend(key, recno, false);
  Step s = path_.back();
  Page& leaf = Get(s.page);
  size_t idx = static_cast<size_t>(s.index);
  if (idx >= leaf.entries.size() || leaf.entries[idx].key != key || leaf.entries[idx].recno != recno) return false;
  // The pool measure follows the removal: the next key is stored behind the
  // removed key's predecessor instead.
  const int n = static_cast<int>(leaf.entries.size());
  int stored = kLeafPool - Free(leaf) - n * leaf.widths.eb;
  const Entry* prev = idx > 0 ? &leaf.entries[idx - 1] : nullptr;
  const Entry& gone = leaf.entries[idx];
  stored -= StoredBehind(prev, gone, leaf.widths);
  if (idx + 1 < leaf.entries.size()) {
    const Entry& next = leaf.entries[idx + 1];
    stored += StoredBehind(prev, next, leaf.widths) - StoredBehind(&gone, next, leaf.widths);
  }
  leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(idx));
  Changed(leaf);
  leaf.pool_bytes = (n - 1) * leaf.widths.eb + stored;
  int flags = 0;
  // Removing the last entry changes the leaf's last key; an emptied leaf also gets kJoin.
  if (idx == leaf.entries.size()) flags |= node::kNewLast;
  if (leaf.entries.empty()) flags |= node::kJoin;
  // The next key's duplicate count against its new predecessor can be
  // smaller, so its stored part grows: the leaf may overflow.
  int free = Free(leaf);
  if (free < 0) flags |= node::kSplit;
  // Unlike Add, room alone asks for balance, with no test of neighbours.
  if (free >= leaf.widths.eb) flags |= node::kBalance;
  Propagate(flags);
  return true;
}

// ---------------------------------------------------------------- propagation

void TreeEditor::Propagate(int flags) {
  // Each level's returned flags become the child flags for the level above; path_[0] is the root,
  // which nothing settles. A leaf root skips this loop.
  for (size_t level = path_.size() - 1; level > 0; --level) {
    const Step& parent = path_[level - 1];
    flags = SettleChild(parent.page, parent.index, flags);
  }
  // The root.
  for (int rounds = 0;; ++rounds) {
    if (rounds > kMaxLevels) bag_.Fail(fatal::kIntegrity, "Index tree deeper than 64 levels.");
    Page& root = Get(tag_.root);
    // A branch root whose children all went away becomes an empty leaf root at the same offset.
    if (!root.IsLeaf() && root.entries.empty()) {
      root.attr = kAttrLeaf | kAttrRoot;
      root.widths = WidthsFor(tag_.key_length, 0);
      root.left = root.right = kNoPage;
      Changed(root);
      return;
    }
    bool over = root.IsLeaf() ? Free(root) < 0 : static_cast<int>(root.entries.size()) > capacity_;
    if (!over) return;
    // Each split adds one level; the loop repeats until the root fits, bounded by kMaxLevels
    // rounds.
    SplitRoot();
  }
}

void TreeEditor::SplitRoot() {
  Page& root = Get(tag_.root);
  // The root's content is copied out so it can move to a new page while the root keeps its offset.
  Page moved = root;
  Page& m = NewPage(static_cast<uint16_t>(root.attr & ~kAttrRoot));
  uint32_t moff = m.offset;
  moved.offset = moff;
  moved.attr = static_cast<uint16_t>(root.attr & ~kAttrRoot);
  moved.left = moved.right = kNoPage;
  // The copy replaces the fresh page wholesale, keeping the offset NewPage assigned; Changed then
  // drops the copied measure.
  m = std::move(moved);
  Changed(m);
  // The root keeps its offset, which the tag header names.
  Page& r = Get(tag_.root);
  Entry e;
  e.key = m.entries.back().key;
  e.recno = m.entries.back().recno;
  e.child = moff;
  r.attr = kAttrRoot;
  // The new root's single entry names the moved page by its last key, as every branch entry must.
  r.entries.assign(1, std::move(e));
  r.widths = {};
  r.left = r.right = kNoPage;
  Changed(r);
  if (m.IsLeaf()) {
    // Balancing the lone overfull child with kSplit spreads its keys over new pages to its right;
    // the returned flags are unused since Propagate tests the root again.
    BalanceLeaves(r, 0, node::kSplit);
  } else {
    BalanceBranches(r, 0, node::kSplit);
  }
}

int TreeEditor::SettleChild(uint32_t branch_off, int index, int child_flags) {
  Page& branch = Get(branch_off);
  // The branch page's last entry before balancing, so a change of it can be reported upward.
  std::string old_key;
  uint32_t old_rec = 0;
  if (!branch.entries.empty()) {
    old_key = branch.entries.back().key;
    old_rec = branch.entries.back().recno;
  }
  // index comes from path_, so it names an existing entry.
  Entry& pe = branch.entries[static_cast<size_t>(index)];
  Page& child = Get(pe.child);
  if (child_flags & node::kNewLast) {
    if (!child.entries.empty()) {
      pe.key = child.entries.back().key;
      pe.recno = child.entries.back().recno;
      Changed(branch);
    } else {
      // An emptied child has no last key to name; reporting it as joined lets balancing remove it.
      child_flags |= node::kJoin;
    }
  }
  int flags = child.IsLeaf() ? BalanceLeaves(branch, index, child_flags) : BalanceBranches(branch, index, child_flags);
  if (branch.entries.empty()) {
    flags |= node::kJoin;
  } else if (!SameLast(branch, old_key, old_rec)) {
    flags |= node::kNewLast;
  }
  if (static_cast<int>(branch.entries.size()) > capacity_) flags |= node::kSplit;
  return flags;
}

// ---------------------------------------------------------------- leaf balancing

int TreeEditor::BalanceLeaves(Page& branch, int index, int child_flags) {
  const int n = static_cast<int>(branch.entries.size());
  int flags = 0;
  int first, last;
  // Window: the child and its neighbours within this branch, at most three; at index 0 the child
  // and the one after it.
  if (index == 0) {
    first = 0;
    last = std::min(1, n - 1);
    // A window at an edge of the branch page that has a neighbour there asks the level above to
    // balance too.
    if (!IsNoPage(branch.left)) flags |= node::kBalance;
  } else {
    first = index - 1;
    last = std::min(index + 1, n - 1);
  }
  if (last == n - 1 && last - first + 1 < 3 && !IsNoPage(branch.right)) flags |= node::kBalance;
  const bool split = (child_flags & node::kSplit) != 0;
  const bool split_or_join = (child_flags & (node::kSplit | node::kJoin)) != 0;
  // Without split or join, work is done only on a balance request with at least two children.
  if (!split_or_join && !((child_flags & node::kBalance) && last - first + 1 >= 2)) return flags;

  std::vector<Page*> win;
  for (int j = first; j <= last; ++j) win.push_back(&Get(branch.entries[static_cast<size_t>(j)].child));
  CheckLinks(win);

  // Full children at the ends take no part.
  auto free_of = [&](Page* p) { return Free(*p); };
  // Full means no overflow and less room than one more entry width.
  auto full = [&](Page* p) {
    int f = free_of(p);
    return f >= 0 && f < p->widths.eb;
  };
  while (!win.empty() && full(win.front())) {
    win.erase(win.begin());
    ++first;
  }
  // With a split, a full child at the end of the window stays in it.
  if (!split) {
    while (!win.empty() && full(win.back())) {
      win.pop_back();
      --last;
    }
  }
  if (win.empty()) return flags;
  if (!split_or_join) {
    if (win.size() < 2) return flags;
    int sum = 0;
    for (Page* p : win)
      if (!full(p)) sum += free_of(p);
    // A plain balance goes on only when the free room of the non-full children adds up to a whole
    // pool, so at least one page can empty.
    if (sum < kLeafPool) return flags;
  }

  // A first child that cannot take even one more key keeps its keys.
  if (win.size() >= 2 && free_of(win[0]) >= 0) {
    const Entry* next = nullptr;
    for (size_t j = 1; j < win.size() && !next; ++j)
      if (!win[j]->entries.empty()) next = &win[j]->entries.front();
    // The next key is the first of the nearest later page with keys; an overflowing first child is
    // never dropped here.
    if (next && !CanTake(*win[0], *next)) {
      win.erase(win.begin());
      ++first;
    }
  }

  // Re-pack: the keys of the window fill its children from the left. Each
  // key moves once, out of its page and into the page it goes to.
  std::vector<Entry> keys;
  // Keys are moved out, leaving each window page empty until refilled in order.
  for (Page* p : win)
    keys.insert(keys.end(), std::make_move_iterator(p->entries.begin()), std::make_move_iterator(p->entries.end()));
  auto moved = [&](size_t from, size_t count) {
    return std::vector<Entry>(std::make_move_iterator(keys.begin() + static_cast<std::ptrdiff_t>(from)),
                              std::make_move_iterator(keys.begin() + static_cast<std::ptrdiff_t>(from + count)));
  };
  std::vector<uint32_t> order;  // the window's children after re-packing, in order
  size_t pos = 0;
  for (Page* p : win) {
    LeafWidths w;
    int pool = 0;
    // Pages at the end may take nothing and stay empty; they are removed below.
    size_t take = FillLeaf(keys, pos, &w, &pool);
    p->entries = moved(pos, take);
    p->widths = w;
    Changed(*p);
    // Assigned after Changed, which reset the measure, using the figure FillLeaf returned.
    p->pool_bytes = pool;
    pos += take;
    order.push_back(p->offset);
  }
  uint32_t last_off = win.back()->offset;
  win.clear();  // pointers may dangle once pages are freed below
  bool added = false, removed = false;
  if (pos < keys.size()) {
    // The rest goes to the right neighbour when it has room for it.
    Page& lastc = Get(last_off);
    if (!IsNoPage(lastc.right)) {
      Page& nb = Get(lastc.right);
      // The right neighbour lies outside the window, possibly under another branch page; the rest
      // goes in front of its keys, so its last key and the entry naming it stay unchanged.
      std::vector<Entry> combined(keys.begin() + static_cast<std::ptrdiff_t>(pos), keys.end());
      combined.insert(combined.end(), nb.entries.begin(), nb.entries.end());
      LeafWidths w;
      // All or nothing: if the combined keys do not fit, the neighbour is left alone and new
      // leaves take the rest.
      if (FitsLeaf(combined, &w)) {
        nb.entries = std::move(combined);
        nb.widths = w;
        Changed(nb);
        pos = keys.size();
      }
    }
    uint32_t prev = last_off;
    while (pos < keys.size()) {
      Page& fresh = NewPage(kAttrLeaf);
      LeafWidths w;
      int pool = 0;
      size_t take = FillLeaf(keys, pos, &w, &pool);
      // Without this, a key too large for an empty leaf would make the loop run forever.
      if (take == 0) bag_.Fail(fatal::kIntegrity, "Key does not fit into an empty leaf.");
      fresh.entries = moved(pos, take);
      fresh.widths = w;
      pos += take;
      LinkAfter(Get(prev), fresh);
      // LinkAfter marked fresh changed, resetting its measure, so the measure is stored
      // afterwards.
      fresh.pool_bytes = pool;
      order.push_back(fresh.offset);
      prev = fresh.offset;
      added = true;
    }
  }
  // Children left without keys leave the tree.
  std::vector<uint32_t> kept;
  for (uint32_t off : order) {
    if (Get(off).entries.empty()) {
      Remove(off);
      removed = true;
    } else {
      kept.push_back(off);
    }
  }
  std::vector<Entry> fresh_entries;
  for (uint32_t off : kept) {
    const Page& p = Get(off);
    Entry e;
    e.key = p.entries.back().key;
    e.recno = p.entries.back().recno;
    e.child = off;
    fresh_entries.push_back(std::move(e));
  }
  // The window's old entries give way to one entry per kept page, in order; entries outside the
  // window are untouched.
  branch.entries.erase(branch.entries.begin() + first, branch.entries.begin() + last + 1);
  branch.entries.insert(branch.entries.begin() + first, fresh_entries.begin(), fresh_entries.end());
  Changed(branch);
  if (static_cast<int>(branch.entries.size()) > capacity_) flags |= node::kSplit;
  if (added || removed) flags |= node::kBalance;
  return flags;
}

// ---------------------------------------------------------------- branch balancing

int TreeEditor::BalanceBranches(Page& branch, int index, int child_flags) {
  if (!(child_flags & (node::kSplit | node::kJoin | node::kBalance))) return 0;
  const int n = static_cast<int>(branch.entries.size());
  const bool split_or_join = (child_flags & (node::kSplit | node::kJoin)) != 0;
  int flags = 0;
  int first;
  // Window of up to three children around index; at the end it shifts left to keep three when n >
  // 3.
  if (n <= 3 || index <= 1) {
    first = 0;
  } else if (index == n - 1) {
    first = n - 3;
  } else {
    first = index - 1;
  }
  int last = std::min(first + 2, n - 1);
  // Unlike leaves, a window that reaches the last child always requests balance from above.
  if (last == n - 1) flags |= node::kBalance;
  if (!split_or_join && first == last) return flags;

  std::vector<Page*> win;
  for (int j = first; j <= last; ++j) win.push_back(&Get(branch.entries[static_cast<size_t>(j)].child));
  CheckLinks(win);

  // fewest starts above any page size so the first page sets it.
  auto stats = [&](int* total, int* fewest, int* most) {
    *total = 0;
    *fewest = capacity_ * 2 + 2;
    *most = 0;
    for (const Page* p : win) {
      int k = static_cast<int>(p->entries.size());
      *total += k;
      *fewest = std::min(*fewest, k);
      *most = std::max(*most, k);
    }
  };
  // Ceiling division: 25 entries with capacity 10 need 3 pages.
  auto pages_for = [&](int total) { return (total + capacity_ - 1) / capacity_; };
  int total, fewest, most;
  stats(&total, &fewest, &most);
  int needed = pages_for(total);
  // Worth moving when the window can shed two pages or its page sizes differ by more than half a
  // capacity. With capacity 10, sizes 10, 2, 3 (spread 8 > 5) qualify; 4, 3, 5 do not.
  bool worth = static_cast<int>(win.size()) - needed >= 2 || most - fewest > capacity_ / 2;
  // An overflowing only child may hand entries to its right neighbour, which
  // hangs below another branch page: that neighbour keeps its last entry, so
  // its own parent stays valid, as long as the two need no third page.
  bool outer_neighbour = false;
  if (total > 0 && (split_or_join || worth)) {
    // A one-child window means the branch page has one entry, so the right neighbour hangs under
    // another branch page. Its total exceeds capacity, so exactly two pages result.
    if (win.size() == 1 && most > capacity_ && !IsNoPage(win[0]->right) &&
        total + static_cast<int>(Get(win[0]->right).entries.size()) <= 2 * capacity_) {
      win.push_back(&Get(win[0]->right));
      outer_neighbour = true;
    } else {
      // Target sizes per page, at least 2: 25 entries over 3 pages give lo 8 and hi 9. End pages
      // already in range drop out while more than two remain.
      int lo = std::max(2, total / needed);
      int hi = std::max(lo, (total + needed - 1) / needed);
      auto settled = [&](const Page* p) {
        int k = static_cast<int>(p->entries.size());
        return k >= lo && k <= hi;
      };
      while (win.size() > 2 && settled(win.back())) {
        win.pop_back();
        --last;
      }
      while (win.size() > 2 && settled(win.front())) {
        win.erase(win.begin());
        ++first;
      }
    }
    stats(&total, &fewest, &most);
    needed = pages_for(total);
  }
  // A plain balance with nothing to gain stops; a split or join always redistributes.
  if (!split_or_join && (win.size() == 1 || !worth)) return flags;

  // Move: all entries of the window over as many pages as they need, the
  // pages differing by at most one entry.
  std::vector<Entry> all;
  // Entries are copied with their child links; the grandchild pages keep their order and links.
  for (const Page* p : win) all.insert(all.end(), p->entries.begin(), p->entries.end());
  std::vector<uint32_t> pages;
  for (const Page* p : win) pages.push_back(p->offset);
  win.clear();
  bool added = false, removed = false;
  // New pages go after the window's last page and surplus pages leave from the end; with total 0
  // needed is 0, so every window page is removed.
  while (static_cast<int>(pages.size()) < needed) {
    Page& fresh = NewPage(kAttrBranch);
    LinkAfter(Get(pages.back()), fresh);
    pages.push_back(fresh.offset);
    added = true;
  }
  while (static_cast<int>(pages.size()) > needed) {
    Remove(pages.back());
    pages.pop_back();
    removed = true;
  }
  size_t pos = 0;
  const int count = static_cast<int>(pages.size());
  for (int j = 0; j < count; ++j) {
    size_t remaining = all.size() - pos;
    // Ceiling share of what is left, so earlier pages take the extra entry: 25 over 3 pages gives
    // 9, 8, 8.
    size_t share = (remaining + static_cast<size_t>(count - j) - 1) / static_cast<size_t>(count - j);
    if (static_cast<int>(share) > capacity_)
      bag_.Fail(fatal::kIntegrity, "Branch page would hold more entries than its maximum (tag " + tag_.name + ").");
    Page& p = Get(pages[static_cast<size_t>(j)]);
    p.entries.assign(all.begin() + static_cast<std::ptrdiff_t>(pos),
                     all.begin() + static_cast<std::ptrdiff_t>(pos + share));
    Changed(p);
    pos += share;
  }
  if (outer_neighbour) {
    // Only the first page belongs to this branch.
    const Page& p = Get(pages[0]);
    // The neighbour still ends with its own last entry, so only this branch's entry for the first
    // page changes and its entry count stays the same.
    Entry& e = branch.entries[static_cast<size_t>(first)];
    e.key = p.entries.back().key;
    e.recno = p.entries.back().recno;
    Changed(branch);
    return flags;
  }
  std::vector<Entry> fresh_entries;
  for (uint32_t off : pages) {
    const Page& p = Get(off);
    Entry e;
    e.key = p.entries.back().key;
    e.recno = p.entries.back().recno;
    e.child = off;
    fresh_entries.push_back(std::move(e));
  }
  branch.entries.erase(branch.entries.begin() + first, branch.entries.begin() + last + 1);
  branch.entries.insert(branch.entries.begin() + first, fresh_entries.begin(), fresh_entries.end());
  Changed(branch);
  if (static_cast<int>(branch.entries.size()) > capacity_) flags |= node::kSplit;
  if (added || removed) flags |= node::kBalance;
  return flags;
}

}  // namespace dbs::cdx
