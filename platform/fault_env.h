// An Env that wraps another and makes chosen calls fail, for tests.
//
// Faults are armed per kind of call: "fail the 3rd write from now", "refuse
// every lock", "let reads come back short". Every call is counted, so a test
// can first run an operation to learn how many writes it makes and then fail
// each of them in turn. The clock is virtual: SleepMillis advances it without
// waiting, so retry loops run instantly.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/env.h"

namespace dbs::platform {

enum class FaultOp { kOpen, kCreate, kRead, kWrite, kTruncate, kSync, kLock, kUnlock, kRename, kDelete, kCount };

// "write", "sync", … for test reports.
const char* FaultOpName(FaultOp op);

class FaultEnv final : public Env {
 public:
  explicit FaultEnv(Env* base);
  ~FaultEnv() override;

  // Fails the n-th call (1 = the next one) of `op` counted from now with
  // `code`. Reads and writes fail short: they transfer half the bytes first.
  void FailNth(FaultOp op, int n, int code);
  // Fails every call of `op` until Clear().
  void FailAlways(FaultOp op, int code);
  // Fails calls of `op` only for files whose path contains `needle`.
  void FailAlwaysFor(FaultOp op, const std::string& needle, int code);
  // Fails calls of `op` only for the file named `name` (last component,
  // letter case ignored), not for files whose names merely contain it.
  void FailAlwaysForName(FaultOp op, const std::string& name, int code);
  void Clear();
  // Calls of `op` seen since construction or ResetCounts().
  int Count(FaultOp op) const { return counts_[static_cast<size_t>(op)]; }
  void ResetCounts() { counts_.fill(0); }
  // Number of faults injected so far.
  int Injected() const { return injected_; }

  // Virtual clock.
  uint64_t NowMillis() override { return now_ms_; }
  void SleepMillis(uint64_t ms) override;
  void SetNow(uint64_t ms) { now_ms_ = ms; }
  // Virtual wall clock; sleeping advances it too.
  int64_t WallClockSeconds() override { return wall_s_ + static_cast<int64_t>(slept_ms_ / 1000); }
  void SetWallClock(int64_t seconds) { wall_s_ = seconds - static_cast<int64_t>(slept_ms_ / 1000); }
  uint64_t SleptMillis() const { return slept_ms_; }
  // Called on every sleep (after the clock advanced), e.g. to release a lock
  // held elsewhere after the second wait.
  void OnSleep(std::function<void(uint64_t total_slept)> fn) { on_sleep_ = std::move(fn); }

  // Decides whether this call fails; used by the wrapped files too.
  int Check(FaultOp op, const std::string& path);

  Status Open(const std::string& path, const OpenOptions& opts, std::unique_ptr<File>* out) override;
  Status Create(const std::string& path, Share share, std::unique_ptr<File>* out) override;
  bool Exists(const std::string& path) override { return base_->Exists(path); }
  Status Delete(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status CreateTemp(const std::string& dir, const std::string& prefix, std::string* name,
                    std::unique_ptr<File>* out) override;
  Status MakeDirectory(const std::string& path) override { return base_->MakeDirectory(path); }
  // Counted and failed as a delete.
  Status RemoveEmptyDirectory(const std::string& path) override;
  Status ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    return base_->ListDirectory(dir, names);
  }
  std::string Resolve(const std::string& path) override { return base_->Resolve(path); }

 private:
  struct Rule {
    int countdown = 0;  // > 0: fail when it reaches 0; 0: fail always
    int code = 0;
    std::string needle;
    bool whole_name = false;  // needle is the whole last component
  };
  Env* base_;
  std::array<int, static_cast<size_t>(FaultOp::kCount)> counts_{};
  std::multimap<FaultOp, Rule> rules_;
  int injected_ = 0;
  uint64_t now_ms_ = 1'000'000;
  int64_t wall_s_ = 1'709'647'629;  // 2024-03-05 14:07:09 UTC
  uint64_t slept_ms_ = 0;
  std::function<void(uint64_t)> on_sleep_;
};

// Installs an Env as the process default for the lifetime of the object.
class ScopedDefaultEnv {
 public:
  explicit ScopedDefaultEnv(Env* env) : prev_(Env::SetDefault(env)) {}
  ~ScopedDefaultEnv() { Env::SetDefault(prev_); }
  ScopedDefaultEnv(const ScopedDefaultEnv&) = delete;
  ScopedDefaultEnv& operator=(const ScopedDefaultEnv&) = delete;

 private:
  Env* prev_;
};

}  // namespace dbs::platform
