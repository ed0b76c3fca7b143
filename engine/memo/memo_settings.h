// The memo settings each memo-capable driver keeps ("DBFFPT", "DBFCDX",
// "DBFNTX"): memo type, FPT memo version, block size and extension for new
// memo files. Unset values fall back to the program-wide settings
// (GetSettings().memo_block_size, memo_extension) and then to the defaults of
// the memo type.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dbf/dbf_area.h"

namespace dbs::memo {

struct MemoDriverSettings {
  MemoType memo_type = MemoType::kFpt;  // "DBFNTX" starts with DBT
  int memo_version = 3;                 // FlexFile
  uint32_t block_size = 0;              // 0: not set
  std::string extension;                // "": not set
};

// The settings of the driver `driver_name`, created with its defaults.
MemoDriverSettings& MemoSettingsFor(const std::string& driver_name);

// Setters with the accepted ranges; they answer whether the value was taken.
bool SetDriverMemoType(const std::string& driver_name, int type);        // 1 to 3
bool SetDriverMemoVersion(const std::string& driver_name, int version);  // 1 to 4
bool SetDriverMemoBlockSize(const std::string& driver_name, int64_t size);  // 1 to 65535
bool SetDriverMemoExtension(const std::string& driver_name, const std::string& ext);  // ".x..."

// Restores every driver's defaults (tests).
void ResetMemoSettings();

// The block size a new memo file of `type` gets from this driver: its own
// setting, else the program-wide one, else the type's default (DBT always 512).
uint32_t DriverBlockSize(const std::string& driver_name, MemoType type);
// The memo extension of this driver for `type`: its own setting, for FPT the
// program-wide one, else ".fpt", ".dbt" or ".smt".
std::string DriverMemoExtension(const std::string& driver_name, MemoType type);

}  // namespace dbs::memo
