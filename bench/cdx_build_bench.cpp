// Full builds of the six FAKTURA tags, keys per second per tag, next to two
// references measured in the same run: reading the same DBF file once, and
// computing the same keys and sorting them in memory with std::sort.
//
//   cdx_build_bench [--records N] [--dir DIR] [--keep]
//
// The table comes from the demo-data generator (FAKTURA structure, German
// data). Each tag is built on its own (ORDCREATE into a fresh structural
// bag), so its time includes the scan of the table, the key evaluation, the
// sort and the tree construction.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tags.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"
#include "tools/demo/demo_data.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

[[noreturn]] void Die(const std::string& m) {
  std::fprintf(stderr, "cdx_build_bench: %s\n", m.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 1000000;
  std::string dir;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    if (s == "--records" && i + 1 < argc) {
      records = static_cast<uint32_t>(std::stoul(argv[++i]));
    } else if (s == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (s == "--keep") {
      keep = true;
    } else {
      Die("usage: cdx_build_bench [--records N] [--dir DIR] [--keep]");
    }
  }
  if (dir.empty()) dir = (std::filesystem::temp_directory_path() / ("cdx_build_bench." + std::to_string(getpid()))).string();
  dbs::GetSettings().date_format = "DD.MM.YYYY";
  dbs::GetSettings().epoch = 2000;

  dbs::demo::Options opt;
  opt.records = 10;
  opt.faktura = records;
  opt.cdx = dbs::demo::CdxMode::kNone;
  opt.konvert = false;
  opt.backup = false;
  dbs::demo::Report report;
  std::string error;
  auto t0 = Clock::now();
  if (!dbs::demo::Generate(dir, opt, &report, &error)) Die(error);
  std::printf("generated %u FAKTURA records in %.1f s\n", records, Seconds(t0));
  std::string table = dir + "/FAKTURA.DBF";

  // Reference 1: read the table file once, sequentially.
  double read_s = 0;
  {
    t0 = Clock::now();
    std::ifstream in(table, std::ios::binary);
    std::vector<char> buf(1 << 20);
    uint64_t total = 0;
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
      total += static_cast<uint64_t>(in.gcount());
    double s = read_s = Seconds(t0);
    std::printf("read DBF once: %.2f s (%.0f MB/s, %.0f records/s)\n", s, static_cast<double>(total) / 1e6 / s,
                records / s);
  }

  const dbs::app::TagGroup* group = dbs::app::TagGroupOfTable("FAKTURA.DBF");
  if (!group) Die("no FAKTURA tags in the catalogue");

  // ratio: build time over (reading the file once + sorting the keys in
  // memory), the lower bound a build cannot beat.
  std::printf("%-6s %12s %14s %14s %9s %7s\n", "tag", "build keys/s", "collect keys/s", "std::sort k/s", "build s",
              "ratio");
  for (const dbs::app::TagDef& tag : group->tags) {
    // Reference 2: the same keys, collected through the record operations
    // with the same evaluator, then sorted in memory with std::sort.
    dbs::DBCLOSEALL();
    std::filesystem::remove(dir + "/FAKTURA.CDX");
    if (!dbs::DBUSEAREA(true, "DBFCDX", table, "", false, false)) Die("cannot open " + table);
    auto eval = dbs::CompileKeyEvaluator(tag.EvaluatorText());
    if (!eval) Die("key does not compile: " + tag.EvaluatorText());
    dbs::WorkArea* wa = dbs::CurrentWorkArea();
    t0 = Clock::now();
    std::vector<std::pair<std::string, uint32_t>> keys;
    keys.reserve(records);
    wa->GoTop();
    while (!wa->Eof()) {
      uint32_t recno = 0;
      wa->RecordNumber(&recno);
      keys.emplace_back(dbs::KeyFromValue(eval(*wa), 240, true), recno);
      wa->Skip(1);
    }
    double collect_s = Seconds(t0);
    t0 = Clock::now();
    std::sort(keys.begin(), keys.end());
    double sort_s = Seconds(t0);

    // The build itself.
    if (tag.descending) {
      dbs::OrderCondition cond;
      cond.descending = true;
      dbs::ORDCONDSET(cond);
    }
    t0 = Clock::now();
    if (!dbs::ORDCREATE("", tag.name, tag.key_text, eval, tag.unique)) Die("build failed: " + tag.name);
    double build_s = Seconds(t0);
    std::printf("%-6s %12.0f %14.0f %14.0f %9.2f %7.2f\n", tag.name.c_str(), records / build_s, records / collect_s,
                records / sort_s, build_s, build_s / (read_s + sort_s));
  }
  dbs::DBCLOSEALL();
  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
