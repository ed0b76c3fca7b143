/*
 * Moves a tag's position through its tree by keeping, in the tag, the path of (page, index) steps
 * from the root to a leaf entry, and copying that entry's key and record number into the tag.
 * Seeks descend once from the root with a predicate; First and Last start at the root's edge entry
 * and follow edges down; Next and Prev climb the path to the nearest step that can move, shift it,
 * then follow the opposite edge down. Each child reached is checked against the branch entry that
 * leads to it.
 */
#include "engine/cdx/cdx_tree.h"

#include <algorithm>

#include "engine/cdx/cdx_fatal.h"

namespace dbs::cdx {

Page& Tree::Root() {
  if (tag_.root == 0 || tag_.root == kNoPage)
    bag_.Fail(fatal::kIntegrity, "Tag " + tag_.name + " has no root page.");
  return bag_.GetPage(tag_, tag_.root);
}

Page& Tree::Child(const Entry& parent_entry) {
  Page& c = bag_.GetPage(tag_, parent_entry.child);
  // An empty child or any mismatch with the branch entry is reported as an integrity failure.
  if (c.entries.empty() || c.entries.back().key != parent_entry.key || c.entries.back().recno != parent_entry.recno)
    bag_.Fail(fatal::kIntegrity, "Branch entry differs from the last key of page " +
                                         std::to_string(parent_entry.child) + " (tag " + tag_.name + ").");
  return c;
}

void Tree::SetCurrent() {
  const Tag::Step& s = tag_.path.back();
  Page& p = bag_.GetPage(tag_, s.page);
  const Entry& e = p.entries[static_cast<size_t>(s.index)];
  tag_.cur_key = e.key;
  tag_.cur_recno = e.recno;
  tag_.positioned = true;
  tag_.before_first = tag_.after_last = false;
}

// Returns false so movement methods can end with it directly; the cleared path makes Next and Prev
// restart from the marks.
bool Tree::AfterLast() {
  tag_.path.clear();
  tag_.positioned = false;
  tag_.before_first = false;
  tag_.after_last = true;
  return false;
}

bool Tree::BeforeFirst() {
  tag_.path.clear();
  tag_.positioned = false;
  tag_.before_first = true;
  tag_.after_last = false;
  return false;
}

const Entry& Tree::Current() {
  const Tag::Step& s = tag_.path.back();
  Page& p = bag_.GetPage(tag_, s.page);
  if (s.index < 0 || static_cast<size_t>(s.index) >= p.entries.size())
    bag_.Fail(fatal::kIntegrity, "Key index out of range in page " + std::to_string(s.page) + ".");
  return p.entries[static_cast<size_t>(s.index)];
}

bool Tree::Descend(const Pred& pred) {
  tag_.path.clear();
  Page* p = &Root();
  for (int depth = 0;; ++depth) {
    if (depth > kMaxLevels) bag_.Fail(fatal::kIntegrity, "Index tree deeper than 64 levels.");
    // pred is false up to the target and true from it on, so partition_point yields the first
    // entry where it holds; e.g. leaf keys A, C, E sought for C give index 1.
    auto it = std::partition_point(p->entries.begin(), p->entries.end(), [&](const Entry& e) { return !pred(e); });
    int idx = static_cast<int>(it - p->entries.begin());
    if (p->IsLeaf()) {
      if (it == p->entries.end()) return AfterLast();
      tag_.path.push_back({p->offset, idx});
      SetCurrent();
      return true;
    }
    if (p->entries.empty()) bag_.Fail(fatal::kIntegrity, "Branch page without keys in tag " + tag_.name + ".");
    // No branch entry reaches the target, so the search goes on into the last child, whose leaf
    // then has no match either and the tag ends after its last key.
    if (it == p->entries.end()) idx = static_cast<int>(p->entries.size()) - 1;
    tag_.path.push_back({p->offset, idx});
    p = &Child(p->entries[static_cast<size_t>(idx)]);
  }
}

bool Tree::DescendEdge(bool rightmost) {
  for (int depth = 0;; ++depth) {
    if (depth > kMaxLevels) bag_.Fail(fatal::kIntegrity, "Index tree deeper than 64 levels.");
    const Tag::Step s = tag_.path.back();
    Page& p = bag_.GetPage(tag_, s.page);
    if (p.IsLeaf()) {
      // An empty leaf has no edge entry: going right ends before the first key, going left after
      // the last.
      if (p.entries.empty()) return rightmost ? BeforeFirst() : AfterLast();
      SetCurrent();
      return true;
    }
    Page& c = Child(p.entries[static_cast<size_t>(s.index)]);
    int idx = rightmost ? static_cast<int>(c.entries.size()) - 1 : 0;
    tag_.path.push_back({c.offset, idx});
  }
}

bool Tree::First() {
  tag_.path.clear();
  Page& r = Root();
  if (r.entries.empty()) return AfterLast();
  tag_.path.push_back({r.offset, 0});
  return DescendEdge(false);
}

bool Tree::Last() {
  tag_.path.clear();
  Page& r = Root();
  if (r.entries.empty()) return BeforeFirst();
  tag_.path.push_back({r.offset, static_cast<int>(r.entries.size()) - 1});
  return DescendEdge(true);
}

bool Tree::Next() {
  // Unpositioned: from the before-first mark Next starts at the first key; otherwise it stays
  // after the last.
  if (!tag_.positioned || tag_.path.empty()) return tag_.before_first ? First() : AfterLast();
  while (!tag_.path.empty()) {
    Tag::Step& s = tag_.path.back();
    Page& p = bag_.GetPage(tag_, s.page);
    // Climb until a step has an entry to its right, advance it, then descend the leftmost edge; at
    // a leaf's last entry this enters the parent's next child at index 0.
    if (static_cast<size_t>(s.index) + 1 < p.entries.size()) {
      ++s.index;
      return DescendEdge(false);
    }
    tag_.path.pop_back();
  }
  return AfterLast();
}

bool Tree::Prev() {
  if (!tag_.positioned || tag_.path.empty()) return tag_.after_last ? Last() : BeforeFirst();
  while (!tag_.path.empty()) {
    Tag::Step& s = tag_.path.back();
    if (s.index > 0) {
      --s.index;
      return DescendEdge(true);
    }
    tag_.path.pop_back();
  }
  return BeforeFirst();
}

bool Tree::SeekEntry(std::string_view key, uint32_t recno) {
  return Descend([&](const Entry& e) { return CompareEntry(e.key, e.recno, key, recno) >= 0; });
}

bool Tree::SeekPrefix(std::string_view prefix, bool above) {
  if (above) return Descend([&](const Entry& e) { return ComparePrefix(e.key, prefix) > 0; });
  return Descend([&](const Entry& e) { return ComparePrefix(e.key, prefix) >= 0; });
}

bool Tree::SeekLastPrefix(std::string_view prefix, bool below) {
  // Find the first entry past the wanted range and step back one; with nothing past it the tag's
  // last key is the answer. E.g. keys AA, AB, B with prefix A: the seek lands on B and Prev gives
  // AB.
  bool at = SeekPrefix(prefix, !below);
  if (!at) return Last();
  return Prev();
}

uint64_t Tree::CountKeys() {
  uint64_t n = 0;
  if (!First()) return 0;
  // Walk leaf by leaf along the path.
  for (;;) {
    Tag::Step& s = tag_.path.back();
    Page& p = bag_.GetPage(tag_, s.page);
    n += p.entries.size();
    // Moving to the leaf's last entry makes Next enter the following leaf, so each leaf is counted
    // once by its size.
    s.index = static_cast<int>(p.entries.size()) - 1;
    if (!Next()) break;
  }
  return n;
}

}  // namespace dbs::cdx
