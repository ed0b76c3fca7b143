// Fast appends for freshly created tables.
//
// The engine creates the table (header, field descriptors, empty memo file),
// so the file is exactly what the engine itself would make. Records are then
// composed in memory in the stored forms the engine's field codec writes
// (text padded with blanks, numbers right-aligned, dates as YYYYMMDD, T/F)
// and written in large blocks by a helper thread; memos go through the engine's memo file, which
// hands back the block reference the record stores. Going past the engine's
// one-record-at-a-time appends makes a million records a matter of seconds.
// The header's record count is brought up to date when the writer closes.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memo/memo_file.h"
#include "engine/workarea/api.h"
#include "engine/workarea/workarea.h"
#include "platform/env.h"

namespace dbs::demo {

// The fields of one table file with their offsets in the record.
class Layout {
 public:
  Layout() = default;
  explicit Layout(std::vector<FieldDef> fields);

  const std::vector<FieldDef>& fields() const { return fields_; }
  uint32_t record_length() const { return record_length_; }
  // 0-based index of the field `name` (exact, upper case), or -1.
  int Find(std::string_view name) const;
  bool has_memo() const;

 private:
  std::vector<FieldDef> fields_;
  uint32_t record_length_ = 1;
};

class TableWriter;

// One record being composed. Setters take a field index from Layout::Find;
// an index of -1 (a field this layout lacks) is ignored.
class Row {
 public:
  // Text into a character field (cut to its width) or a memo field (written
  // to the memo file; an empty text leaves the field blank).
  void Text(int i, std::string_view s);
  // A number given as `value` / 10^`value_dec`, stored with the field's
  // decimals (rounded half away from zero).
  void Num(int i, int64_t value, int value_dec = 0);
  // A date (Julian day; 0 leaves the field blank).
  void Date(int i, int32_t julian);
  void Bool(int i, bool v);
  void Deleted(bool d) { bytes_[0] = d ? '*' : ' '; }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& mutable_bytes() { return bytes_; }
  const Layout& layout() const { return *layout_; }

 private:
  friend class TableWriter;
  const Layout* layout_ = nullptr;
  TableWriter* writer_ = nullptr;
  std::vector<uint8_t> bytes_;
};

class TableWriter {
 public:
  TableWriter() = default;
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Creates `path` with `structure` through the engine ("DBFCDX" writes an
  // FPT memo file, "DBFNTX" a DBT one) and opens it for appending.
  bool Create(const std::string& path, const std::vector<FieldSpec>& structure, const std::string& driver);
  // Opens a table this writer made earlier (and closed) to append more.
  bool Reopen(const std::string& path, const std::string& driver);

  const Layout& layout() const { return layout_; }
  uint32_t record_count() const { return count_; }
  uint32_t memos_written() const { return memos_; }

  // A blank record to fill.
  Row& NewRow();
  // Appends the row returned by NewRow.
  bool Append();
  // Replaces record `recno` (1 to record_count()) with `row`, except that
  // the deletion mark and the memo references stay as stored.
  bool Replace(uint32_t recno, const Row& row);

  // Whether memo texts are written (Replace keeps the stored memos, so rows
  // meant for it need not write theirs).
  void set_write_memos(bool on) { write_memos_ = on; }

  // Writes what is pending, the end-of-file mark and the record count.
  bool Close();

  const std::string& error() const { return error_; }

 private:
  friend class Row;
  bool OpenFiles(const std::string& path, const std::string& driver);
  bool WriteMemo(const std::string& text, uint8_t* field, size_t len);
  // Hands the pending records to a background write (one at a time), so
  // that composing the next block overlaps the copy into the file.
  bool FlushPending();
  // Waits for the background write; false when it failed.
  bool WaitForWrite();
  bool Fail(const std::string& what);

  std::string path_;
  Layout layout_;
  std::unique_ptr<platform::File> file_;
  memo::MemoFile memo_;
  uint32_t header_length_ = 0;
  uint32_t count_ = 0;      // records in the file, pending ones included
  uint32_t flushed_ = 0;    // records already written
  std::vector<uint8_t> blank_;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> in_flight_;
  std::future<bool> write_;
  Row row_;
  bool write_memos_ = true;
  uint32_t memos_ = 0;
  std::string error_;
};

// The number text the engine stores for value / 10^dec in a field of
// `len` characters with `dec` decimals; false when it does not fit.
bool FormatScaled(int64_t scaled, int len, int dec, char* out);

}  // namespace dbs::demo
