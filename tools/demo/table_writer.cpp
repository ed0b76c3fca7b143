/*
 * Builds records straight into a table file that the engine created, with no per-record calls into
 * the engine. OpenFiles reads the header and field descriptors back to build the Layout and a
 * blank record. NewRow resets the single shared Row to that blank, its setters encode values into
 * the row bytes, and Append queues those bytes. The queue goes to the file on a background task
 * once it reaches 4 MiB, with one such write running at a time. Close drains it, writes the end
 * mark and stores the record count. The first failure is kept in error_, and after it Append and
 * Replace return false.
 */
#include "tools/demo/table_writer.h"

#include <cstring>

#include "engine/core/date.h"
#include "engine/core/error.h"
#include "engine/dbf/field_codec.h"
#include "engine/memo/memo_settings.h"
#include "platform/paths.h"

namespace dbs::demo {

namespace {

// Queue size that triggers a background write: 4 << 20 bytes, that is 4 MiB of whole records.
constexpr size_t kFlushBytes = size_t{4} << 20;

// 10^n by repeated multiplication; any n of zero or less gives 1.
int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

}  // namespace

// Example: scaled -12345, len 8, dec 2. buf collects "5", "4", ".", "3", "2", "1", "-" (n = 7),
// and the reversed copy with one pad blank gives " -123.45". Scaled 5 with dec 2 gives "0.05",
// because the do-loop always emits one integer digit.
bool FormatScaled(int64_t scaled, int len, int dec, char* out) {
  bool negative = scaled < 0;
  // Negating scaled + 1 and then adding 1 gets the magnitude without overflow, even for the most
  // negative int64_t.
  uint64_t mag = negative ? static_cast<uint64_t>(-(scaled + 1)) + 1 : static_cast<uint64_t>(scaled);
  if (mag == 0) negative = false;
  char buf[48];
  int n = 0;
  // Digits from the right: the decimals, the point, at least one integer digit.
  for (int i = 0; i < dec; ++i) {
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  }
  if (dec > 0) buf[n++] = '.';
  do {
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (negative) buf[n++] = '-';
  // Text wider than the field: the field is filled with '*' and the caller reports the failure.
  if (n > len) {
    std::memset(out, '*', static_cast<size_t>(len));
    return false;
  }
  int pad = len - n;
  std::memset(out, ' ', static_cast<size_t>(pad));
  for (int i = 0; i < n; ++i) out[pad + i] = buf[n - 1 - i];
  return true;
}

// ---------------------------------------------------------------- Layout

Layout::Layout(std::vector<FieldDef> fields) : fields_(std::move(fields)) {
  // Byte 0 of every record is the deletion mark, so the first field starts at 1. Fields C10 and N5
  // get offsets 1 and 11 and a record length of 16.
  uint32_t off = 1;
  for (FieldDef& f : fields_) {
    f.offset = static_cast<uint16_t>(off);
    off += f.len;
  }
  record_length_ = off;
}

int Layout::Find(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return static_cast<int>(i);
  return -1;
}

bool Layout::has_memo() const {
  for (const FieldDef& f : fields_)
    if (f.type == 'M') return true;
  return false;
}

// ---------------------------------------------------------------- Row

void Row::Text(int i, std::string_view s) {
  if (i < 0) return;
  const FieldDef& f = layout_->fields()[static_cast<size_t>(i)];
  uint8_t* p = bytes_.data() + f.offset;
  if (f.type == 'C') {
    size_t n = std::min<size_t>(s.size(), f.len);
    std::memcpy(p, s.data(), n);
    std::memset(p + n, ' ', f.len - n);
  } else if (f.type == 'M') {
    // Memo fields receive the block reference that WriteMemo encodes; an empty text writes
    // nothing, so the field keeps its blank bytes.
    if (!s.empty()) writer_->WriteMemo(std::string(s), p, f.len);
  } else {
    writer_->Fail("text for field " + f.name + " of type " + f.type);
  }
}

void Row::Num(int i, int64_t value, int value_dec) {
  if (i < 0) return;
  const FieldDef& f = layout_->fields()[static_cast<size_t>(i)];
  if (f.type != 'N') {
    writer_->Fail("number for field " + f.name + " of type " + f.type);
    return;
  }
  int64_t scaled = value;
  // Scaling to the field's decimals. Value 1995 with value_dec 0 into dec 2 becomes 199500. Value
  // 12345 with value_dec 3 into dec 1 uses div 100: (12345 + 50) / 100 = 123, stored as 12.3, with
  // the same rounding applied to the magnitude of negative values.
  if (f.dec >= value_dec) {
    scaled = value * Pow10(f.dec - value_dec);
  } else {
    int64_t div = Pow10(value_dec - f.dec);
    int64_t mag = value < 0 ? -value : value;
    mag = (mag + div / 2) / div;
    scaled = value < 0 ? -mag : mag;
  }
  if (!FormatScaled(scaled, f.len, f.dec, reinterpret_cast<char*>(bytes_.data() + f.offset)))
    writer_->Fail("number " + std::to_string(value) + " does not fit field " + f.name);
}

void Row::Date(int i, int32_t julian) {
  if (i < 0 || julian == 0) return;
  const FieldDef& f = layout_->fields()[static_cast<size_t>(i)];
  if (f.type != 'D' || f.len != 8) {
    writer_->Fail("date for field " + f.name);
    return;
  }
  int y, m, d;
  YmdFromJulian(julian, &y, &m, &d);
  char* p = reinterpret_cast<char*>(bytes_.data() + f.offset);
  // The year is written as four digits, last digit first: 2021 fills p[3]..p[0] with 1, 2, 0, 2.
  // Month and day follow as two digits each, giving YYYYMMDD.
  for (int k = 3; k >= 0; --k, y /= 10) p[k] = static_cast<char>('0' + y % 10);
  p[4] = static_cast<char>('0' + m / 10);
  p[5] = static_cast<char>('0' + m % 10);
  p[6] = static_cast<char>('0' + d / 10);
  p[7] = static_cast<char>('0' + d % 10);
}

void Row::Bool(int i, bool v) {
  if (i < 0) return;
  const FieldDef& f = layout_->fields()[static_cast<size_t>(i)];
  if (f.type != 'L') {
    writer_->Fail("logical for field " + f.name);
    return;
  }
  bytes_[f.offset] = v ? 'T' : 'F';
}

// ---------------------------------------------------------------- TableWriter

TableWriter::~TableWriter() {
  if (file_) Close();
}

// Only the first failure is kept, prefixed with the path, so later follow-up errors cannot hide
// its cause.
bool TableWriter::Fail(const std::string& what) {
  if (error_.empty()) error_ = path_ + ": " + what;
  return false;
}

bool TableWriter::Create(const std::string& path, const std::vector<FieldSpec>& structure,
                         const std::string& driver) {
  path_ = path;
  error_.clear();
  if (!DBCREATE(path, structure, driver)) return Fail("the engine could not create the table");
  return OpenFiles(path, driver);
}

bool TableWriter::Reopen(const std::string& path, const std::string& driver) {
  path_ = path;
  error_.clear();
  return OpenFiles(path, driver);
}

bool TableWriter::OpenFiles(const std::string& path, const std::string& driver) {
  platform::Env* env = platform::Env::Default();
  platform::OpenOptions opts;
  opts.access = platform::Access::kReadWrite;
  opts.share = platform::Share::kExclusive;
  if (!env->Open(env->Resolve(path), opts, &file_).ok()) return Fail("cannot open the table");
  uint8_t head[32];
  if (!file_->ReadExact(0, head, sizeof head).ok()) return Fail("cannot read the header");
  // The header is read as little-endian values: record count at offset 4, header length at 8,
  // record length at 10.
  count_ = ReadLe32(head + 4);
  // Setting flushed_ to the stored count makes Reopen append after the records already in the
  // file.
  flushed_ = count_;
  header_length_ = ReadLe16(head + 8);
  uint32_t record_length = ReadLe16(head + 10);
  std::vector<uint8_t> desc(header_length_ > 32 ? header_length_ - 32 : 0);
  if (!file_->ReadExact(32, desc.data(), desc.size()).ok()) return Fail("cannot read the field descriptors");
  std::vector<FieldDef> fields;
  // Descriptors are 32 bytes each and end at the 0x0D terminator or at the end of the header,
  // whichever comes first.
  for (size_t off = 0; off + 32 <= desc.size() && desc[off] != 0x0D; off += 32) {
    FieldDef f;
    if (!ParseDescriptor(desc.data() + off, false, &f)) return Fail("unexpected field descriptor");
    fields.push_back(f);
  }
  layout_ = Layout(std::move(fields));
  // The record length from the header must match one plus the field widths, or the computed
  // offsets would not fit the file.
  if (layout_.record_length() != record_length) return Fail("record length differs from the field lengths");
  blank_.assign(record_length, ' ');
  // Each field's blank form comes from the engine codec, so fields that no rule sets look as the
  // engine would leave them.
  for (const FieldDef& f : layout_.fields()) BlankField(f, blank_.data() + f.offset);
  if (layout_.has_memo()) {
    MemoType type = memo::MemoSettingsFor(driver).memo_type;
    // Memo file errors are routed into error_, so a failing memo write surfaces through the same
    // error() text.
    memo_.set_raiser([this](ErrorRecord& e) {
      Fail("memo file: " + FormatErrorMessage(e));
      return false;
    });
    std::string memo_path = env->Resolve(platform::StripExtension(path) + memo::DriverMemoExtension(driver, type));
    if (!memo_.Open(memo_path, type, false, false)) return Fail("cannot open the memo file " + memo_path);
  }
  // The one Row is tied to this writer's layout and memo path. It must not be used after the
  // writer is closed or reopened with another table.
  row_.layout_ = &layout_;
  row_.writer_ = this;
  return true;
}

Row& TableWriter::NewRow() {
  // Every call returns the same Row object, reset to the blank record, so a row taken earlier is
  // overwritten.
  row_.bytes_ = blank_;
  return row_;
}

bool TableWriter::WriteMemo(const std::string& text, uint8_t* field, size_t len) {
  memo::MemoRef ref;
  // With memo writing off the field keeps its blank bytes and no memo is counted. Replace relies
  // on this, since it restores the stored references anyway.
  if (!write_memos_) return true;
  if (!memo_.is_open()) return Fail("memo field without memo file");
  if (!memo_.Write(memo::MemoRef{}, Value::Char(text), &ref)) return Fail("cannot write a memo");
  memo::EncodeRef(ref, field, len, false);
  ++memos_;
  return true;
}

bool TableWriter::Append() {
  if (!error_.empty()) return false;
  pending_.insert(pending_.end(), row_.bytes_.begin(), row_.bytes_.end());
  ++count_;
  // At the threshold the queue is handed to the background write. A failure there shows up at the
  // next wait, not here.
  if (pending_.size() >= kFlushBytes) return FlushPending();
  return true;
}

bool TableWriter::WaitForWrite() {
  if (!write_.valid()) return true;
  if (!write_.get()) return Fail("cannot write records");
  return true;
}

bool TableWriter::FlushPending() {
  // Waiting first keeps in_flight_ untouched while an earlier write still reads from it.
  if (!WaitForWrite()) return false;
  if (pending_.empty()) return true;
  // Pending records start after the ones already flushed. With header 1000, record length 200 and
  // flushed_ 10, they go to offset 3000.
  uint64_t off = header_length_ + uint64_t{flushed_} * layout_.record_length();
  in_flight_.swap(pending_);
  pending_.clear();
  flushed_ = count_;
  platform::File* file = file_.get();
  const std::vector<uint8_t>* data = &in_flight_;
  // The task reads through a pointer to in_flight_, which stays unchanged until the next
  // WaitForWrite has collected the result.
  write_ = std::async(std::launch::async, [file, data, off] { return file->WriteAll(off, data->data(), data->size()).ok(); });
  return true;
}

bool TableWriter::Replace(uint32_t recno, const Row& row) {
  if (!error_.empty()) return false;
  if (recno < 1 || recno > count_) return Fail("no record " + std::to_string(recno));
  // The record may still sit in the queue or in a running write, so both are drained before it is
  // read back.
  if (!FlushPending() || !WaitForWrite()) return false;
  uint64_t off = header_length_ + uint64_t{recno - 1} * layout_.record_length();
  std::vector<uint8_t> stored(layout_.record_length());
  if (!file_->ReadExact(off, stored.data(), stored.size()).ok()) return Fail("cannot read a record");
  std::vector<uint8_t> bytes = row.bytes();
  // The stored deletion mark and memo references win over the row's, so rows for Replace need
  // neither.
  bytes[0] = stored[0];
  for (const FieldDef& f : layout_.fields())
    if (f.type == 'M') std::memcpy(bytes.data() + f.offset, stored.data() + f.offset, f.len);
  if (!file_->WriteAll(off, bytes.data(), bytes.size()).ok()) return Fail("cannot write a record");
  return true;
}

bool TableWriter::Close() {
  if (!file_) return error_.empty();
  bool ok = error_.empty() && FlushPending();
  // The wait runs even after an earlier failure, so no background write outlives the file handle
  // reset below.
  ok = WaitForWrite() && ok;  // never leave a write running on a closed file
  if (ok) {
    uint64_t end = header_length_ + uint64_t{count_} * layout_.record_length();
    uint8_t eof = 0x1A;
    uint8_t count[4];
    WriteLe32(count, count_);
    // The 0x1A end mark follows the last record. Truncating right after it drops any bytes left
    // beyond, and only then is the count at offset 4 updated.
    ok = file_->WriteAll(end, &eof, 1).ok() && file_->Truncate(end + 1).ok() &&
         file_->WriteAll(4, count, sizeof count).ok();
    if (!ok) Fail("cannot finish the table file");
  }
  file_.reset();
  if (memo_.is_open()) memo_.Close();
  pending_.clear();
  return ok && error_.empty();
}

}  // namespace dbs::demo
