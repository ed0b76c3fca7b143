// demo: writes a demo data directory (the sixteen tables, KONVERT, BACKUP)
// for trying out the maintenance procedures and for benchmarks.
#include <cmath>
#include <iostream>

#include "platform/cp1252.h"
#include "tools/demo/demo_data.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {
namespace {

// Option values that the command line parser fills in before the callback runs; the defaults stand
// when an option is not given.
std::string demo_dir;
uint32_t demo_records = 100;
// -1 stands for not given, so FAKTURA.DBF then gets the --records count.
int64_t demo_faktura = -1;
uint64_t demo_seed = 1;
bool demo_overflow = false;
std::string demo_cdx = "mixed";
bool demo_no_konvert = false;
bool demo_no_backup = false;

// Names the CDX state of a generated table for the JSON report; any value outside the three cases
// reports as none.
const char* StateName(dbs::demo::CdxState s) {
  switch (s) {
    case dbs::demo::CdxState::kNone: return "none";
    case dbs::demo::CdxState::kStale: return "stale";
    case dbs::demo::CdxState::kFresh: return "fresh";
  }
  return "none";
}

// Registers the demo subcommand. Its callback turns the parsed options into generator Options and
// generates the directory. It then prints one JSON line per table and a final totals line.
Registrar demo_cmd([](CLI::App& app) {
  CLI::App* c = app.add_subcommand(
      "demo", "Write a demo data directory: the sixteen tables with memos and CDX files, KONVERT and BACKUP");
  c->add_option("DIR", demo_dir, "Directory to fill (created when missing)")->required();
  c->add_option("--records", demo_records, "Records of every table (default 100)");
  // NonNegativeNumber rejects negative input, so only the default -1 stays below zero.
  c->add_option("--faktura", demo_faktura, "Records of FAKTURA.DBF (default: --records)")->check(CLI::NonNegativeNumber);
  c->add_option("--seed", demo_seed, "Seed of the random data; the same seed gives the same records (default 1)");
  c->add_flag("--with-overflow", demo_overflow,
              "Put a number too wide for the current structure into the middle record of each KONVERT source");
  c->add_option("--cdx", demo_cdx,
                "CDX files: mixed (default: the ones the completeness check asks for, mostly stale), "
                "none, stale or fresh")
      ->check(CLI::IsMember({"mixed", "none", "stale", "fresh"}));
  c->add_flag("--no-konvert", demo_no_konvert, "Leave out the KONVERT folder");
  c->add_flag("--no-backup", demo_no_backup, "Leave out the BACKUP folder");
  c->callback([] {
    RequireProgramDateFormat("demo");
    dbs::demo::Options o;
    o.seed = demo_seed;
    o.records = demo_records;
    if (demo_faktura >= 0) o.faktura = static_cast<uint32_t>(demo_faktura);
    o.with_overflow = demo_overflow;
    // The IsMember check has already limited the text to the four accepted names, so the parse
    // result is not checked here.
    dbs::demo::ParseCdxMode(demo_cdx, &o.cdx);
    o.konvert = !demo_no_konvert;
    o.backup = !demo_no_backup;
    dbs::demo::Report report;
    std::string error;
    if (!dbs::demo::Generate(demo_dir, o, &report, &error)) Fail(dbs::platform::Cp1252ToUtf8(error));
    for (const dbs::demo::TableInfo& t : report.tables) {
      json j = {{"file", dbs::platform::Cp1252ToUtf8(t.path)},
                {"records", t.records},
                {"deleted", t.deleted},
                {"memos", t.memos},
                {"cdx", StateName(t.cdx)},
                {"seconds", std::round(t.seconds * 1000) / 1000}};
      // Only tables with a non-zero overflow record get the two overflow fields.
      if (t.overflow_record) {
        j["overflow_record"] = t.overflow_record;
        j["overflow_field"] = t.overflow_field;
      }
      std::cout << j.dump() << "\n";
    }
    // A zero duration gives a rate of 0 rather than dividing by zero; 1600 records in 0.8 seconds
    // give 2000 a second.
    double rate = report.seconds > 0 ? static_cast<double>(report.records) / report.seconds : 0;
    json total = {{"records", report.records},
                  {"seconds", std::round(report.seconds * 1000) / 1000},
                  {"records_per_second", std::round(rate)}};
    std::cout << total.dump() << "\n";
  });
});

}  // namespace
}  // namespace dbtool
