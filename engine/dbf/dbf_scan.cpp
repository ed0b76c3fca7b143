/*
 * Checks a table file byte by byte without opening it as a work area, and records every problem as
 * a finding plus the edits that would mend it (`s_.edits`), never writing the file itself. `Run`
 * works in a fixed order: header, then field descriptors, then the header length, then the record
 * length, then the records and the file's tail; each step uses the lengths the step before
 * settled. A finding made through `Unreadable` stops the scan and leaves `readable` false.
 * `ForEachScannedRecord` later walks the records with those edits overlaid, so callers see the
 * table as mended.
 */
#include "engine/dbf/dbf_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/dbf/field_codec.h"

namespace dbs {

namespace {

// Read piece size (1 MiB); `kPiece / r` records go into one read, at least one, e.g. 10485 records
// of 100 bytes.
constexpr size_t kPiece = size_t{1} << 20;
// At most 2046 descriptors are accepted; the read window covers one descriptor more plus the
// end-mark byte.
constexpr uint32_t kMaxFields = 2046;
// Individual findings about deletion flags; beyond this many one more line
// sums up the rest (the edits still cover every record).
constexpr int kFlagReports = 20;

// Only these ten version bytes are accepted; any other makes the file unreadable.
bool KnownVersion(uint8_t v) {
  switch (v) {
    case 0x03: case 0x83: case 0xF5: case 0xE5: case 0x30: case 0x31:
    case 0x06: case 0x86: case 0xE6: case 0xF6: return true;
    default: return false;
  }
}

// For 0x30 and 0x31 the memo type comes from bit 1 of header byte 28; every other version decides
// it alone.
MemoType MemoTypeOf(uint8_t version, uint8_t table_flags) {
  switch (version) {
    case 0x83: case 0x86: return MemoType::kDbt;
    case 0xF5: case 0xF6: return MemoType::kFpt;
    case 0xE5: case 0xE6: return MemoType::kSmt;
    case 0x30: case 0x31: return (table_flags & 2) ? MemoType::kFpt : MemoType::kNone;
    default: return MemoType::kNone;
  }
}

// Zero-padded uppercase with a "0x" prefix, e.g. `Hex(0x0D, 2)` gives "0x0D".
std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

// Field names of the data directory use more than letters and digits
// ("LIZ-GRUPPE"); a damaged descriptor shows in control bytes.
bool ValidName(const std::string& name) {
  // Bytes from 0x80 up pass the check, so names with non-ASCII letters are kept.
  if (name.empty() || name[0] == ' ') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

// Bytes that may follow an end mark and still be cut away as padding.
bool IsPadding(uint8_t b) { return b == 0x1A || b == 0x00; }

// The low `n` bytes of `v`, least significant first, e.g. `LeBytes(0x0123, 2)` gives 0x23 0x01;
// used for the header edits at offsets 4, 8 and 10.
std::string LeBytes(uint32_t v, int n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

class Scanner {
 public:
  Scanner(platform::File* f, DbfScan* out) : f_(f), s_(*out) {}

  void Run() {
    if (!f_->Size(&s_.file_size).ok()) return Unreadable("header", "the file's size cannot be read");
    size_ = s_.file_size;
    uint8_t h[32];
    // The size test comes first, so a file under 32 bytes is never read.
    if (size_ < 32 || !f_->ReadExact(0, h, 32).ok())
      return Unreadable("header", "the file is shorter than a table header (" + std::to_string(size_) + " bytes)");
    s_.version = h[0];
    if (!KnownVersion(h[0])) return Unreadable("version", "version byte " + Hex(h[0], 2) + " is no table version");
    // These two flags change how descriptors are parsed and which deletion flags `ValidFlag`
    // accepts.
    s_.vfp = h[0] == 0x30 || h[0] == 0x31;
    encrypted_ = (h[0] & 0x0F) == 0x06;
    s_.memo_type = MemoTypeOf(h[0], h[28]);
    count_ = ReadLe32(h + 4);
    stored_h_ = ReadLe16(h + 8);
    stored_r_ = ReadLe16(h + 10);
    if (!ReadDescriptors()) return;
    // Set only once the descriptors parse; a later `Unreadable` in `SettleRecordLength` clears it
    // again.
    s_.readable = true;
    if (!SettleHeaderLength() || !SettleRecordLength()) return;
    ScanRecords();
  }

 private:
  void Unreadable(const char* kind, const std::string& what) {
    s_.readable = false;
    s_.findings.push_back({kind, 0, what, ""});
  }
  void Find(const char* kind, uint32_t record, std::string what, std::string action) {
    s_.findings.push_back({kind, record, std::move(what), std::move(action)});
  }

  bool ReadDescriptors() {
    // `size_ - 32` cannot wrap because `Run` checked `size_ >= 32`.
    uint64_t avail = std::min<uint64_t>(size_ - 32, uint64_t{32} * (kMaxFields + 1) + 1);
    std::vector<uint8_t> d(static_cast<size_t>(avail));
    if (!f_->ReadExact(32, d.data(), d.size()).ok()) {
      Unreadable("descriptors", "the field descriptors cannot be read");
      return false;
    }
    // Starts at 1 for the deletion-flag byte; e.g. fields of 10 and 8 bytes get offsets 1 and 11
    // and records of 19 bytes.
    uint32_t len = 1;
    for (size_t at = 0;; at += 32) {
      const uint64_t pos = 32 + at;
      // The count is tested before the end mark, so a 2047th descriptor fails even when a mark
      // follows it.
      if (at >= d.size() || s_.fields.size() > kMaxFields) {
        Unreadable("descriptors", "the field descriptors have no end mark (0x0D)");
        return false;
      }
      if (d[at] == 0x0D) {
        end_ = static_cast<uint32_t>(pos);
        break;
      }
      const std::string where = "field descriptor " + std::to_string(s_.fields.size() + 1) + " (at byte " +
                                std::to_string(pos) + ")";
      if (at + 32 > d.size()) {
        Unreadable("descriptors", where + " is cut off by the end of the file");
        return false;
      }
      FieldDef f;
      if (!ParseDescriptor(&d[at], s_.vfp, &f)) {
        Unreadable("descriptors", where + " is damaged: type " + Hex(d[at + 11], 2) + " with length " +
                                      std::to_string(d[at + 16]) + " is no field");
        return false;
      }
      if (!ValidName(f.name) || f.len == 0) {
        Unreadable("descriptors", where + " is damaged: " + (f.len == 0 ? "length 0" : "no valid field name"));
        return false;
      }
      f.offset = static_cast<uint16_t>(len);
      len += f.len;
      // Record lengths are stored in 16 bits, so a larger sum cannot be represented.
      if (len > 0xFFFF) {
        Unreadable("descriptors", "the field descriptors add up to more than 65535 bytes per record");
        return false;
      }
      s_.fields.push_back(f);
    }
    if (s_.fields.empty()) {
      Unreadable("descriptors", "the table has no field descriptors");
      return false;
    }
    r_ = static_cast<uint16_t>(len);
    s_.record_len = r_;
    return true;
  }

  // ' ' and '*' always count as deletion flags; 'D' and 'E' count only in encrypted tables.
  bool ValidFlag(uint8_t b) const { return b == ' ' || b == '*' || (encrypted_ && (b == 'D' || b == 'E')); }

  // A failed or short read gives 0, which `ValidFlag` rejects and which is no end mark.
  uint8_t ByteAt(uint64_t off) {
    uint8_t b = 0;
    size_t got = 0;
    (void)f_->Read(off, &b, 1, &got);
    return got == 1 ? b : 0;
  }

  // Records start at `h` and have length `r` and the file fits exactly:
  // whole records, perhaps an end mark, and the first and last record
  // begin with deletion flags.
  bool Fits(uint64_t h, uint16_t r) {
    // E.g. h=100, r=20, size 161: `rest` is 1 and `whole` is 3, so the last byte must be 0x1A and
    // bytes 100 and 140 must be flags.
    if (h > size_ || r == 0) return false;
    uint64_t rest = (size_ - h) % r, whole = (size_ - h) / r;
    if (rest > 1 || (rest == 1 && ByteAt(size_ - 1) != 0x1A)) return false;
    if (whole == 0) return true;
    return ValidFlag(ByteAt(h)) && ValidFlag(ByteAt(h + (whole - 1) * r));
  }

  bool SettleHeaderLength() {
    // E.g. with the end mark at byte 96, lengths 97 to 361 count as plausible.
    const uint32_t min_h = end_ + 1;
    // The engine writes a 0x00 behind the end mark; other programs do not;
    // VFP tables keep a 263-byte backlink area there.
    const uint32_t widest = min_h + 1 + 263;
    const bool in_window = stored_h_ >= min_h && stored_h_ <= widest;
    h_ = stored_h_;
    // A file that ends at or before the end-mark byte has no records to check, so the stored
    // length stands.
    if (in_window && (Fits(h_, r_) || size_ <= uint64_t{end_} + 1)) return true;
    // The VFP layout is tried first for VFP tables; the stored value itself is skipped below.
    std::vector<uint32_t> cands = s_.vfp ? std::vector<uint32_t>{min_h + 263, min_h}
                                         : std::vector<uint32_t>{min_h + 1, min_h};
    std::vector<uint32_t> fit;
    for (uint32_t c : cands)
      if (c <= 0xFFFF && c != stored_h_ && Fits(c, r_)) fit.push_back(c);
    // With no alternative, or two, fitting exactly, the file's mismatch is left to the tail check.
    if (in_window && fit.size() != 1) return true;  // a torn record; the length itself is plausible
    uint32_t pick = 0;
    if (fit.size() == 1) {
      pick = fit[0];
    } else if (s_.vfp) {
      pick = min_h + 263;
    } else {
      // With nothing fitting, a 0x00 behind the end mark suggests the engine's own layout.
      pick = ByteAt(min_h) == 0x00 ? min_h + 1 : min_h;
    }
    // Only the VFP fallback or a single fitting candidate can reach past 16 bits here.
    if (pick > 0xFFFF) {
      Unreadable("header-length", "header length " + std::to_string(stored_h_) + " cannot be mended");
      return false;
    }
    h_ = static_cast<uint16_t>(pick);
    Find("header-length", 0,
         "header length " + std::to_string(stored_h_) + " disagrees with the field descriptors, which end at byte " +
             std::to_string(end_) + (fit.size() == 1 ? "" : " (no length fits the file exactly)"),
         "header length set to " + std::to_string(h_));
    s_.edits.Write(8, LeBytes(h_, 2));
    return true;
  }

  bool SettleRecordLength() {
    s_.header_len = h_;
    if (stored_r_ == r_) return true;
    // When only the header's record length explains the file, the descriptors are blamed instead
    // of the header, and the table is unreadable.
    if (Fits(h_, stored_r_) && !Fits(h_, r_)) {
      Unreadable("descriptors", "the field descriptors give records of " + std::to_string(r_) +
                                    " bytes, but the file holds records of " + std::to_string(stored_r_) +
                                    " bytes as the header says: the descriptor area is damaged");
      return false;
    }
    Find("record-length", 0,
         "record length " + std::to_string(stored_r_) + " in the header disagrees with the field descriptors (" +
             std::to_string(r_) + ")",
         "record length set to " + std::to_string(r_));
    s_.edits.Write(10, LeBytes(r_, 2));
    return true;
  }

  std::string BlankRecord() const {
    // Byte 0 stays ' ' as the deletion flag; `BlankField` fills each field at its offset.
    std::string rec(r_, ' ');
    for (const FieldDef& f : s_.fields) BlankField(f, reinterpret_cast<uint8_t*>(&rec[f.offset]));
    return rec;
  }

  void ScanRecords() {
    uint64_t whole = 0;
    uint64_t tail = 0;
    // `whole` stays 0 here, so the record count is mended to 0 as well.
    if (size_ < h_) {
      Find("header-length", 0,
           "the file ends inside its header (" + std::to_string(size_) + " of " + std::to_string(h_) + " bytes)",
           "header completed with zero bytes");
      s_.edits.Write(size_, std::string(static_cast<size_t>(h_ - size_), '\0'));
    } else {
      whole = (size_ - h_) / r_;
      tail = (size_ - h_) % r_;
    }
    bool mark_placed = false;
    int bad_flags = 0;
    std::vector<uint8_t> buf;
    const uint64_t per = std::max<uint64_t>(1, kPiece / r_);
    for (uint64_t k = 0; k < whole && !mark_placed; k += per) {
      const uint64_t n = std::min(per, whole - k);
      buf.resize(static_cast<size_t>(n * r_));
      if (!f_->ReadExact(h_ + k * r_, buf.data(), buf.size()).ok()) {
        Find("records", 0, "the records cannot be read", "");
        return;
      }
      for (uint64_t i = 0; i < n; ++i) {
        const uint64_t recno = k + i + 1;
        const uint64_t off = h_ + (recno - 1) * r_;
        const uint8_t flag = buf[static_cast<size_t>(i * r_)];
        if (ValidFlag(flag)) continue;
        // Only the first 0x1A flag is tried as an end mark; if just padding follows, the records
        // end there and the rest is cut.
        if (flag == 0x1A && !first_mark_checked_) {
          first_mark_checked_ = true;
          if (OnlyPaddingFrom(off)) {
            // The record holding the mark is not counted.
            whole = recno - 1;
            CutPadding(off);
            mark_placed = true;
            break;
          }
        }
        // Past 20 findings only the count grows; the edit below still covers every bad flag.
        if (++bad_flags <= kFlagReports) {
          Find("deletion-flag", static_cast<uint32_t>(recno),
               flag == 0x1A ? "record " + std::to_string(recno) +
                                  " begins with an end-of-file mark instead of its deletion flag; readers that stop "
                                  "at the mark miss the records behind it"
                            : "record " + std::to_string(recno) + " has " + Hex(flag, 2) + " as its deletion flag",
               "deletion flag set to ' ' (not deleted, as the engine reads it)");
        }
        s_.edits.Write(off, " ");
      }
    }
    if (bad_flags > kFlagReports)
      Find("deletion-flag", 0, std::to_string(bad_flags - kFlagReports) + " more records have no valid deletion flag",
           "deletion flags set to ' '");
    // After an end mark was placed, or with a header cut short, the tail has already been settled.
    if (!mark_placed && size_ >= h_) SettleTail(&whole, tail);
    // The header stores the count in 32 bits.
    if (whole > 0xFFFFFFFFu) {
      Find("record-count", 0, "the file holds more records than a table can count", "");
      return;
    }
    s_.records = static_cast<uint32_t>(whole);
    if (count_ != s_.records) {
      Find("record-count", 0,
           "the header counts " + std::to_string(count_) + " records, the file holds " + std::to_string(s_.records),
           "record count set to " + std::to_string(s_.records));
      s_.edits.Write(4, LeBytes(s_.records, 4));
    }
  }

  bool OnlyPaddingFrom(uint64_t off) {
    // A failed read counts as not padding, so nothing is cut.
    std::vector<uint8_t> b(std::min<uint64_t>(kPiece, size_ - off));
    for (uint64_t at = off; at < size_;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(b.size(), size_ - at));
      if (!f_->ReadExact(at, b.data(), n).ok()) return false;
      if (!std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), IsPadding)) return false;
      at += n;
    }
    return true;
  }

  // The end mark stands at `mark`; everything behind it is padding a copy
  // added: cut.
  void CutPadding(uint64_t mark) {
    // A mark that is the file's last byte needs no finding.
    if (size_ <= mark + 1) return;
    Find("eof-mark", 0,
         std::to_string(size_ - mark - 1) + " bytes of padding follow the end-of-file mark",
         "file cut after the end-of-file mark");
    s_.edits.cut_at = mark + 1;
  }

  // E.g. r=20, tail 7: the blank record's bytes 7 to 19 and an end mark are written at `end + 7`,
  // and the count grows by one.
  void SettleTail(uint64_t* whole, uint64_t tail) {
    const uint64_t end = h_ + *whole * r_;
    if (tail == 0) {
      Find("eof-mark", 0, "the end-of-file mark is missing", "end-of-file mark added after the last record");
      s_.edits.Write(end, "\x1A");
      return;
    }
    std::string t(static_cast<size_t>(tail), '\0');
    if (!f_->ReadExact(end, t.data(), t.size()).ok()) return;
    // A partial record that starts with the mark and holds only padding is no torn record; the
    // padding is cut instead.
    if (t[0] == '\x1A' && std::all_of(t.begin() + 1, t.end(), [](char c) { return IsPadding(uint8_t(c)); })) {
      CutPadding(end);
      return;
    }
    const uint64_t recno = *whole + 1;
    std::string fill = BlankRecord().substr(static_cast<size_t>(tail)) + "\x1A";
    Find("torn-record", static_cast<uint32_t>(recno),
         "the file ends " + std::to_string(tail) + " bytes into record " + std::to_string(recno) + " (of " +
             std::to_string(r_) + ")",
         "record kept, its missing " + std::to_string(r_ - tail) + " bytes blank, end-of-file mark added");
    s_.edits.Write(end + tail, fill);
    // The torn record is kept, so it needs a valid flag too.
    if (!ValidFlag(static_cast<uint8_t>(t[0]))) s_.edits.Write(end, " ");
    *whole = recno;
  }

  platform::File* f_;
  DbfScan& s_;
  uint64_t size_ = 0;
  bool encrypted_ = false;
  uint32_t count_ = 0;
  uint16_t stored_h_ = 0;
  uint16_t stored_r_ = 0;
  uint32_t end_ = 0;  // offset of the descriptors' end mark
  uint16_t r_ = 0;    // record length from the descriptors
  uint16_t h_ = 0;    // header length as mended
  bool first_mark_checked_ = false;
};

}  // namespace

// Only reads the file; the findings and edits come back in the result.
DbfScan ScanDbf(platform::File* f) {
  DbfScan s;
  Scanner(f, &s).Run();
  return s;
}

bool ForEachScannedRecord(platform::File* f, const DbfScan& scan,
                          const std::function<void(uint32_t recno, const uint8_t* record)>& fn) {
  // Returns false without calling `fn` for an unreadable scan.
  if (!scan.readable || scan.record_len == 0) return false;
  const uint64_t r = scan.record_len;
  const uint64_t per = std::max<uint64_t>(1, kPiece / r);
  std::vector<uint8_t> buf;
  for (uint64_t k = 0; k < scan.records; k += per) {
    const uint64_t n = std::min<uint64_t>(per, scan.records - k);
    const uint64_t off = scan.header_len + k * r;
    // Zero-filled, so bytes beyond the file's end read as 0 until an edit covers them.
    buf.assign(static_cast<size_t>(n * r), 0);
    size_t got = 0;
    // A piece starting past the end (a header completed by edits) is not read; its bytes come from
    // the overlay alone.
    if (off < scan.file_size && !f->Read(off, buf.data(), buf.size(), &got).ok()) return false;
    // `fn` sees each record as the edits would leave it, numbered from 1.
    scan.edits.Overlay(off, buf.data(), buf.size());
    for (uint64_t i = 0; i < n; ++i) fn(static_cast<uint32_t>(k + i + 1), &buf[static_cast<size_t>(i * r)]);
  }
  return true;
}

}  // namespace dbs
