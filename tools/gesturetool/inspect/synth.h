#pragma once
// Synthetic hand-printed characters: each code is drawn by a number of simulated writers.

#include <cstdint>
#include <functional>
#include <vector>

#include "datafile.h"

namespace gesture {

// The codes synth writes, increasing: '/', '0'-'9', '@', 'A'-'Z', '^', '_', '`', 'a'-'n'.
std::vector<int> synth_codes();

// One record per code of synth_codes(), instance n written by writer n. The same arguments give
// the same points on every machine (no library random numbers or transcendental functions).
std::vector<Record> synthesize(int writers, std::uint64_t seed);

// The records of synthesize() one at a time, in the same order, each handed to `take` before the
// next is drawn, so that only one record is held at a time; stops when `take` returns false.
void synthesize_each(int writers, std::uint64_t seed, const std::function<bool(Record&&)>& take);

}  // namespace gesture
