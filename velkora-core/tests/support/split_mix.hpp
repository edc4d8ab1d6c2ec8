// SplitMix64, the pseudo-random stream of the tests' input sets (the Java
// reference harnesses draw the same one), the benchmarks' inputs and the
// reference makers. Header-only and without GoogleTest, so that the
// benchmarks and the standalone reference programs include it too.
#pragma once

#include <cstdint>

namespace velkora::testing {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // next() modulo n.
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

}  // namespace velkora::testing
