// The data and memo file of one table: leftovers of a killed rewrite, the
// byte-level scan of both files, and the planned changes made under
// before-images.
#include <algorithm>
#include <memory>

#include "app/repair_parts.h"
#include "engine/dbf/before_image.h"
#include "engine/dbf/dbf_scan.h"
#include "engine/dbf/field_codec.h"
#include "engine/dbf/rewrite_recovery.h"
#include "engine/memo/memo_scan.h"
#include "platform/paths.h"

namespace dbs::app::repair {

namespace {

platform::Env* E() { return platform::Env::Default(); }

// Count(1, "file", "files") gives "1 file"; Count(3, ...) gives "3 files".
std::string Count(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Images ("T.DBF~" or "T.FPT~" and six characters) or packed memo files
// ("T.FPT~p...") lying beside the table.
bool LeftoversBeside(const std::string& dbf_path) {
  // A directory that cannot be listed reports no leftovers. A match is any name whose part before
  // its last '~' has the table's stem and a .dbf, .fpt, .dbt or .smt extension: for FAKTURA.DBF,
  // "FAKTURA.FPT~p12345" matches.
  std::vector<std::string> names;
  std::string dir = platform::DirName(dbf_path);
  if (!E()->ListDirectory(dir.empty() ? "." : dir, &names).ok()) return false;
  const std::string stem = platform::StripExtension(platform::BaseName(dbf_path));
  for (const std::string& n : names) {
    size_t tilde = n.rfind('~');
    if (tilde == std::string::npos) continue;
    if (platform::EqualsIgnoreCase(platform::StripExtension(n.substr(0, tilde)), stem)) {
      std::string ext = platform::ToLowerAscii(platform::Extension(n.substr(0, tilde)));
      if (ext == ".dbf" || ext == ".fpt" || ext == ".dbt" || ext == ".smt") return true;
    }
  }
  return false;
}

// Used once per table. Both files stay open in unique_ptrs until the object is destroyed, so the
// table is held exclusively through recovery, scan and apply.
class DataRepair {
 public:
  DataRepair(const std::string& dbf_path, Findings& out)
      : path_(dbf_path), name_(platform::BaseName(dbf_path)), out_(out) {}

  bool Run() {
    platform::OpenOptions o;
    // A dry run opens read-only so nothing can be written. The open is exclusive in both modes, so
    // a table held by another program is reported as in use instead of being scanned while it
    // changes.
    o.access = out_.dry_run() ? platform::Access::kReadOnly : platform::Access::kReadWrite;
    o.share = platform::Share::kExclusive;
    if (platform::Status s = E()->Open(path_, o, &dbf_); !s.ok()) {
      Add(name_, "open", 0,
          s.code == platform::oserr::kSharingViolation ? "the table is in use by another program"
                                                       : "the table cannot be opened (" + s.detail + ")",
          "");
      return false;
    }
    // Leftovers are written back before the scan, since they change the bytes the scan reads. A
    // failure returns false, so the index is left alone. RecoverIndexRebuild relies on the
    // exclusive hold taken above.
    if (!RecoverRewrite()) return false;
    RecoverIndexRebuild(path_, out_);
    out_.Progress(name_ + ": reading the records");
    scan_ = ScanDbf(dbf_.get());
    // For an unreadable table, the findings are reported unmended and the index repair is skipped.
    if (!scan_.readable) {
      for (const ScanFinding& f : scan_.findings) Add(name_, f, false);
      return false;
    }
    ScanMemos();
    bool changes = !scan_.edits.empty() || (memo_ && mscan_.changes());
    // Findings count as done only when changes were planned, this is not a dry run, and Apply
    // succeeded. When Apply fails, every finding stays left, and Apply has already added a "write"
    // finding.
    bool done = changes && !out_.dry_run() && Apply();
    for (const ScanFinding& f : scan_.findings) Add(name_, f, done);
    for (const ScanFinding& f : mscan_.findings) Add(memo_name_, f, done);
    return true;
  }

 private:
  void Add(const std::string& file, const std::string& kind, uint32_t record, std::string what, std::string action,
           bool done = false) {
    out_.Add({file, kind, record, std::move(what), std::move(action), done});
  }
  void Add(const std::string& file, const ScanFinding& f, bool done) {
    // A finding that is not mendable stays left even after a successful apply.
    Add(file, f.kind, f.record, f.what, f.action, done && f.mendable());
  }

  // A pack, zap or repair killed half way: the recovery every exclusive
  // open runs, reported.
  bool RecoverRewrite() {
    // A dry run only looks for leftover names; it neither opens nor writes them.
    if (out_.dry_run()) {
      if (LeftoversBeside(path_))
        Add(name_, "interrupted-work", 0,
            "before-images or temporary files of an interrupted pack, zap or repair lie beside the table",
            "written back or removed at the first exclusive open");
      return true;
    }
    RewriteRecovery done;
    BeforeImage::Fault fault;
    if (!RecoverInterruptedRewrite(dbf_.get(), true, &done, &fault)) {
      Add(name_, "interrupted-work", 0,
          "the before-images of an interrupted pack, zap or repair cannot be written back (" +
              platform::BaseName(fault.file) + ": " + fault.status.detail + ")",
          "");
      return false;
    }
    // Written-back and deleted leftovers are reported as mended findings.
    if (done.written_back > 0)
      Add(name_, "interrupted-work", 0, "an interrupted pack, zap or repair left before-images beside the table",
          Count(done.written_back, "file", "files") + " written back to the state before it", true);
    if (done.deleted > 0)
      Add(name_, "interrupted-work", 0, "a pack, zap or repair that had finished left temporary files",
          Count(done.deleted, "file", "files") + " removed", true);
    return true;
  }

  bool HasMemoFields() const {
    return std::any_of(scan_.fields.begin(), scan_.fields.end(),
                       [&](const FieldDef& f) { return IsMemoType(f.type, f.len, scan_.vfp); });
  }

  void ScanMemos() {
    // Memos are checked only when the header declares a memo type and at least one field is a memo
    // field. The memo file is the table path with that type's default extension.
    if (scan_.memo_type == MemoType::kNone || !HasMemoFields()) return;
    std::string want = platform::StripExtension(path_) + memo::DefaultExtension(scan_.memo_type);
    memo_path_ = E()->Resolve(want);
    memo_name_ = platform::BaseName(memo_path_);
    // A missing or unopenable memo file becomes a finding with no action; the table's own edits
    // still go ahead.
    if (!E()->Exists(memo_path_)) {
      Add(memo_name_, "memo-file", 0, "the memo file is missing: the memo references cannot be checked", "");
      return;
    }
    platform::OpenOptions o;
    o.access = out_.dry_run() ? platform::Access::kReadOnly : platform::Access::kReadWrite;
    o.share = platform::Share::kExclusive;
    if (platform::Status s = E()->Open(memo_path_, o, &memo_); !s.ok()) {
      Add(memo_name_, "memo-file", 0, "the memo file cannot be opened (" + s.detail + ")", "");
      return;
    }
    const bool smt = scan_.memo_type == MemoType::kSmt;
    std::vector<memo::MemoUse> uses;
    ForEachScannedRecord(dbf_.get(), scan_, [&](uint32_t recno, const uint8_t* rec) {
      for (size_t i = 0; i < scan_.fields.size(); ++i) {
        const FieldDef& f = scan_.fields[i];
        if (!IsMemoType(f.type, f.len, scan_.vfp)) continue;
        memo::MemoUse u;
        u.record = recno;
        u.field = static_cast<uint16_t>(i + 1);
        u.valid = memo::DecodeRef(rec + f.offset, f.len, smt, &u.ref) == memo::RefState::kValid;
        // Invalid references are kept, and valid non-empty ones are kept for checking; a valid
        // empty reference has nothing to check.
        if (!u.valid || !u.ref.empty()) uses.push_back(u);
      }
    });
    out_.Progress(name_ + ": checking the memos");
    mscan_ = memo::ScanMemo(memo_.get(), scan_.memo_type, uses);
    for (const memo::RefAction& a : mscan_.refs) {
      const memo::MemoUse& u = uses[a.use];
      // u.field is 1-based, so the field index is u.field - 1.
      const FieldDef& f = scan_.fields[u.field - 1u];
      memo::MemoRef ref;
      // A copy points the reference at the block it was moved to; otherwise ref stays
      // default-constructed, which clears the field. The bytes start as f.len spaces.
      if (a.copy) {
        ref = u.ref;
        ref.block = a.new_block;
      }
      std::string bytes(f.len, ' ');
      memo::EncodeRef(ref, reinterpret_cast<uint8_t*>(bytes.data()), f.len, smt);
      // The offset of the field in the record: with header_len 520, record_len 100, record 3 and
      // field offset 11, it is 520 + 2*100 + 11 = 731. The uint64_t keeps large files from
      // overflowing.
      scan_.edits.Write(scan_.header_len + uint64_t{u.record - 1} * scan_.record_len + f.offset, bytes);
    }
  }

  // Makes the planned changes. The table's before-image comes first: while
  // it exists, the next exclusive open writes every image of the table back.
  bool Apply() {
    out_.Progress(name_ + ": mending");
    BeforeImage table_image, memo_image;
    BeforeImage::Fault fault;
    // from becomes the lowest offset at or past 32 that the edits touch, capped by the file size
    // and the cut point. Writes below 32 do not lower it.
    uint64_t from = scan_.file_size;
    if (scan_.edits.cut_at) from = std::min(from, *scan_.edits.cut_at);
    for (const FileEdit& w : scan_.edits.writes)
      if (w.offset >= 32) from = std::min(from, w.offset);
    bool memo_changes = memo_ && mscan_.changes();
    bool ok = table_image.Take(dbf_.get(), path_, 32, from, true, &fault);
    if (ok && memo_changes) {
      uint64_t msize = 0;
      (void)memo_->Size(&msize);
      const uint32_t header = memo::HeaderSize(scan_.memo_type, mscan_.version);
      uint64_t mfrom = msize;
      // Claims and dropping the free list touch the memo header area, so mfrom drops to the header
      // size. A copy writes at new_block * block_size, for example 40 * 64 = 2560.
      if (!mscan_.claims.empty() || mscan_.drop_free_list) mfrom = header;
      for (const memo::RefAction& a : mscan_.refs)
        if (a.copy) mfrom = std::min<uint64_t>(mfrom, uint64_t{a.new_block} * mscan_.block_size);
      ok = memo_image.Take(memo_.get(), memo_path_, header, mfrom, true, &fault);
    }
    // If either image cannot be taken, the table's image is discarded and nothing is written.
    if (!ok) {
      table_image.Discard();
      Add(platform::BaseName(fault.file), "write", 0,
          "no before-image could be taken (" + fault.status.detail + "): nothing was changed", "");
      return false;
    }
    platform::Status failed;
    std::string failed_file = name_;
    // The memo file is written and synced before the table, while the table's image already
    // exists. A kill during either write is therefore undone at the next exclusive open.
    if (memo_changes) {
      memo::MemoFault mf = memo::ApplyMemoPlan(memo_.get(), scan_.memo_type, mscan_);
      if (!mf.ok()) {
        failed = platform::Status::Error(mf.os_code ? mf.os_code : platform::oserr::kGeneric, "memo write failed");
        failed_file = memo_name_;
      } else if (platform::Status s = memo_->Sync(); !s.ok()) {
        failed = s;
        failed_file = memo_name_;
      }
    }
    if (failed.ok()) failed = ApplyEdits(dbf_.get(), scan_.edits);
    if (failed.ok()) failed = dbf_->Sync();
    if (failed.ok()) {
      // The table's image goes first: from then on the repair has taken
      // effect, and a left-behind memo image is only deleted.
      table_image.Discard();
      memo_image.Discard();
      return true;
    }
    // The memo image is restored first, if one was taken, then the table's; a failed memo restore
    // skips the table's. The images are deleted only when both restores succeed; otherwise they
    // stay for the next exclusive open.
    bool back = (!memo_image.taken() || memo_image.Restore(true, &fault)) && table_image.Restore(true, &fault);
    if (back) {
      memo_image.Discard();
      table_image.Discard();
    } else {
      memo_image.Keep();
      table_image.Keep();
    }
    Add(failed_file, "write", 0,
        "the repair could not write the file (" + failed.detail + "): " +
            (back ? std::string("the files were put back as they were")
                  : std::string("their before-images stay beside them and are written back at the next exclusive "
                                "open")),
        "");
    return false;
  }

  std::string path_;
  std::string name_;
  Findings& out_;
  std::unique_ptr<platform::File> dbf_;
  std::unique_ptr<platform::File> memo_;
  std::string memo_path_;
  std::string memo_name_;
  DbfScan scan_;
  memo::MemoScan mscan_;
};

}  // namespace

// The temporary DataRepair is destroyed when this returns, closing both files before RepairIndex
// opens the table.
bool RepairData(const std::string& dbf_path, Findings& out) { return DataRepair(dbf_path, out).Run(); }

}  // namespace dbs::app::repair
