/*
 * Wraps a base Env so tests can make chosen calls fail. Each file opened or created through it
 * comes back as a FaultFile holding a raw pointer to the env, so the env must outlive those files.
 * The env's own methods and the file's methods ask Check before passing a call down. Check counts
 * the call by kind, walks the rules armed for that kind, and returns a nonzero code when one
 * fires; the caller turns that code into an error Status instead of calling the base.
 */
#include "platform/fault_env.h"

#include "platform/paths.h"

namespace dbs::platform {
namespace {

class FaultFile final : public File {
 public:
  FaultFile(FaultEnv* env, std::unique_ptr<File> base) : env_(env), base_(std::move(base)) {}

  Status Read(uint64_t offset, void* buf, size_t n, size_t* got) override {
    // On an injected read, half of n bytes are really read and *got reports that count, yet the
    // fault code is still returned and the base call's status is dropped.
    if (int code = env_->Check(FaultOp::kRead, Path())) {
      base_->Read(offset, buf, n / 2, got);
      return Status::Error(code, "injected read fault");
    }
    return base_->Read(offset, buf, n, got);
  }
  Status Write(uint64_t offset, const void* buf, size_t n, size_t* put) override {
    // Same short transfer as Read: with n = 10, only 5 bytes reach the base file before the fault
    // is reported.
    if (int code = env_->Check(FaultOp::kWrite, Path())) {
      base_->Write(offset, buf, n / 2, put);
      return Status::Error(code, "injected write fault");
    }
    return base_->Write(offset, buf, n, put);
  }
  Status Size(uint64_t* size) override { return base_->Size(size); }
  Status Truncate(uint64_t size) override {
    if (int code = env_->Check(FaultOp::kTruncate, Path())) return Status::Error(code, "injected truncate fault");
    return base_->Truncate(size);
  }
  Status Sync() override {
    if (int code = env_->Check(FaultOp::kSync, Path())) return Status::Error(code, "injected sync fault");
    return base_->Sync();
  }
  Status Lock(uint64_t offset, uint64_t length, LockType type, LockWait wait) override {
    if (int code = env_->Check(FaultOp::kLock, Path())) return Status::Error(code, "injected lock fault");
    return base_->Lock(offset, length, type, wait);
  }
  Status Unlock(uint64_t offset, uint64_t length) override {
    if (int code = env_->Check(FaultOp::kUnlock, Path())) return Status::Error(code, "injected unlock fault");
    return base_->Unlock(offset, length);
  }
  const std::string& Path() const override { return base_->Path(); }

 private:
  FaultEnv* env_;
  std::unique_ptr<File> base_;
};

}  // namespace

FaultEnv::FaultEnv(Env* base) : base_(base) {}
FaultEnv::~FaultEnv() = default;

// An n below 1 is raised to 1, because countdown 0 would mean an always rule.
void FaultEnv::FailNth(FaultOp op, int n, int code) { rules_.insert({op, Rule{n < 1 ? 1 : n, code, {}}}); }
void FaultEnv::FailAlways(FaultOp op, int code) { rules_.insert({op, Rule{0, code, {}}}); }
const char* FaultOpName(FaultOp op) {
  switch (op) {
    case FaultOp::kOpen: return "open";
    case FaultOp::kCreate: return "create";
    case FaultOp::kRead: return "read";
    case FaultOp::kWrite: return "write";
    case FaultOp::kTruncate: return "truncate";
    case FaultOp::kSync: return "sync";
    case FaultOp::kLock: return "lock";
    case FaultOp::kUnlock: return "unlock";
    case FaultOp::kRename: return "rename";
    case FaultOp::kDelete: return "delete";
    case FaultOp::kCount: break;
  }
  return "?";
}

void FaultEnv::FailAlwaysFor(FaultOp op, const std::string& needle, int code) {
  rules_.insert({op, Rule{0, code, needle}});
}
void FaultEnv::FailAlwaysForName(FaultOp op, const std::string& name, int code) {
  // The trailing true sets whole_name, so Check compares the last path component, ignoring case,
  // instead of searching for a substring.
  rules_.insert({op, Rule{0, code, name, true}});
}
void FaultEnv::Clear() { rules_.clear(); }

int FaultEnv::Check(FaultOp op, const std::string& path) {
  // Counted even when no rule matches.
  ++counts_[static_cast<size_t>(op)];
  // A multimap yields the rules of one kind in the order they were armed, and the first rule that
  // fires decides.
  auto [lo, hi] = rules_.equal_range(op);
  for (auto it = lo; it != hi; ++it) {
    Rule& r = it->second;
    // A substring rule with an empty needle matches every path.
    if (r.whole_name ? !EqualsIgnoreCase(BaseName(path), r.needle)
                     : !r.needle.empty() && path.find(r.needle) == std::string::npos) {
      continue;
    }
    // Countdown 0 marks an always rule: it fires each time and stays armed.
    if (r.countdown == 0) {
      ++injected_;
      return r.code;
    }
    // Every matching counted rule is decremented on each call, even when it does not fire. For
    // example, FailNth(op, 3, c) goes 3, 2, 1 and fires on the third call. The code is copied
    // before erase, and the loop returns at once, so the erased iterator is never used again.
    if (--r.countdown == 0) {
      int code = r.code;
      rules_.erase(it);
      ++injected_;
      return code;
    }
  }
  return 0;
}

// Nothing waits. The callback gets the total slept so far, not this one sleep.
void FaultEnv::SleepMillis(uint64_t ms) {
  now_ms_ += ms;
  slept_ms_ += ms;
  if (on_sleep_) on_sleep_(slept_ms_);
}

Status FaultEnv::Open(const std::string& path, const OpenOptions& opts, std::unique_ptr<File>* out) {
  if (int code = Check(FaultOp::kOpen, path)) return Status::Error(code, "injected open fault");
  std::unique_ptr<File> f;
  Status s = base_->Open(path, opts, &f);
  // Only a successful open is wrapped; on a fault or a base failure, *out is left as it was.
  if (s.ok()) out->reset(new FaultFile(this, std::move(f)));
  return s;
}

Status FaultEnv::Create(const std::string& path, Share share, std::unique_ptr<File>* out) {
  if (int code = Check(FaultOp::kCreate, path)) return Status::Error(code, "injected create fault");
  std::unique_ptr<File> f;
  Status s = base_->Create(path, share, &f);
  if (s.ok()) out->reset(new FaultFile(this, std::move(f)));
  return s;
}

Status FaultEnv::RemoveEmptyDirectory(const std::string& path) {
  if (int code = Check(FaultOp::kDelete, path)) return Status::Error(code, "injected delete fault");
  return base_->RemoveEmptyDirectory(path);
}

Status FaultEnv::Delete(const std::string& path) {
  if (int code = Check(FaultOp::kDelete, path)) return Status::Error(code, "injected delete fault");
  return base_->Delete(path);
}

Status FaultEnv::Rename(const std::string& from, const std::string& to) {
  // Only the source path is matched, so a rule on the target never fires.
  if (int code = Check(FaultOp::kRename, from)) return Status::Error(code, "injected rename fault");
  return base_->Rename(from, to);
}

Status FaultEnv::CreateTemp(const std::string& dir, const std::string& prefix, std::string* name,
                            std::unique_ptr<File>* out) {
  // The file's name is not known until the base creates it, so rules are matched against the
  // directory.
  if (int code = Check(FaultOp::kCreate, dir)) return Status::Error(code, "injected create fault");
  std::unique_ptr<File> f;
  Status s = base_->CreateTemp(dir, prefix, name, &f);
  if (s.ok()) out->reset(new FaultFile(this, std::move(f)));
  return s;
}

}  // namespace dbs::platform
