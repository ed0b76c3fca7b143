// Key maintenance of one tag: adding and removing single entries in the
// B-tree, with the rebalancing of neighbouring pages that keeps the tree
// compact (leaf re-packing, branch redistribution, new and emptied pages,
// root split and collapse).
//
// Every change of a page reports to its parent a combination of four
// conditions: new last key, split (a page holds more than it can), join (a
// page has no keys left) and balance (a page has room its neighbours could
// use). Each branch page on the way back up settles its child's report by
// balancing a window of up to three adjacent children.
//
// The caller holds the bag's write lock; pages change in the tag's cache and
// are written when the lock is released.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cdx/cdx_bag.h"

namespace dbs::cdx {

// Conditions a changed page reports to its parent.
namespace node {
inline constexpr int kNewLast = 1;
inline constexpr int kSplit = 2;
inline constexpr int kJoin = 4;
inline constexpr int kBalance = 8;
}  // namespace node

// Free bytes of a leaf's pool with its current entries and widths (negative
// when the entries do not fit).
int LeafFree(const Page& leaf, uint8_t fill);

class TreeEditor {
 public:
  TreeEditor(Bag& bag, Tag& tag);

  // Adds (key, recno); `key` has exactly the tag's key length. Nothing is
  // added when an equal entry exists: in a unique tag any entry with an equal
  // key, otherwise one with an equal key and record number. True when added.
  bool Add(std::string_view key, uint32_t recno);
  // Removes the entry (key, recno); true when it existed.
  bool Delete(std::string_view key, uint32_t recno);

 private:
  struct Step {
    uint32_t page = 0;
    int index = 0;
  };
  // Descends to the leaf for (key, recno); `by_key_only` ignores record
  // numbers (unique tags). The path ends at the leaf and its entry index.
  void Descend(std::string_view key, uint32_t recno, bool by_key_only);
  // Settles the leaf's report from the bottom of the path up to the root.
  void Propagate(int leaf_flags);
  // A branch page settles the report of its child at `index`.
  int SettleChild(uint32_t branch, int index, int child_flags);
  int BalanceLeaves(Page& branch, int index, int child_flags);
  int BalanceBranches(Page& branch, int index, int child_flags);
  void SplitRoot();

  Page& Get(uint32_t offset);
  // Marks a page changed (to be written; its pool measure is gone).
  void Changed(Page& p);
  // Free bytes of a leaf's pool, measured once per change.
  int Free(Page& leaf) const;
  // Key bytes `e` stores in a leaf with widths `w` behind `prev` (nullptr:
  // as the leaf's first key).
  int StoredBehind(const Entry* prev, const Entry& e, const LeafWidths& w) const;
  Page& NewPage(uint16_t attr);
  // Links a new page between `prev` and prev's right neighbour.
  void LinkAfter(Page& prev, Page& fresh);
  // Unlinks a page from its neighbours and frees it.
  void Remove(uint32_t offset);
  void CheckLinks(const std::vector<Page*>& pages);
  // Entries of `keys` from `from` on that fit into one leaf, the widths for
  // them and (when `pool` is given) the pool bytes they take.
  size_t FillLeaf(const std::vector<Entry>& keys, size_t from, LeafWidths* widths, int* pool = nullptr) const;
  bool FitsLeaf(const std::vector<Entry>& keys, LeafWidths* widths) const;
  // Whether `leaf` could take `next` after its last key, its entries at the
  // narrowest width for all of them (as FitsLeaf of the leaf's keys and
  // `next` says, without copying them).
  bool CanTake(Page& leaf, const Entry& next) const;

  Bag& bag_;
  Tag& tag_;
  int capacity_;
  std::vector<Step> path_;
};

}  // namespace dbs::cdx
