// Random key updates per second on the FAKTURA table with its six tags, in
// exclusive and in shared use, next to the same updates on an SQLite table
// with six equivalent indexes, measured in the same run.
//
//   cdx_update_bench [--records N] [--updates U] [--dir DIR] [--keep] [--dbtool PATH]
//
// Every update goes to a random record and changes MONAT and RECHNG_NR,
// which five of the six tags use. The same sequence of records and values
// runs against each contender:
//   - `dbtool update` with the whole sequence as JSON lines on standard input
//     (one process: open, check every line, apply, write, sync, close), the
//     way the administrators run it;
//   - the engine in this process (DBGOTO, FIELDPUT, and RLOCK/DBUNLOCK in
//     shared use), which is the work without the tool around it;
//   - SQLite (WAL, synchronous=OFF, one transaction per update).
// Each engine and dbtool run starts from the same freshly built files
// (BUILT.*). The files of an engine run and of the dbtool run of the same
// mode must come out byte for byte the same; the bench says whether they do.
// With --keep the folder keeps BUILT.*, ENGX.* and ENGS.* (the engine's
// exclusive and shared results), DBTX.* and DBTS.* (dbtool's), FAKTURA.*
// (a copy of ENGS.*, as earlier versions of this bench left it) and the
// JSON lines in updates.jsonl.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/structures.h"
#include "app/tags.h"
#include "engine/cdx/cdx_area.h"
#include "engine/core/settings.h"
#include "engine/expr/expr.h"
#include "engine/workarea/api.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Update {
  uint32_t recno;
  int monat;
  std::string rechng_nr;
};

struct Args {
  uint32_t records = 1000000;
  uint32_t updates = 20000;
  std::string dir;
  bool keep = false;
  std::string dbtool = DBS_DBTOOL;
};

[[noreturn]] void Die(const std::string& m) {
  std::fprintf(stderr, "cdx_update_bench: %s\n", m.c_str());
  std::exit(1);
}

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + s);
      return argv[++i];
    };
    if (s == "--records") {
      a.records = static_cast<uint32_t>(std::stoul(next()));
    } else if (s == "--updates") {
      a.updates = static_cast<uint32_t>(std::stoul(next()));
    } else if (s == "--dir") {
      a.dir = next();
    } else if (s == "--keep") {
      a.keep = true;
    } else if (s == "--dbtool") {
      a.dbtool = next();
    } else {
      Die("usage: cdx_update_bench [--records N] [--updates U] [--dir DIR] [--keep] [--dbtool PATH]");
    }
  }
  if (a.records == 0 || a.updates == 0) Die("records and updates must be at least 1");
  return a;
}

// Field values of record `i` (0-based) for the fields the tags use.
struct RowValues {
  std::string archiv_nr, rechng_nr, raten_typ, rate_zuord;
  int jahrgang, monat, abteilung;
  double retzrest;
};

RowValues ValuesOf(uint32_t i) {
  std::mt19937 rng(i * 2654435761u + 17);
  RowValues v;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(rng() % 60000));
  v.archiv_nr = buf;
  std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(rng() % 10000));
  v.rechng_nr = buf;
  static const char* const types[] = {"MONAT", "QUARTAL", "JAHR", "EINMAL"};
  v.raten_typ = types[rng() % 4];
  std::snprintf(buf, sizeof buf, "R%04u", static_cast<unsigned>(rng() % 5000));
  v.rate_zuord = buf;
  v.jahrgang = 1995 + static_cast<int>(rng() % 30);
  v.monat = 1 + static_cast<int>(rng() % 12);
  v.abteilung = static_cast<int>(rng() % 10);
  v.retzrest = static_cast<double>(rng() % 1000000) / 100.0;
  return v;
}

std::vector<Update> MakeUpdates(const Args& a) {
  std::mt19937 rng(4711);
  std::vector<Update> u(a.updates);
  char buf[16];
  for (Update& x : u) {
    x.recno = 1 + static_cast<uint32_t>(rng() % a.records);
    x.monat = 1 + static_cast<int>(rng() % 12);
    std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(rng() % 10000));
    x.rechng_nr = buf;
  }
  return u;
}

void WriteJsonLines(const std::vector<Update>& ups, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (const Update& u : ups)
    out << "{\"_recno\":" << u.recno << ",\"MONAT\":" << u.monat << ",\"RECHNG_NR\":\"" << u.rechng_nr << "\"}\n";
  if (!out) Die("cannot write " + path);
}

// ---------------------------------------------------------------- files

const char* const kExts[] = {".DBF", ".cdx", ".fpt"};

void CopySet(const std::string& dir, const std::string& from, const std::string& to) {
  for (const char* ext : kExts)
    fs::copy_file(dir + "/" + from + ext, dir + "/" + to + ext, fs::copy_options::overwrite_existing);
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool SameSet(const std::string& dir, const std::string& a, const std::string& b) {
  for (const char* ext : kExts)
    if (ReadAll(dir + "/" + a + ext) != ReadAll(dir + "/" + b + ext)) return false;
  return true;
}

// A fresh copy of the built files under `name`, on the disk before the run
// starts, so that no contender pays for the write-back of another.
void Fresh(const std::string& dir, const std::string& name) {
  CopySet(dir, "BUILT", name);
  ::sync();
}

// ---------------------------------------------------------------- engine

const dbs::app::TagGroup& FakturaTags() {
  const dbs::app::TagGroup* g = dbs::app::TagGroupOfTable("FAKTURA.DBF");
  if (!g) Die("no FAKTURA tags in the catalogue");
  return *g;
}

void CreateEngineTable(const Args& a, const std::string& path) {
  const dbs::app::TableStructure* s = dbs::app::StructureOfFile("FAKTURA.DBF");
  if (!s) Die("no FAKTURA structure in the catalogue");
  if (!dbs::DBCREATE(path, s->fields, "DBFCDX")) Die("cannot create " + path);
  if (!dbs::DBUSEAREA(true, "DBFCDX", path, "BUILT", false)) Die("cannot open " + path);
  int f_archiv = dbs::FIELDPOS("ARCHIV_NR"), f_rechng = dbs::FIELDPOS("RECHNG_NR"),
      f_raten = dbs::FIELDPOS("RATEN_TYP"), f_zuord = dbs::FIELDPOS("RATE_ZUORD"),
      f_jahr = dbs::FIELDPOS("JAHRGANG"), f_monat = dbs::FIELDPOS("MONAT"), f_abt = dbs::FIELDPOS("ABTEILUNG"),
      f_rest = dbs::FIELDPOS("RETZREST");
  auto t0 = Clock::now();
  for (uint32_t i = 0; i < a.records; ++i) {
    RowValues v = ValuesOf(i);
    if (!dbs::DBAPPEND()) Die("append failed");
    dbs::FIELDPUT(f_archiv, dbs::Value::Char(v.archiv_nr));
    dbs::FIELDPUT(f_rechng, dbs::Value::Char(v.rechng_nr));
    dbs::FIELDPUT(f_raten, dbs::Value::Char(v.raten_typ));
    dbs::FIELDPUT(f_zuord, dbs::Value::Char(v.rate_zuord));
    dbs::FIELDPUT(f_jahr, dbs::Value::Number(v.jahrgang));
    dbs::FIELDPUT(f_monat, dbs::Value::Number(v.monat));
    dbs::FIELDPUT(f_abt, dbs::Value::Number(v.abteilung));
    dbs::FIELDPUT(f_rest, dbs::Value::Number(v.retzrest));
  }
  dbs::DBCOMMIT();
  std::printf("engine: %u records appended in %.1f s\n", a.records, Seconds(t0));
  t0 = Clock::now();
  for (const dbs::app::TagDef& t : FakturaTags().tags) {
    if (t.descending) {
      dbs::OrderCondition c;
      c.descending = true;
      dbs::ORDCONDSET(c);
    }
    dbs::KeyEvaluator eval;
    if (!t.key_eval.empty()) eval = dbs::CompileKeyEvaluator(t.key_eval);
    if (!dbs::ORDCREATE("", t.name, t.key_text, eval, t.unique)) Die("cannot create tag " + t.name);
  }
  dbs::DBCOMMIT();
  std::printf("engine: six tags built in %.1f s\n", Seconds(t0));
  dbs::DBCLOSEALL();
}

double RunEngine(const std::string& path, bool shared, const std::vector<Update>& ups) {
  if (!dbs::DBUSEAREA(true, "DBFCDX", path, "FAKTURA", shared)) Die("cannot open " + path);
  int f_rechng = dbs::FIELDPOS("RECHNG_NR"), f_monat = dbs::FIELDPOS("MONAT");
  auto t0 = Clock::now();
  for (const Update& u : ups) {
    if (!dbs::DBGOTO(dbs::Value::Number(u.recno))) Die("goto failed");
    if (shared && !dbs::RLOCK()) Die("record lock refused");
    dbs::FIELDPUT(f_monat, dbs::Value::Number(u.monat));
    dbs::FIELDPUT(f_rechng, dbs::Value::Char(u.rechng_nr));
    if (shared) dbs::DBUNLOCK();
  }
  dbs::DBCOMMIT();
  double s = Seconds(t0);
  dbs::DBCLOSEALL();
  return static_cast<double>(ups.size()) / s;
}

// ---------------------------------------------------------------- dbtool

// Runs `dbtool update TABLE [--shared]` with the JSON lines on standard
// input and returns updates per second of the whole process.
double RunDbtool(const Args& a, const std::string& table, bool shared, const std::string& jsonl, size_t n) {
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    int fd = open(jsonl.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) _exit(126);
    std::vector<std::string> args = {a.dbtool, "update", table};
    if (shared) args.push_back("--shared");
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    execv(a.dbtool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("dbtool update failed on " + table);
  return static_cast<double>(n) / s;
}

// ---------------------------------------------------------------- SQLite

void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string m = err ? err : "?";
    sqlite3_free(err);
    Die("sqlite: " + m + " in " + sql);
  }
}

sqlite3* CreateSqliteTable(const Args& a, const std::string& path, size_t row_bytes) {
  // A database left by an earlier run with --keep starts afresh.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open " + path);
  // Written to the system's cache without waiting for the disk, as the
  // engine's writes are between commits.
  Exec(db, "PRAGMA journal_mode=WAL");
  Exec(db, "PRAGMA synchronous=OFF");
  Exec(db,
       "CREATE TABLE faktura (archiv_nr TEXT, jahrgang INTEGER, monat INTEGER, rechng_nr TEXT, retzrest REAL, "
       "raten_typ TEXT, abteilung INTEGER, rate_zuord TEXT, rest TEXT)");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO faktura VALUES (?,?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  std::string rest(row_bytes, ' ');
  auto t0 = Clock::now();
  Exec(db, "BEGIN");
  for (uint32_t i = 0; i < a.records; ++i) {
    RowValues v = ValuesOf(i);
    sqlite3_bind_text(ins, 1, v.archiv_nr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 2, v.jahrgang);
    sqlite3_bind_int(ins, 3, v.monat);
    sqlite3_bind_text(ins, 4, v.rechng_nr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 5, v.retzrest);
    sqlite3_bind_text(ins, 6, v.raten_typ.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 7, v.abteilung);
    sqlite3_bind_text(ins, 8, v.rate_zuord.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 9, rest.c_str(), static_cast<int>(rest.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) Die("sqlite insert failed");
    sqlite3_reset(ins);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(ins);
  std::printf("sqlite: %u rows inserted in %.1f s\n", a.records, Seconds(t0));
  t0 = Clock::now();
  // The six tags as indexes; the unique tags keep one entry per value and
  // never refuse a write, which a unique index would, so these are plain
  // (and the unique tags' indexes equal their neighbours').
  Exec(db, "CREATE INDEX fakt1 ON faktura (lower(archiv_nr), jahrgang DESC, monat DESC, rechng_nr DESC)");
  Exec(db, "CREATE INDEX fakt2 ON faktura (lower(archiv_nr), jahrgang DESC, monat DESC, rechng_nr DESC)");
  Exec(db, "CREATE INDEX fakt3 ON faktura (jahrgang, rechng_nr, archiv_nr)");
  Exec(db, "CREATE INDEX fakt4 ON faktura (jahrgang, rechng_nr, archiv_nr)");
  Exec(db, "CREATE INDEX fakt5 ON faktura (jahrgang, retzrest, monat, raten_typ, abteilung)");
  Exec(db, "CREATE INDEX fakt6 ON faktura (lower(archiv_nr), rate_zuord, raten_typ)");
  std::printf("sqlite: six indexes built in %.1f s\n", Seconds(t0));
  return db;
}

double RunSqlite(sqlite3* db, const std::vector<Update>& ups) {
  sqlite3_stmt* up = nullptr;
  sqlite3_prepare_v2(db, "UPDATE faktura SET monat = ?, rechng_nr = ? WHERE rowid = ?", -1, &up, nullptr);
  auto t0 = Clock::now();
  for (const Update& u : ups) {
    sqlite3_bind_int(up, 1, u.monat);
    sqlite3_bind_text(up, 2, u.rechng_nr.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(up, 3, u.recno);
    if (sqlite3_step(up) != SQLITE_DONE) Die("sqlite update failed");
    sqlite3_reset(up);
  }
  double s = Seconds(t0);
  sqlite3_finalize(up);
  return static_cast<double>(ups.size()) / s;
}

}  // namespace

int main(int argc, char** argv) {
  Args a = Parse(argc, argv);
  bool own_dir = a.dir.empty();
  if (own_dir) a.dir = (fs::temp_directory_path() / ("cdx_update_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(a.dir);
  dbs::ResetSettings();
  dbs::GetSettings().hard_commit = false;
  std::printf("records: %u, updates: %u, folder: %s\n", a.records, a.updates, a.dir.c_str());
  const std::string& d = a.dir;
  std::vector<Update> ups = MakeUpdates(a);
  const std::string jsonl = d + "/updates.jsonl";
  WriteJsonLines(ups, jsonl);

  CreateEngineTable(a, d + "/BUILT.DBF");
  size_t row_bytes = 0;
  for (const auto& f : dbs::app::StructureOfFile("FAKTURA.DBF")->fields) row_bytes += static_cast<size_t>(f.len);
  sqlite3* db = CreateSqliteTable(a, d + "/faktura.sqlite", row_bytes > 60 ? row_bytes - 60 : 0);

  // Each run starts from the freshly built files (a full build fills its
  // pages, so the first updates after it split many of them).
  Fresh(d, "DBTX");
  double tx = RunDbtool(a, d + "/DBTX.DBF", false, jsonl, ups.size());
  std::printf("dbtool update, exclusive (one process: open, check all lines, apply, write, sync): %.0f updates/s\n",
              tx);
  Fresh(d, "DBTS");
  double ts = RunDbtool(a, d + "/DBTS.DBF", true, jsonl, ups.size());
  std::printf("dbtool update --shared (record lock, index lock and version counter per update): %.0f updates/s\n",
              ts);
  Fresh(d, "ENGX");
  double ex = RunEngine(d + "/ENGX.DBF", false, ups);
  std::printf("engine in process, exclusive: %.0f updates/s\n", ex);
  Fresh(d, "ENGS");
  double sh = RunEngine(d + "/ENGS.DBF", true, ups);
  std::printf("engine in process, shared: %.0f updates/s\n", sh);
  double sq = RunSqlite(db, ups);
  std::printf("sqlite (WAL, synchronous=OFF, one transaction per update): %.0f updates/s\n", sq);
  sqlite3_close(db);

  std::printf("ratio dbtool exclusive / sqlite: %.2f\n", tx / sq);
  std::printf("ratio dbtool shared / sqlite: %.2f\n", ts / sq);
  std::printf("ratio engine exclusive / sqlite: %.2f\n", ex / sq);
  std::printf("ratio engine shared / sqlite: %.2f\n", sh / sq);
  bool same_x = SameSet(d, "DBTX", "ENGX"), same_s = SameSet(d, "DBTS", "ENGS");
  std::printf("dbtool and engine files byte for byte the same: exclusive %s, shared %s\n", same_x ? "yes" : "NO",
              same_s ? "yes" : "NO");

  if (a.keep) {
    CopySet(d, "ENGS", "FAKTURA");
  } else if (own_dir) {
    std::error_code ec;
    fs::remove_all(d, ec);
  } else {
    for (const char* name : {"BUILT", "DBTX", "DBTS", "ENGX", "ENGS"})
      for (const char* ext : kExts) fs::remove(d + "/" + name + ext);
    fs::remove(jsonl);
    fs::remove(d + "/faktura.sqlite");
    fs::remove(d + "/faktura.sqlite-wal");
    fs::remove(d + "/faktura.sqlite-shm");
  }
  return same_x && same_s ? 0 : 2;
}
