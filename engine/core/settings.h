// The program-wide settings the engine reads, in one place. Start-up of the
// desktop program changes some of them (date format, epoch, soft seek, ...);
// everything else keeps the defaults given here.
#pragma once

#include <cstddef>
#include <string>

namespace dbs {

struct Settings {
  std::string date_format = "MM/DD/YY";  // DTOC / CTOD pattern
  int epoch = 1900;                       // two-digit years read from here on
  bool century = false;
  bool exact = false;            // "=" compares whole strings
  bool soft_seek = false;        // a failed seek stops at the next greater key
  bool shared_default = true;    // default open mode
  bool hard_commit = true;       // flush and close sync to disk
  bool deleted = false;          // hide deleted records
  bool auto_open = true;         // DBFCDX opens the structural bag with the table
  int auto_order = 0;            // order selected after that
  bool unique_default = false;   // default uniqueness of new tags
  int dbf_lock_scheme = 0;       // 0: the driver decides
  int memo_block_size = 0;       // 0: driver default
  std::string memo_extension;    // "": driver default
  bool quitting = false;         // the program is ending: suppress some errors
  // Memory for the decoded index pages an open order bag keeps between
  // operations (the least recently used go first when it is exceeded).
  size_t index_cache_bytes = size_t{256} << 20;
};

Settings& GetSettings();

// Restores the defaults above (tests).
void ResetSettings();

}  // namespace dbs
