/*
 * Checks an order bag by reading pages straight from the file and collecting findings instead of
 * stopping. VerifyTag walks one tag level by level from the root, carrying for each page the
 * branch entry that named it, then checks the order of the leaf keys and, given record access,
 * compares keys with records in both directions. VerifyBag verifies the directory as a tag, walks
 * it again to match its entries against the loaded tags' header offsets, and verifies every tag
 * with progress scaled to the whole bag.
 */
#include "engine/cdx/cdx_verify.h"

#include <algorithm>
#include <map>
#include <set>

namespace dbs::cdx {

bool AnyDamage(const std::vector<Finding>& findings) {
  // Notes do not count; an empty list has no damage.
  for (const Finding& f : findings)
    if (!f.note) return true;
  return false;
}

std::string FormatFinding(const Finding& f) {
  // E.g. tag CUST, page 1024 gives "tag CUST, page 1024: page cannot be read"; page 0 is left out
  // and a note gets the prefix "note: ".
  std::string s = f.note ? std::string("note: ") : std::string();
  s += f.tag.empty() ? std::string("directory") : "tag " + f.tag;
  if (f.page) s += ", page " + std::to_string(f.page);
  return s + ": " + f.what;
}

namespace {

struct Walk {
  Bag& bag;
  const Tag& tag;
  std::vector<Finding>& out;
  uint64_t file_size = 0;

  // Directory findings carry an empty tag name, which FormatFinding shows as directory.
  void Add(uint32_t page, std::string what) { out.push_back({tag.directory ? "" : tag.name, page, std::move(what)}); }

  bool Read(uint32_t off, Page* p) {
    // Offsets are checked before reading: 0, kNoPage, offsets off a page boundary and pages
    // running past the file end are reported, not read.
    if (off == 0 || off == kNoPage || off % kPageSize != 0 || uint64_t{off} + kPageSize > file_size) {
      Add(off, "page offset out of range");
      return false;
    }
    uint8_t buf[kPageSize];
    if (!bag.file()->ReadExact(off, buf, kPageSize).ok()) {
      Add(off, "page cannot be read");
      return false;
    }
    std::string why;
    // The decoder's own reason becomes the finding.
    if (!DecodePage(buf, off, tag.key_length, tag.fill, p, &why)) {
      Add(off, why);
      return false;
    }
    return true;
  }
};

// Passes the share of one tag's comparisons done on to a progress callback,
// about a hundred times per tag.
struct Progress {
  const std::function<void(double)>& report;
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t next = 0;

  void Step() {
    // The first step always reports because next starts at 0, then about every hundredth of total,
    // and always at total; e.g. total 250 reports at 1, 3, 5 and so on to 250. Without a callback
    // nothing is counted.
    if (!report || (++done < next && done != total)) return;
    report(static_cast<double>(done) / static_cast<double>(total));
    next = done + std::max<uint64_t>(1, total / 100);
  }
};

}  // namespace

std::vector<Finding> VerifyTag(Bag& bag, Tag& tag, const RecordKeys* records, const VerifyOptions& opts,
                               TagSummary* summary) {
  std::vector<Finding> out;
  Walk w{bag, tag, out};
  if (!bag.file()->Size(&w.file_size).ok()) {
    w.Add(0, "file size cannot be read");
    return out;
  }
  if (summary) *summary = TagSummary{tag.name};
  // level holds one depth's page offsets left to right; expect, parallel to it, holds the branch
  // entry naming each page and is empty for the root.
  std::vector<uint32_t> level{tag.root};
  std::vector<Entry> expect;   // for level[i]: the branch entry that names it
  std::set<uint32_t> seen;
  std::vector<Entry> keys;     // all leaf entries in order
  int depth = 0;
  bool leaf_level_seen = false;
  while (!level.empty()) {
    if (++depth > kMaxLevels) {
      w.Add(0, "tree deeper than 64 levels");
      break;
    }
    std::vector<Page> pages;
    std::vector<uint32_t> next;
    std::vector<Entry> next_expect;
    bool any_leaf = false, any_branch = false;
    for (size_t i = 0; i < level.size(); ++i) {
      uint32_t off = level[i];
      // A page shared by two branches or reached through a cycle is skipped; i still indexes
      // expect, so later pages stay paired with their entries.
      if (!seen.insert(off).second) {
        w.Add(off, "page reached twice");
        continue;
      }
      Page p;
      if (!w.Read(off, &p)) continue;
      // Depth 1 is the root level; only there may a page be empty or carry the root attribute.
      bool is_root = depth == 1;
      if (p.IsRoot() != is_root) w.Add(off, is_root ? "root page without root attribute" : "root attribute below the root");
      if (!is_root && p.entries.empty()) w.Add(off, "page without keys below the root");
      if (!expect.empty() && !p.entries.empty()) {
        const Entry& e = expect[i];
        if (p.entries.back().key != e.key || p.entries.back().recno != e.recno)
          w.Add(off, "branch entry differs from the page's last key and record number");
      }
      if (p.IsLeaf()) {
        any_leaf = true;
        if (p.widths.RecMask() < 1) w.Add(off, "leaf record-number width 0");
        for (const Entry& e : p.entries) keys.push_back(e);
      } else {
        any_branch = true;
        for (const Entry& e : p.entries) {
          next.push_back(e.child);
          next_expect.push_back(e);
        }
      }
      pages.push_back(std::move(p));
    }
    if (any_leaf && any_branch) w.Add(0, "leaves and branch pages on one level (level " + std::to_string(depth) + ")");
    if (any_leaf) leaf_level_seen = true;
    // Links of the level, left to right.
    for (size_t i = 0; i < pages.size(); ++i) {
      const Page& p = pages[i];
      // Only pages that decoded take part, so a skipped page changes the links expected of its
      // neighbours.
      uint32_t want_left = i == 0 ? kNoPage : pages[i - 1].offset;
      uint32_t want_right = i + 1 == pages.size() ? kNoPage : pages[i + 1].offset;
      if (p.left != want_left) w.Add(p.offset, "left neighbour link does not name the page before it");
      if (p.right != want_right) w.Add(p.offset, "right neighbour link does not name the page after it");
    }
    if (summary) {
      summary->levels = depth;
      summary->pages += pages.size();
    }
    // The walk ends at the first level holding any leaf, a mixed level included.
    if (any_leaf) break;
    level = std::move(next);
    expect = std::move(next_expect);
  }
  // Reported only when nothing else was found, since an earlier finding can already explain a
  // missing leaf level.
  if (!leaf_level_seen && out.empty()) w.Add(0, "tree has no leaf level");

  // Order of the keys.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (static_cast<int>(keys[i].key.size()) != tag.key_length) w.Add(0, "key of wrong length");
    if (i == 0) continue;
    // Entries must rise strictly by key and then record number.
    int c = CompareEntry(keys[i - 1].key, keys[i - 1].recno, keys[i].key, keys[i].recno);
    if (c >= 0) w.Add(0, "keys out of order at record " + std::to_string(keys[i].recno));
    if (tag.unique && keys[i - 1].key == keys[i].key)
      w.Add(0, "unique tag holds a second key for record " + std::to_string(keys[i].recno));
  }
  if (summary) summary->keys = keys.size();

  // The directory is skipped: its entries name tag headers, not records.
  if (records && records->key_of && !tag.directory) {
    // Each key and then each record is compared once.
    Progress report{opts.progress, keys.size() + records->record_count};
    std::set<uint32_t> recnos;
    for (const Entry& e : keys) {
      report.Step();
      // Record numbers run from 1 to record_count; a key outside that range is damage and skips
      // the other checks for it.
      if (e.recno == 0 || e.recno > records->record_count) {
        w.Add(0, "key for record " + std::to_string(e.recno) + " beyond the table");
        continue;
      }
      if (!recnos.insert(e.recno).second) w.Add(0, "second key for record " + std::to_string(e.recno));
      std::string k, other;
      if (!records->key_of(tag, e.recno, &k)) {
        w.Add(0, "key for record " + std::to_string(e.recno) + " whose FOR condition is false");
      } else if (k != e.key &&
                 !(records->other_key_of && records->other_key_of(tag, e.recno, &other) && other == e.key)) {
        w.Add(0, "key of record " + std::to_string(e.recno) + " differs from the record's key");
      }
    }
    // Records that should have a key.
    std::map<std::string, uint32_t> lowest;  // unique tags: key value -> lowest record
    uint64_t with_key = 0;
    for (uint32_t r = 1; r <= records->record_count; ++r) {
      report.Step();
      std::string k;
      if (!records->key_of(tag, r, &k)) continue;
      ++with_key;
      if (tag.unique) {
        // Records come in ascending order, so emplace keeps the lowest record of each key value.
        lowest.emplace(k, r);
      } else if (!recnos.count(r)) {
        w.Add(0, "record " + std::to_string(r) + " has no key");
      }
    }
    // In a non-unique tag each record with a key needs one entry, so the counts must match.
    if (!tag.unique && with_key != keys.size())
      w.Add(0, "key count " + std::to_string(keys.size()) + " differs from " + std::to_string(with_key) +
                   " records with a key");
    // Outside a fresh build a key value without an entry is only a note.
    if (tag.unique && !opts.fresh_build) {
      std::set<std::string> held;
      for (const Entry& e : keys) held.insert(e.key);
      for (const auto& [k, r] : lowest) {
        if (held.count(k)) continue;
        Finding f{tag.name, 0, "key value of record " + std::to_string(r) + " has no entry", true};
        out.push_back(std::move(f));
      }
    }
    if (tag.unique && opts.fresh_build) {
      if (lowest.size() != keys.size())
        w.Add(0, "unique tag holds " + std::to_string(keys.size()) + " keys for " + std::to_string(lowest.size()) +
                     " key values");
      for (const Entry& e : keys) {
        auto it = lowest.find(e.key);
        // E.g. records 3 and 7 both with key X: lowest maps X to 3, so an entry for record 7 is
        // reported.
        if (it != lowest.end() && it->second != e.recno)
          w.Add(0, "unique key of record " + std::to_string(e.recno) + " instead of record " +
                       std::to_string(it->second));
      }
    }
  }
  return out;
}

std::vector<Finding> VerifyBag(Bag& bag, const RecordKeys* records, const VerifyOptions& opts,
                               std::vector<TagSummary>* summaries) {
  // The directory is checked as a tag without record access.
  std::vector<Finding> out = VerifyTag(bag, bag.directory(), nullptr, opts);
  // The directory must name exactly the loaded tags.
  {
    std::vector<Entry> keys;
    Tag& dir = bag.directory();
    Walk w{bag, dir, out};
    (void)bag.file()->Size(&w.file_size);
    std::vector<uint32_t> level{dir.root};
    // Excess depth was already reported by VerifyTag, so this walk just stops at kMaxLevels.
    for (int depth = 0; !level.empty() && depth < kMaxLevels; ++depth) {
      std::vector<uint32_t> next;
      bool leaf = false;
      for (uint32_t off : level) {
        Page p;
        if (!w.Read(off, &p)) continue;
        if (p.IsLeaf()) {
          leaf = true;
          keys.insert(keys.end(), p.entries.begin(), p.entries.end());
        } else {
          for (const Entry& e : p.entries) next.push_back(e.child);
        }
      }
      if (leaf) break;
      level = std::move(next);
    }
    std::set<uint32_t> offsets;
    // Each directory entry's record number is compared with tag header offsets; the set gives the
    // number of distinct headers.
    for (auto& t : bag.tags()) offsets.insert(t->header_offset);
    if (keys.size() != offsets.size()) w.Add(0, "directory names " + std::to_string(keys.size()) + " tags, bag has " +
                                                    std::to_string(offsets.size()));
    for (const Entry& e : keys)
      if (!offsets.count(e.recno)) w.Add(0, "directory names an unknown tag header " + std::to_string(e.recno));
  }
  size_t tag_count = bag.tags().size();
  for (size_t i = 0; i < tag_count; ++i) {
    Tag& t = *bag.tags()[i];
    // The tag's share scaled into the bag's.
    VerifyOptions tag_opts = opts;
    if (opts.progress)
      tag_opts.progress = [&opts, i, tag_count](double done) {
        opts.progress((static_cast<double>(i) + done) / static_cast<double>(tag_count));
      };
    TagSummary s;
    auto f = VerifyTag(bag, t, records, tag_opts, &s);
    out.insert(out.end(), f.begin(), f.end());
    if (summaries) summaries->push_back(s);
  }
  return out;
}

}  // namespace dbs::cdx
