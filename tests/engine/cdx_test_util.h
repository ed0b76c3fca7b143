// Helpers shared by the CDX tests: temporary folders, catching
// unrecoverable failures, and bags built from key lists.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/cdx/cdx_bag.h"
#include "engine/cdx/cdx_build.h"
#include "engine/cdx/cdx_fatal.h"
#include "engine/cdx/cdx_verify.h"
#include "platform/env.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace dbs::cdx::testing {

using TempDir = ::dbs::test::TempDir;

// Thrown by the terminate hook while a FatalCatcher lives.
struct Terminated {
  uint32_t number;
  std::string text;
};

// Turns unrecoverable failures into exceptions carrying the failure number.
class FatalCatcher {
 public:
  // The unrecoverable hook only stores the number and text. The terminate hook then throws them,
  // so a Terminated without an earlier unrecoverable failure carries 0 and an empty text.
  FatalCatcher() {
    prev_hook_ = SetUnrecoverableHook([this](const UnrecoverableError& e) {
      number_ = e.number;
      text_ = e.text;
    });
    prev_term_ = platform::SetTerminateHook([this](int) { throw Terminated{number_, text_}; });
  }
  // Puts back the hooks that were in place before. Both lambdas capture this, so they must not
  // outlive the catcher.
  ~FatalCatcher() {
    SetUnrecoverableHook(std::move(prev_hook_));
    platform::SetTerminateHook(std::move(prev_term_));
  }

 private:
  uint32_t number_ = 0;
  std::string text_;
  UnrecoverableHook prev_hook_;
  platform::TerminateHook prev_term_;
};

// Gives an empty vector when the file cannot be opened.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;
  o.access = platform::Access::kReadOnly;
  if (!platform::Env::Default()->Open(path, o, &f).ok()) return {};
  uint64_t size = 0;
  (void)f->Size(&size);
  std::vector<uint8_t> b(size);
  if (size) (void)f->ReadExact(0, b.data(), size);
  return b;
}

// Returns null if the file cannot be created. Otherwise it writes an empty bag under `dir_name`
// while holding the write lock.
inline std::unique_ptr<Bag> NewBag(const std::string& path, const std::string& dir_name = "TEST") {
  std::unique_ptr<platform::File> f;
  if (!platform::Env::Default()->Create(path, platform::Share::kExclusive, &f).ok()) return nullptr;
  auto bag = std::make_unique<Bag>(std::move(f), path, false, false);
  bag->LockWrite();
  bag->WriteAnew(dir_name);
  bag->UnlockWrite();
  return bag;
}

// Returns null if the open or the load fails; `why` gets the load's reason.
inline std::unique_ptr<Bag> OpenBag(const std::string& path, bool shared = false, const TagResolver& resolve = {},
                                    std::string* why = nullptr) {
  std::unique_ptr<platform::File> f;
  platform::OpenOptions o;
  o.share = shared ? platform::Share::kShared : platform::Share::kExclusive;
  if (!platform::Env::Default()->Open(path, o, &f).ok()) return nullptr;
  auto bag = std::make_unique<Bag>(std::move(f), path, shared, false);
  if (!bag->Load(resolve, why)) return nullptr;
  return bag;
}

struct KeyRec {
  std::string key;
  uint32_t recno;
};

// Creates a tag into `bag` from unsorted keys, as a full build does.
inline Tag& AddTag(Bag& bag, const std::string& name, int key_length, char type, const std::vector<KeyRec>& keys,
                   uint32_t n, bool unique = false, bool ascending = true, const SortOptions& opts = {}) {
  auto t = std::make_unique<Tag>();
  t->name = name;
  // The key text is set to the tag's name; tags built this way are fed their keys directly and do
  // not evaluate an expression.
  t->key_text = name;
  t->key_length = key_length;
  t->key_type = type;
  // Character keys are filled with blanks, all other types with zero bytes.
  t->fill = type == 'C' ? ' ' : 0;
  t->unique = unique;
  t->ascending = ascending;
  bag.LockWrite();
  // The header pages are taken under the write lock before the tag joins the bag.
  t->header_offset = bag.TakeHeaderPair();
  Tag& tag = bag.AddTag(std::move(t));
  BuildTag(bag, tag, n, [&](KeySorter& s) {
    for (const KeyRec& k : keys) s.Add(k.key, k.recno);
  }, opts);
  // Rewrites the directory so the new tag is stored in the bag. The returned reference points into
  // the bag, which owns the tag.
  bag.RewriteDirectory();
  bag.UnlockWrite();
  return tag;
}

// Also cuts a longer string: Pad("AB", 4) gives "AB  " and Pad("ABCDE", 4) gives "ABCD".
inline std::string Pad(std::string s, size_t len, char fill = ' ') {
  s.resize(len, fill);
  return s;
}

inline std::string Findings(const std::vector<Finding>& f) {
  std::string s;
  for (const Finding& x : f) s += FormatFinding(x) + "\n";
  return s;
}

}  // namespace dbs::cdx::testing
