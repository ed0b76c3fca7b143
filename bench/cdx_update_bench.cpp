// Random key updates per second on the FAKTURA table with its six tags, in
// exclusive and in shared use, next to the same updates on an SQLite table
// with six equivalent indexes, measured in the same run.
//
//   cdx_update_bench [--records N] [--updates U] [--dir DIR] [--keep]
//
// Every update goes to a random record and changes MONAT and RECHNG_NR,
// which five of the six tags use. The same sequence of records and values
// runs against each contender.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    } else {
      Die("usage: cdx_update_bench [--records N] [--updates U] [--dir DIR] [--keep]");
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
  if (!dbs::DBUSEAREA(true, "DBFCDX", path, "FAKTURA", false)) Die("cannot open " + path);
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
  namespace fs = std::filesystem;
  bool own_dir = a.dir.empty();
  if (own_dir) a.dir = (fs::temp_directory_path() / ("cdx_update_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(a.dir);
  dbs::ResetSettings();
  dbs::GetSettings().hard_commit = false;
  std::printf("records: %u, updates: %u, folder: %s\n", a.records, a.updates, a.dir.c_str());
  const std::string dbf = a.dir + "/FAKTURA.DBF";
  std::vector<Update> ups = MakeUpdates(a);

  CreateEngineTable(a, dbf);
  size_t row_bytes = 0;
  for (const auto& f : dbs::app::StructureOfFile("FAKTURA.DBF")->fields) row_bytes += static_cast<size_t>(f.len);
  sqlite3* db = CreateSqliteTable(a, a.dir + "/faktura.sqlite", row_bytes > 60 ? row_bytes - 60 : 0);

  // Both engine runs start from the freshly built files (a full build fills
  // its pages, so the first updates after it split many of them).
  for (const char* ext : {".DBF", ".cdx", ".fpt"})
    fs::copy_file(a.dir + "/FAKTURA" + ext, a.dir + "/BUILT" + ext, fs::copy_options::overwrite_existing);
  // The files just written go to the disk first, so that no contender pays
  // for the write-back of the set-up.
  ::sync();
  double ex = RunEngine(dbf, false, ups);
  std::printf("engine, exclusive: %.0f updates/s\n", ex);
  for (const char* ext : {".DBF", ".cdx", ".fpt"})
    fs::copy_file(a.dir + "/BUILT" + ext, a.dir + "/FAKTURA" + ext, fs::copy_options::overwrite_existing);
  ::sync();
  double sh = RunEngine(dbf, true, ups);
  std::printf("engine, shared (record lock, index lock and version counter per update): %.0f updates/s\n", sh);
  double sq = RunSqlite(db, ups);
  std::printf("sqlite (WAL, synchronous=OFF, one transaction per update): %.0f updates/s\n", sq);
  sqlite3_close(db);
  std::printf("ratio engine exclusive / sqlite: %.2f\n", ex / sq);
  std::printf("ratio engine shared / sqlite: %.2f\n", sh / sq);

  if (own_dir && !a.keep) {
    std::error_code ec;
    fs::remove_all(a.dir, ec);
  }
  return 0;
}
