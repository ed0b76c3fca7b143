// Full CDX builds against reading the table file once, measured in the same
// run:
//
//   the six FAKTURA tags, each built alone (ORDCREATE into a fresh bag);
//   the six FAKTURA tags of a group build (announced with ORDCREATEPLAN,
//     then created one by one, as the application's tag builder does), in a
//     child process whose peak memory is reported;
//   with --narrow N: two tags over a narrow table of N records (C(10),
//     N(8)), each built in a child process, time and peak memory.
//
//   cdx_build_bench [--records N] [--narrow N] [--dir DIR] [--keep] [--skip-single]
//
// ratio = build time / time of reading the DBF file once (1 MB reads, as
// `cat` reads it). Peak memory is the child's maximum resident set.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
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

// Reads a file once in 1 MB blocks; returns the seconds taken.
double ReadOnce(const std::string& file) {
  auto t0 = Clock::now();
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
  }
  return Seconds(t0);
}

struct ChildResult {
  double seconds = 0;
  long max_rss_kb = 0;
};

// Runs this program again with `args` (a fresh process, so that its peak
// memory is the build's alone); it prints the seconds its work took.
ChildResult InChild(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) Die("pipe");
  pid_t pid = fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    std::vector<char*> argv;
    std::string self = "cdx_build_bench";
    argv.push_back(self.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t got;
  while ((got = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("child failed");
  ChildResult r;
  r.seconds = std::atof(out.c_str());
  r.max_rss_kb = ru.ru_maxrss;
  return r;
}

void Open(const std::string& table) {
  dbs::DBCLOSEALL();
  std::filesystem::remove(std::filesystem::path(table).replace_extension(".CDX"));
  std::filesystem::remove(std::filesystem::path(table).replace_extension(".cdx"));
  if (!dbs::DBUSEAREA(true, "DBFCDX", table, "", false)) Die("cannot open " + table);
}

void Create(const dbs::app::TagDef& tag, const dbs::KeyEvaluator& eval) {
  if (tag.descending) {
    dbs::OrderCondition cond;
    cond.descending = true;
    dbs::ORDCONDSET(cond);
  }
  if (!dbs::ORDCREATE("", tag.name, tag.key_text, eval, tag.unique)) Die("build failed: " + tag.name);
}

// A narrow table of n records written straight into the file: NAME C(10),
// NR N(8,0).
std::string WriteNarrow(const std::string& dir, uint32_t n) {
  std::string table = dir + "/NARROW.DBF";
  if (!dbs::DBCREATE(table, {{"NAME", "C", 10, 0}, {"NR", "N", 8, 0}}, "DBFCDX")) Die("cannot create " + table);
  dbs::DBCLOSEALL();
  std::fstream f(table, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t head[32];
  f.read(reinterpret_cast<char*>(head), 32);
  const uint32_t header_len = head[8] | head[9] << 8;
  std::mt19937 rng(5);
  const char* syllables[] = {"ba", "ke", "mi", "lo", "su", "ra", "te", "no"};
  std::vector<char> block;
  f.seekp(header_len);
  for (uint32_t i = 0; i < n; ++i) {
    char rec[19];
    rec[0] = ' ';
    std::string name;
    for (int k = 0; k < 5; ++k) name += syllables[rng() % 8];
    std::memcpy(rec + 1, name.data(), 10);
    std::snprintf(rec + 11, 9, "%8u", static_cast<unsigned>(rng() % 100000000));
    block.insert(block.end(), rec, rec + 19);
    if (block.size() >= (1u << 20) || i + 1 == n) {
      f.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  f.put(0x1A);
  head[4] = static_cast<uint8_t>(n);
  head[5] = static_cast<uint8_t>(n >> 8);
  head[6] = static_cast<uint8_t>(n >> 16);
  head[7] = static_cast<uint8_t>(n >> 24);
  f.seekp(0);
  f.write(reinterpret_cast<char*>(head), 32);
  return table;
}

}  // namespace

// The work of a child: "--child group TABLE" or "--child narrow TABLE KEY".
int Child(int argc, char** argv) {
  dbs::GetSettings().date_format = "DD.MM.YYYY";
  dbs::GetSettings().epoch = 2000;
  std::string mode = argv[2], table = argv[3];
  auto t0 = Clock::now();
  Open(table);
  if (mode == "group") {
    const dbs::app::TagGroup* group = dbs::app::TagGroupOfTable("FAKTURA.DBF");
    std::vector<dbs::KeyEvaluator> evals;
    std::vector<dbs::OrderCreateParams> plan;
    for (const dbs::app::TagDef& tag : group->tags) {
      evals.push_back(tag.key_eval.empty() ? dbs::KeyEvaluator() : dbs::CompileKeyEvaluator(tag.key_eval));
      dbs::OrderCreateParams p;
      p.tag = tag.name;
      p.key_text = tag.key_text;
      p.key_eval = evals.back();
      plan.push_back(p);
    }
    dbs::ORDCREATEPLAN(plan);
    for (size_t i = 0; i < group->tags.size(); ++i) Create(group->tags[i], evals[i]);
  } else if (argc > 4) {
    if (!dbs::ORDCREATE("", "N1", argv[4])) Die(std::string("build failed: ") + argv[4]);
  }
  dbs::DBCLOSEALL();
  std::printf("%.6f\n", Seconds(t0));
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--child") return Child(argc, argv);
  uint32_t records = 1000000;
  uint32_t narrow = 0;
  std::string dir;
  bool keep = false, skip_single = false;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    if (s == "--records" && i + 1 < argc) {
      records = static_cast<uint32_t>(std::stoul(argv[++i]));
    } else if (s == "--narrow" && i + 1 < argc) {
      narrow = static_cast<uint32_t>(std::stoul(argv[++i]));
    } else if (s == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (s == "--keep") {
      keep = true;
    } else if (s == "--skip-single") {
      skip_single = true;
    } else {
      Die("usage: cdx_build_bench [--records N] [--narrow N] [--dir DIR] [--keep] [--skip-single]");
    }
  }
  if (dir.empty()) dir = (std::filesystem::temp_directory_path() / ("cdx_build_bench." + std::to_string(getpid()))).string();
  dbs::GetSettings().date_format = "DD.MM.YYYY";
  dbs::GetSettings().epoch = 2000;

  std::string table = dir + "/FAKTURA.DBF";
  if (!std::filesystem::exists(table)) {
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
  }
  const dbs::app::TagGroup* group = dbs::app::TagGroupOfTable("FAKTURA.DBF");
  if (!group) Die("no FAKTURA tags in the catalogue");

  ReadOnce(table);  // warm the page cache
  double read_s = ReadOnce(table);
  std::printf("read DBF once: %.3f s (%.0f MB/s)\n", read_s,
              static_cast<double>(std::filesystem::file_size(table)) / 1e6 / read_s);

  if (!skip_single) {
    std::printf("%-6s %12s %9s %7s\n", "tag", "keys/s", "build s", "ratio");
    for (const dbs::app::TagDef& tag : group->tags) {
      Open(table);
      auto t0 = Clock::now();
      Create(tag, dbs::CompileKeyEvaluator(tag.EvaluatorText()));
      double s = Seconds(t0);
      std::printf("%-6s %12.0f %9.3f %7.2f\n", tag.name.c_str(), records / s, s, s / read_s);
    }
    dbs::DBCLOSEALL();
  }

  // The group build as the tag builder runs it.
  read_s = ReadOnce(table);
  ChildResult g = InChild({"--child", "group", table});
  std::printf("group build, six tags: %.3f s, ratio %.2f to reading the DBF once (%.3f s), peak memory %.1f MB\n",
              g.seconds, g.seconds / read_s, read_s, static_cast<double>(g.max_rss_kb) / 1024);

  if (narrow > 0) {
    std::string nt = WriteNarrow(dir, narrow);
    ReadOnce(nt);
    double nread = ReadOnce(nt);
    for (const char* key : {"LOWER(name)", "nr"}) {
      ChildResult c = InChild({"--child", "narrow", nt, key});
      std::printf("narrow table, %u records, tag %s: %.3f s, ratio %.2f to reading it once (%.3f s), peak memory %.1f MB\n",
                  narrow, key, c.seconds, c.seconds / nread, nread, static_cast<double>(c.max_rss_kb) / 1024);
    }
  }
  dbs::DBCLOSEALL();
  if (!keep) std::filesystem::remove_all(dir);
  return 0;
}
