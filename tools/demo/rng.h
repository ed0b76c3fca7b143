// A small deterministic random source for the demo data. The same seed gives
// the same numbers on every platform and compiler (no standard-library
// distributions are involved), so generated directories can be relied on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dbs::demo {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  // SplitMix64.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= result < n (n > 0).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  // lo <= result <= hi.
  int32_t Between(int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(Below(static_cast<uint32_t>(hi - lo + 1)));
  }
  // True with probability percent / 100.
  bool Percent(uint32_t percent) { return Below(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& v) {
    return v[Below(static_cast<uint32_t>(v.size()))];
  }

 private:
  uint64_t state_;
};

// A seed for one purpose derived from the user's seed: the stream of each
// table (and of each layout of it) is independent of every other, so a
// change of one table's record count leaves the others as they were.
inline uint64_t DeriveSeed(uint64_t seed, std::string_view purpose) {
  uint64_t h = 0xCBF29CE484222325ull ^ seed;
  for (char c : purpose) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  Rng r(h);
  return r.Next();
}

}  // namespace dbs::demo
