// Inputs for the benchmarks: pseudo-random hand-like gestures, the same on every run.
#pragma once

#include <cstdint>

#include "fixture_writer.h"

/// A wandering pen path: |num_strokes| strokes of |points| points each, steps of a few units.
FixtureGesture wandering_gesture(std::uint32_t seed, int num_strokes, int points);

/// Sends standard output to /dev/null (the programs trace every sample there) and the benchmark
/// report to the error stream.
void silence_stdout();
