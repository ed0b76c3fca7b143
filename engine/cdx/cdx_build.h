// Full builds: the sort of (key, record number) pairs, spilling sorted runs
// to a temporary file when they do not fit in memory, and the bottom-up
// construction of a tag's tree from the sorted keys.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/cdx/cdx_bag.h"
#include "engine/cdx/cdx_format.h"
#include "platform/env.h"

namespace dbs::cdx {

struct SortOptions {
  // Folder of the temporary run file; empty: the system's temporary folder.
  std::string temp_dir;
  // When not 0, the run size used instead of the computed one (tests use it
  // to force runs to the temporary file).
  uint32_t run_size = 0;
  platform::Env* env = nullptr;  // nullptr: the default environment
};

// Run size for n keys of `key_length`: from ceil(sqrt(n)) doubled until it
// reaches 1048576 / (key_length + 4), never above n.
uint32_t SortRunSize(uint32_t n, int key_length);

// Sorts (key, record number) entries. Keys fill one half of the buffer;
// a full half is sorted on a helper thread (a radix sort over the entry
// bytes) while the other half fills, and written as a run to the temporary
// file by the thread that adds the keys. Entries compare as bytes: the key,
// then the record number stored big-endian behind it.
class KeySorter {
 public:
  KeySorter(int key_length, uint32_t n, SortOptions opts = {});
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // Adds a key of exactly key_length bytes.
  void Add(std::string_view key, uint32_t recno);
  void Add(const uint8_t* key, uint32_t recno) {
    if (count_ == run_) SwitchHalves();
    uint8_t* p = fill_ + count_ * entry_;
    std::memcpy(p, key, static_cast<size_t>(key_length_));
    p += key_length_;
    p[0] = static_cast<uint8_t>(recno >> 24);
    p[1] = static_cast<uint8_t>(recno >> 16);
    p[2] = static_cast<uint8_t>(recno >> 8);
    p[3] = static_cast<uint8_t>(recno);
    ++count_;
    ++added_;
  }
  // Hands every entry in order (key bytes, then record number) to `out`.
  void Finish(const std::function<void(std::string_view key, uint32_t recno)>& out);

  uint32_t run_size() const { return run_; }
  int runs_written() const { return static_cast<int>(runs_.size()); }

 private:
  struct Half {
    uint8_t* data = nullptr;
    std::vector<uint32_t> order;  // entry indexes in sorted order
    size_t count = 0;
  };
  void SwitchHalves();
  void SortHalf(Half& h);
  void WaitForSort();
  void WriteRun(const Half& h);

  int key_length_;
  size_t entry_;  // bytes per entry: key + 4-byte big-endian record number
  uint32_t run_ = 0;
  SortOptions opts_;
  std::vector<uint8_t> buf_;  // 2 x run entries
  Half halves_[2];
  int filling_ = 0;         // the half keys are added to
  uint8_t* fill_ = nullptr;  // its data
  size_t count_ = 0;        // entries in the filling half
  uint64_t added_ = 0;
  std::thread sorting_;     // sorts the other half while this one fills
  std::vector<uint32_t> scratch_;  // the radix sort's second index array
  std::unique_ptr<platform::File> temp_;
  std::string temp_name_;
  struct Run {
    uint64_t offset = 0;
    size_t count = 0;
  };
  std::vector<Run> runs_;
};

// Builds a tree from keys handed over in order. Pages are taken from the
// bag (free list or end of file) in the order they are started and written
// once complete.
class TreeBuilder {
 public:
  // `max_recno`: the largest record number that will come (leaves are made
  // wide enough for it from the start).
  TreeBuilder(Bag& bag, const Tag& tag, uint32_t max_recno);
  // Adds the next key (exactly the tag's key length bytes).
  void Add(std::string_view key, uint32_t recno);
  // Writes the open pages and returns the root's offset.
  uint32_t Finish();

 private:
  struct Level {
    Page page;
    int used = 0;        // leaf pool bytes in use
    int last_trail = 0;  // trailing count of the leaf's last key
  };
  void StartPage(size_t level);
  void PassUp(size_t level, const Entry& last, uint32_t child);

  Bag& bag_;
  const Tag& tag_;
  // Key strings of leaves already written, reused for new entries so that
  // adding a key allocates nothing.
  std::vector<std::string> spare_keys_;
  LeafWidths widths_;
  int capacity_;
  std::vector<Level> levels_;
};

// The caller's progress callback of a build, called once every `every`
// steps (records read, keys written): a build of a large table takes
// seconds, and the program's windows must be kept alive meanwhile.
class BuildProgress {
 public:
  BuildProgress() = default;
  BuildProgress(std::function<void()> fn, uint32_t every) : fn_(std::move(fn)), every_(every) {}
  void Step() {
    if (every_ == 0 || !fn_ || ++count_ < every_) return;
    count_ = 0;
    fn_();
  }

 private:
  std::function<void()> fn_;
  uint32_t every_ = 0;
  uint32_t count_ = 0;
};

// Full build of `tag` in `bag` (write lock held): `scan` adds the keys of
// records 1 to n to the sorter; the sorted keys (for a unique tag only the
// first of each key value) become the tree, whose root is set in the tag.
// With n = 0, a custom tag or the directory the tag gets one empty root leaf.
// `progress` (may be null) steps once per key written.
void BuildTag(Bag& bag, Tag& tag, uint32_t n, const std::function<void(KeySorter&)>& scan,
              const SortOptions& opts = {}, BuildProgress* progress = nullptr);

// The tree of `tag` (n > 0, neither custom nor the directory) from a sorter
// that holds the keys of its records; `progress` as in BuildTag.
void BuildTree(Bag& bag, Tag& tag, uint32_t n, KeySorter& sorter, BuildProgress* progress = nullptr);

}  // namespace dbs::cdx
