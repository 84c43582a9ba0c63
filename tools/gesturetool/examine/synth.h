#pragma once
// Synthetic hand-printed characters: each code is drawn by a number of simulated writers.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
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

// gesturetool synth: writes the records of the codes in `classes` (all when empty) to `out`, with
// its sample table beside it unless `out` is a device or a pipe, record by record, under locks and
// temporary names; says what it wrote on `text`. Returns 0, or 2 with the error on `err` and
// nothing written.
int write_synth(const std::string& out, int writers, std::uint64_t seed, std::string_view classes, std::ostream& text,
                std::ostream& err);

}  // namespace gesture
