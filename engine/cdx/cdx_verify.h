// Structural check of an order bag, for tests and for the maintenance
// tool's verify command. It reads pages straight from the file and reports
// what it finds instead of stopping the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cdx/cdx_bag.h"

namespace dbs::cdx {

struct Finding {
  std::string tag;     // tag name ("" for the directory)
  uint32_t page = 0;   // page offset, 0 when not about one page
  std::string what;
  // A note is no damage: a state key maintenance leaves behind by its rules
  // (a key value of a unique tag whose only entry went away).
  bool note = false;
};

// Whether any finding is damage (not just a note).
bool AnyDamage(const std::vector<Finding>& findings);

// Optional access to the table, to compare every key with its record.
struct RecordKeys {
  uint32_t record_count = 0;
  // The key of record `recno` for `tag`, filled to the key length; false
  // when the record has no key in the tag (its FOR condition is false).
  std::function<bool(const Tag& tag, uint32_t recno, std::string* key)> key_of;
  // Optional: a second key a record's entry may hold, for a tag whose keys
  // come from an evaluator other than its stored key text (the entries
  // written by programs that evaluate the text then hold this one). False
  // when the tag has no second key.
  std::function<bool(const Tag& tag, uint32_t recno, std::string* key)> other_key_of;
};

struct VerifyOptions {
  // The tags were just built: a unique tag holds exactly the lowest record
  // number of each key value. Otherwise a unique tag may hold any record of
  // a key value, and a key value may have no entry at all (a note): the
  // record that came second gets no entry, not even when the first
  // record's key changes later.
  bool fresh_build = false;
  // Called while the keys are compared with the records, with the share of
  // the bag's comparisons done (0 to 1, rising; 1 at the end of the last tag).
  std::function<void(double done)> progress;
};

struct TagSummary {
  std::string name;
  uint64_t keys = 0;
  int levels = 0;
  uint64_t pages = 0;
};

// Checks one tag: every page reachable from the root decodes and has the
// right kind, pages of one level are linked left to right, branch entries
// equal their child's last key and record number, keys are in order (no
// equal keys in a unique tag), and with `records` each key equals its
// record's key and the number of keys matches the records that have one.
std::vector<Finding> VerifyTag(Bag& bag, Tag& tag, const RecordKeys* records, const VerifyOptions& opts = {},
                               TagSummary* summary = nullptr);
// Checks the directory and every tag of the bag.
std::vector<Finding> VerifyBag(Bag& bag, const RecordKeys* records, const VerifyOptions& opts = {},
                               std::vector<TagSummary>* summaries = nullptr);

std::string FormatFinding(const Finding& f);

}  // namespace dbs::cdx
