/*
 * Keeps one MemoDriverSettings for each driver name in a process-wide map. Block size and
 * extension are resolved through the driver's own value, then the program-wide setting, then the
 * memo type's default.
 */
#include "engine/memo/memo_settings.h"

#include <map>

#include "engine/core/settings.h"
#include "engine/memo/memo_format.h"

namespace dbs::memo {

namespace {

std::map<std::string, MemoDriverSettings>& Registry() {
  // std::map nodes do not move, so references returned by MemoSettingsFor stay valid until
  // ResetMemoSettings clears the map.
  static std::map<std::string, MemoDriverSettings> settings;
  return settings;
}

MemoDriverSettings Defaults(const std::string& driver_name) {
  MemoDriverSettings s;
  if (driver_name == "DBFNTX") s.memo_type = MemoType::kDbt;
  return s;
}

}  // namespace

MemoDriverSettings& MemoSettingsFor(const std::string& driver_name) {
  auto& reg = Registry();
  auto it = reg.find(driver_name);
  // The first use of a name creates its entry. Only DBFNTX starts with DBT; every other name gets
  // the struct's defaults.
  if (it == reg.end()) it = reg.emplace(driver_name, Defaults(driver_name)).first;
  return it->second;
}

bool SetDriverMemoType(const std::string& driver_name, int type) {
  // Out-of-range values are refused and leave the setting unchanged.
  if (type < 1 || type > 3) return false;
  MemoSettingsFor(driver_name).memo_type = static_cast<MemoType>(type);
  return true;
}

bool SetDriverMemoVersion(const std::string& driver_name, int version) {
  if (version < 1 || version > 4) return false;
  MemoSettingsFor(driver_name).memo_version = version;
  return true;
}

bool SetDriverMemoBlockSize(const std::string& driver_name, int64_t size) {
  if (size < 1 || size > 65535) return false;
  MemoSettingsFor(driver_name).block_size = static_cast<uint32_t>(size);
  return true;
}

bool SetDriverMemoExtension(const std::string& driver_name, const std::string& ext) {
  if (ext.size() < 2 || ext[0] != '.') return false;
  MemoSettingsFor(driver_name).extension = ext;
  return true;
}

void ResetMemoSettings() { Registry().clear(); }

uint32_t DriverBlockSize(const std::string& driver_name, MemoType type) {
  if (type == MemoType::kDbt) return kDbtBlockSize;
  uint32_t own = MemoSettingsFor(driver_name).block_size;
  // 0 means unset and falls through: an own value of 0 with a program-wide 64 gives 64.
  if (own >= 1 && own <= 65535) return own;
  int global = GetSettings().memo_block_size;
  if (global >= 1 && global <= 65535) return static_cast<uint32_t>(global);
  return DefaultBlockSize(type);
}

std::string DriverMemoExtension(const std::string& driver_name, MemoType type) {
  const std::string& own = MemoSettingsFor(driver_name).extension;
  if (!own.empty()) return own;
  // The program-wide extension applies to FPT only; other types go straight to their default.
  if (type == MemoType::kFpt && !GetSettings().memo_extension.empty()) return GetSettings().memo_extension;
  return DefaultExtension(type);
}

}  // namespace dbs::memo
