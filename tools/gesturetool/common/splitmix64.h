#pragma once
// splitmix64 (Steele, Lea and Flood): a fixed, tiny generator whose words depend on nothing but
// the seed, on every machine and library (no standard distribution promises that). synth's
// characters, convert's within-writer split and the resamples of the writer statistics all draw
// from it, so their bytes and figures stay the same from build to build.

#include <cstdint>

namespace gesture {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace gesture
