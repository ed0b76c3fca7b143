// Moving through a tag's tree: first, last, next, previous and the searches
// that seeking and key maintenance use. The position lives in the tag (the
// path from the root to a leaf entry); every page comes through the bag's
// page layer, so the caller holds at least the bag's read lock.
//
// On every descent each branch entry is checked against the last key and
// record number of the child it leads to.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/cdx/cdx_bag.h"

namespace dbs::cdx {

class Tree {
 public:
  Tree(Bag& bag, Tag& tag) : bag_(bag), tag_(tag) {}

  // Each returns true when positioned on a key; otherwise the tag is
  // marked before its first or after its last key.
  bool First();
  bool Last();
  bool Next();
  bool Prev();
  // First entry whose (key, record number) is not below the given pair.
  bool SeekEntry(std::string_view key, uint32_t recno);
  // First entry whose key, cut to the length of `prefix`, is not below
  // `prefix` (or, with `above`, above it).
  bool SeekPrefix(std::string_view prefix, bool above);
  // Last entry whose key cut to |prefix| is not above `prefix` (or, with
  // `below`, below it).
  bool SeekLastPrefix(std::string_view prefix, bool below);

  // The entry at the position (valid while positioned).
  const Entry& Current();
  // Number of keys in the tag (walks every leaf).
  uint64_t CountKeys();

 private:
  using Pred = std::function<bool(const Entry&)>;  // true from the target on
  bool Descend(const Pred& pred);
  bool DescendEdge(bool rightmost);  // from the last branch step of the path
  Page& Child(const Entry& parent_entry);
  Page& Root();
  void SetCurrent();
  bool AfterLast();
  bool BeforeFirst();

  Bag& bag_;
  Tag& tag_;
};

}  // namespace dbs::cdx
