// Inputs for the benchmarks: pseudo-random hand-like gestures, the same on every run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "fixture_writer.h"
#include "gesture.h"

/// A wandering pen path: |num_strokes| strokes of |points| points each, steps of a few units.
FixtureGesture wandering_gesture(std::uint32_t seed, int num_strokes, int points);

/// Sends standard output to /dev/null (the programs trace every sample there) and the benchmark
/// report to the error stream.
void silence_stdout();

/// The timed loop of a guessing benchmark: one rec_Guess per iteration, on |samples| in turn
/// (gestures of make_gesture); frees them afterwards.
void guess_in_turn(benchmark::State& state, std::vector<lpList>& samples);
