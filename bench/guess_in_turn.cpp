// Kept apart from bench_support.cpp: only the benchmarks that link a recognizer pull it in.
#include "bench_support.h"
#include "gesture_builder.h"
#include "recognizer.h"

void guess_in_turn(benchmark::State& state, std::vector<lpList>& samples) {
  std::size_t next = 0;
  for (auto _ : state) {
    INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
    rec_Guess(samples[next++ % samples.size()], &g1, &g2, &g3, &w1, &w2, &w3);
    benchmark::DoNotOptimize(g1);
  }
  for (lpList g : samples) free_gesture(g);
}
