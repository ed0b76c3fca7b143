// Export of tables into other formats: the rows of a table as typed values,
// and the writers (CSV always, SQLite when the build has it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbtool {

// One exported value. Text is UTF-8; blobs keep their bytes.
struct ExportValue {
  enum class Kind { kNull, kInteger, kReal, kText, kBlob };
  Kind kind = Kind::kNull;
  int64_t integer = 0;
  double real = 0;
  std::string text;  // kText, kBlob; for numbers the digits as stored
};

struct ExportColumn {
  std::string name;  // UTF-8
  char type = 'C';   // the field's type letter
  int decimals = 0;
  // The column's SQL type: TEXT, INTEGER, REAL or BLOB.
  const char* SqlType() const;
};

// Where rows go. Columns come first; each row holds `_recno`, `_deleted`
// and then one value per column.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual void BeginTable(const std::string& name, const std::vector<ExportColumn>& columns) = 0;
  virtual void Row(uint32_t recno, bool deleted, const std::vector<ExportValue>& values) = 0;
  virtual void EndTable() = 0;
};

// Streams every record of the table at `path` into `sink`, opened shared and
// read-only. `progress` gets (records done, records) now and then.
void ExportTable(const std::string& path, ExportSink& sink,
                 const std::function<void(uint32_t done, uint32_t total)>& progress);

// RFC 4180 text, UTF-8, a header row, lines ended by CR LF.
std::unique_ptr<ExportSink> MakeCsvSink(std::FILE* out);

// One table per exported table in a new SQLite database at `path`, written
// under a temporary name and renamed when finished (Finish). Null when this
// build has no SQLite support.
class SqliteSink : public ExportSink {
 public:
  virtual void Finish() = 0;
};
std::unique_ptr<SqliteSink> MakeSqliteSink(const std::string& path);
bool HaveSqlite();

}  // namespace dbtool
