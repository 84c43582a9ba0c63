#pragma once
// Synthetic hand-printed characters: each code is drawn by a number of simulated writers.

#include <cstdint>
#include <vector>

#include "datafile.h"

namespace gesture {

// The codes synth writes, increasing: '/', '0'-'9', '@', 'A'-'Z', '^', '_', '`', 'a'-'n'.
std::vector<int> synth_codes();

// One record per code of synth_codes(), instance n written by writer n. The same arguments give
// the same points on every machine (no library random numbers or transcendental functions).
std::vector<Record> synthesize(int writers, std::uint64_t seed);

}  // namespace gesture
