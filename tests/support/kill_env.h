// An environment that kills its process with SIGKILL right before one of
// its file changes, for tests of what a killed process leaves behind.
#pragma once

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/paths.h"

namespace dbs::test {

// Wraps an Env, counts every call that changes a file (create, write,
// truncate, sync, rename, delete, temporary file) and kills the process
// with SIGKILL right before change number `kill_at` (0: never). The clock is
// virtual, so that a retry loop never waits for real. With `record` every
// change is noted (kind letter and file names) for the first, counting run.
class KillEnv final : public platform::Env {
 public:
  KillEnv(Env* base, int kill_at, bool record) : base_(base), kill_at_(kill_at), record_(record) {}

  void Step(char kind, const std::string& what) {
    ++steps_;
    if (record_) ops_.push_back(std::string(1, kind) + " " + what);
    if (steps_ == kill_at_) ::raise(SIGKILL);
  }
  const std::vector<std::string>& ops() const { return ops_; }

  class KFile final : public platform::File {
   public:
    KFile(KillEnv* env, std::unique_ptr<platform::File> f) : env_(env), f_(std::move(f)) {}
    platform::Status Read(uint64_t o, void* b, size_t n, size_t* got) override { return f_->Read(o, b, n, got); }
    platform::Status Write(uint64_t o, const void* b, size_t n, size_t* put) override {
      env_->Step('W', platform::BaseName(f_->Path()));
      return f_->Write(o, b, n, put);
    }
    platform::Status Size(uint64_t* s) override { return f_->Size(s); }
    platform::Status Truncate(uint64_t s) override {
      env_->Step('T', platform::BaseName(f_->Path()));
      return f_->Truncate(s);
    }
    // A killed process loses nothing the kernel has already taken, so a
    // sync is counted as a point to die at but not passed to the disk.
    platform::Status Sync() override {
      env_->Step('S', platform::BaseName(f_->Path()));
      return platform::Status::Ok();
    }
    platform::Status Lock(uint64_t o, uint64_t l, platform::LockType t, platform::LockWait w) override {
      return f_->Lock(o, l, t, w);
    }
    platform::Status Unlock(uint64_t o, uint64_t l) override { return f_->Unlock(o, l); }
    const std::string& Path() const override { return f_->Path(); }

   private:
    KillEnv* env_;
    std::unique_ptr<platform::File> f_;
  };

  platform::Status Open(const std::string& p, const platform::OpenOptions& o,
                        std::unique_ptr<platform::File>* out) override {
    std::unique_ptr<platform::File> f;
    platform::Status s = base_->Open(p, o, &f);
    if (s.ok()) out->reset(new KFile(this, std::move(f)));
    return s;
  }
  platform::Status Create(const std::string& p, platform::Share sh, std::unique_ptr<platform::File>* out) override {
    Step('C', platform::BaseName(p));
    std::unique_ptr<platform::File> f;
    platform::Status s = base_->Create(p, sh, &f);
    if (s.ok()) out->reset(new KFile(this, std::move(f)));
    return s;
  }
  bool Exists(const std::string& p) override { return base_->Exists(p); }
  platform::Status Delete(const std::string& p) override {
    Step('D', platform::BaseName(p));
    return base_->Delete(p);
  }
  platform::Status Rename(const std::string& a, const std::string& b) override {
    Step('R', platform::BaseName(a) + ">" + platform::BaseName(b));
    return base_->Rename(a, b);
  }
  platform::Status CreateTemp(const std::string& d, const std::string& pre, std::string* name,
                              std::unique_ptr<platform::File>* out) override {
    Step('P', pre);
    std::unique_ptr<platform::File> f;
    platform::Status s = base_->CreateTemp(d, pre, name, &f);
    if (s.ok()) out->reset(new KFile(this, std::move(f)));
    return s;
  }
  platform::Status MakeDirectory(const std::string& p) override {
    Step('M', platform::BaseName(p));
    return base_->MakeDirectory(p);
  }
  platform::Status RemoveEmptyDirectory(const std::string& p) override {
    Step('D', platform::BaseName(p));
    return base_->RemoveEmptyDirectory(p);
  }
  platform::Status ListDirectory(const std::string& d, std::vector<std::string>* n) override {
    return base_->ListDirectory(d, n);
  }
  std::string Resolve(const std::string& p) override { return base_->Resolve(p); }
  uint64_t NowMillis() override { return now_; }
  int64_t WallClockSeconds() override { return 1'709'647'629 + static_cast<int64_t>(now_ / 1000); }
  void SleepMillis(uint64_t ms) override { now_ += ms; }

 private:
  Env* base_;
  int kill_at_;
  bool record_;
  int steps_ = 0;
  uint64_t now_ = 1'000'000;
  std::vector<std::string> ops_;
};

}  // namespace dbs::test
