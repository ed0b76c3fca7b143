// The check behind `dbtool verify`: one table's structural CDX file, every
// tag compared with the keys of the table's records. Read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cdx/cdx_verify.h"

namespace dbtool {

struct TableCheck {
  enum class Result {
    kSound,
    kDamaged,
    kNoIndex,       // no CDX file, and the header names none: nothing to check
    kIndexMissing,  // no CDX file, although the header says the table has one
    kBagUnloadable,
  };
  Result result = Result::kSound;
  std::string table;     // the file name without its directory
  std::string bag_file;  // the structural CDX file's name, as found or as formed
  uint32_t records = 0;
  std::vector<dbs::cdx::TagSummary> tags;
  std::vector<dbs::cdx::Finding> findings;  // damage and notes, in the order found
  int problems = 0;
  int notes = 0;
  std::string load_error;  // why the bag could not be loaded

  bool Sound() const { return result == Result::kSound || result == Result::kNoIndex; }
};

struct CheckOptions {
  // Called with the table's file name and the share done (0 to 1) while the
  // keys of a table of at least `progress_from` records are compared.
  uint32_t progress_from = UINT32_MAX;
  std::function<void(const std::string& table, double done)> progress;
};

// Checks the table at `path`. Fails (dbtool::Failure) when the table cannot
// be opened at all. For a table of the catalogue (its file name, letter case
// ignored), a tag whose catalogue entry builds its keys with another
// evaluator than the stored key text is checked against that evaluator, and
// keys the stored text gives are accepted too; a note says so.
TableCheck CheckTable(const std::string& path, const CheckOptions& options);

}  // namespace dbtool
