// Inputs for the benchmarks: pseudo-random hand-like gestures, the same on every run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixture_writer.h"
#include "gesture.h"
#include "gesture_builder.h"  // wandering_gesture

/// Sends standard output to /dev/null (the programs trace every sample there) and the benchmark
/// report to the error stream.
void silence_stdout();

/// The timed loop of a guessing benchmark: one rec_Guess per iteration, on |samples| in turn
/// (gestures of make_gesture); frees them afterwards.
void guess_in_turn(benchmark::State& state, std::vector<lpList>& samples);

/// Prints the ratio line of one recognizer: today's guesses per second beside those of the plain
/// reference loop kept in its benchmark, in the one form `make bench` gathers into its table:
///   "ratio NAME RATE REFERENCE_RATE RATIO" (rates in guesses per second, RATIO = RATE / REFERENCE_RATE).
/// The line goes to the benchmark report; when HB_BENCH_RATIOS names a file it is appended there too.
void report_ratio(const std::string& name, double rate, double reference_rate);

/// The main of a benchmark program (in place of BENCHMARK_MAIN): runs its benchmarks and, for every
/// benchmark BM_X (with its arguments) that has a twin BM_X_Reference or BM_XPlainLoop with the
/// same arguments, reports the ratio of their rates through report_ratio, named X (with the
/// arguments). With repetitions, each rate is that of the benchmark's fastest repetition.
int bench_main(int argc, char** argv);
