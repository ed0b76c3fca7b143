// A planned set of changes to one file: bytes to write at given offsets and
// an optional new length. Repairs first plan, then show or apply the plan,
// so that a dry run and the real run describe the same changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace dbs {

struct FileEdit {
  uint64_t offset = 0;
  std::string bytes;
};

struct FileEdits {
  std::vector<FileEdit> writes;    // applied in order; a later one wins where two overlap
  std::optional<uint64_t> cut_at;  // the new length, applied before the writes

  bool empty() const { return writes.empty() && !cut_at; }
  void Write(uint64_t offset, std::string bytes) { writes.push_back({offset, std::move(bytes)}); }
  // The lowest offset whose byte changes (or goes), `size` when nothing
  // changes before the old end.
  uint64_t LowestChange(uint64_t size) const;
  // Lays the planned bytes over `buf`, which holds the file's bytes from
  // `offset` on (what the file will read once the edits are applied).
  void Overlay(uint64_t offset, uint8_t* buf, size_t n) const;
};

// Cuts, then writes. Stops at the first failing call.
platform::Status ApplyEdits(platform::File* f, const FileEdits& e);

}  // namespace dbs
