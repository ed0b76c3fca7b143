// Demo data directories: the sixteen tables of the business application
// with invented but plausible German data, their memo files, CDX files in
// several states, the old-layout conversion sources in KONVERT and the
// BACKUP folder. The same options give the same records every time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dbs::demo {

// Which tables get a CDX file.
enum class CdxMode {
  kMixed,  // every CDX the completeness check asks for, most of them stale; none for TERMIN, FILTER, STATFILT
  kNone,   // no CDX file at all
  kStale,  // all thirteen, each built before the last quarter of its records was added
  kFresh,  // all thirteen, built over every record
};
bool ParseCdxMode(std::string_view text, CdxMode* mode);
std::string_view CdxModeName(CdxMode mode);

enum class CdxState { kNone, kStale, kFresh };
CdxState CdxStateOf(CdxMode mode, const std::string& group);

struct Options {
  uint64_t seed = 1;
  uint32_t records = 100;          // records of every table (FAKTURA: see below)
  std::optional<uint32_t> faktura;  // records of FAKTURA; unset: `records`
  bool with_overflow = false;      // KONVERT sources hold a number too wide for the catalogue
  CdxMode cdx = CdxMode::kMixed;
  bool konvert = true;             // write the KONVERT folder
  bool backup = true;              // write the BACKUP folder
};

struct TableInfo {
  std::string group;  // "1" to "16"; empty for the BACKUP tables
  std::string path;
  uint32_t records = 0;
  uint32_t deleted = 0;
  uint32_t memos = 0;  // memo texts written
  CdxState cdx = CdxState::kNone;
  bool old_layout = false;
  uint32_t overflow_record = 0;  // 0: none
  std::string overflow_field;
  double seconds = 0;
};

struct Report {
  std::vector<TableInfo> tables;
  uint64_t records = 0;  // all records written
  double seconds = 0;
};

// Writes the demo data into `dir` (created when missing; files of the same
// names are replaced, CDX files of tables that get none are removed).
// Returns false with a message in *error when a file cannot be written.
bool Generate(const std::string& dir, const Options& options, Report* report, std::string* error);

}  // namespace dbs::demo
