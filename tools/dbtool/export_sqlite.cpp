// Export into SQLite: one table per exported table, typed columns, the rows
// inserted through one prepared statement inside one transaction. The
// database is written under a temporary name beside the target and renamed
// onto it when every table is in, so that a failed export leaves no half
// database behind. Built only where SQLite is found.
#include <sqlite3.h>

#include <filesystem>

#include "tools/dbtool/dbtool.h"
#include "tools/dbtool/export.h"

namespace dbtool {

namespace {

// Wraps a name in double quotes and doubles any quote inside it, so that any field or table name
// becomes an SQL identifier; for example, my"col gives "my""col".
std::string Ident(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// The calls run in this order: the constructor opens the temporary file, BeginTable creates the
// table, opens a transaction and prepares the insert, Row inserts one record, EndTable commits,
// and Finish closes and renames. The destructor also runs when Fail throws, and it deletes the
// temporary file unless Finish got to its end.
class Sqlite final : public SqliteSink {
 public:
  explicit Sqlite(std::string path) : path_(std::move(path)), temp_(path_ + ".partial") {
    std::error_code ec;
    // A leftover file from an earlier run is removed first, and any error doing so is ignored.
    std::filesystem::remove(temp_, ec);
    // The handle may be set even when the open fails; Error() reports its message, or "out of
    // memory" when there is none.
    if (sqlite3_open(temp_.c_str(), &db_) != SQLITE_OK) Fail("cannot create " + temp_ + ": " + Error());
    // A fresh file renamed into place at the end: no journal needed.
    Exec("PRAGMA journal_mode=OFF");
    // No syncing is needed, because the target only appears after the close and the rename.
    Exec("PRAGMA synchronous=OFF");
  }
  ~Sqlite() override {
    if (insert_) sqlite3_finalize(insert_);
    if (db_) sqlite3_close(db_);
    if (!finished_) {
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
    }
  }

  void BeginTable(const std::string& name, const std::vector<ExportColumn>& columns) override {
    // "_recno" is the INTEGER PRIMARY KEY. After "_deleted" comes one typed column per field, so
    // three fields give five "?" placeholders.
    std::string create = "CREATE TABLE " + Ident(name) + " (\"_recno\" INTEGER PRIMARY KEY, \"_deleted\" INTEGER NOT NULL";
    std::string insert = "INSERT INTO " + Ident(name) + " VALUES (?, ?";
    for (const ExportColumn& c : columns) {
      create += ", " + Ident(c.name) + " " + c.SqlType();
      insert += ", ?";
    }
    Exec(create + ")");
    // Every row goes into one transaction, which EndTable commits.
    Exec("BEGIN");
    if (sqlite3_prepare_v2(db_, (insert + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK)
      Fail("cannot prepare the insert into " + name + ": " + Error());
  }

  void Row(uint32_t recno, bool deleted, const std::vector<ExportValue>& values) override {
    // The statement is reused for each row, and every placeholder is bound again each time.
    sqlite3_reset(insert_);
    sqlite3_bind_int64(insert_, 1, recno);
    sqlite3_bind_int(insert_, 2, deleted ? 1 : 0);
    int i = 3;
    for (const ExportValue& v : values) {
      switch (v.kind) {
        case ExportValue::Kind::kNull: sqlite3_bind_null(insert_, i); break;
        case ExportValue::Kind::kInteger: sqlite3_bind_int64(insert_, i, v.integer); break;
        case ExportValue::Kind::kReal: sqlite3_bind_double(insert_, i, v.real); break;
        case ExportValue::Kind::kText:
          // SQLITE_STATIC lets SQLite read v.text in place; the value lives until the step below,
          // within this same call.
          sqlite3_bind_text(insert_, i, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
          break;
        case ExportValue::Kind::kBlob:
          sqlite3_bind_blob(insert_, i, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
          break;
      }
      ++i;
    }
    if (sqlite3_step(insert_) != SQLITE_DONE) Fail("cannot insert record " + std::to_string(recno) + ": " + Error());
  }

  void EndTable() override {
    // The statement is finalized before the COMMIT, so that no statement is still pending when it
    // runs.
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    Exec("COMMIT");
  }

  void Finish() override {
    // Finish comes after EndTable. On failure finished_ stays false, so the destructor deletes the
    // temporary file.
    if (sqlite3_close(db_) != SQLITE_OK) Fail("cannot close " + temp_ + ": " + Error());
    db_ = nullptr;
    std::error_code ec;
    std::filesystem::rename(temp_, path_, ec);
    if (ec) Fail("cannot rename " + temp_ + " to " + path_ + ": " + ec.message());
    finished_ = true;
  }

 private:
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : Error();
      sqlite3_free(err);
      // The message carries at most the first 60 characters of the statement.
      Fail("SQLite: " + msg + " (" + sql.substr(0, 60) + ")");
    }
  }

  std::string path_;
  std::string temp_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<SqliteSink> MakeSqliteSink(const std::string& path) { return std::make_unique<Sqlite>(path); }
// This file is built only with SQLite, so the answer here is true.
bool HaveSqlite() { return true; }

}  // namespace dbtool
