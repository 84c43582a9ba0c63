// rec_Guess of the stroke-geometry recognizer against a few thousand stored descriptions.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gesture_builder.h"
#include "recognizer.h"

namespace {

void BM_ShapeGuess(benchmark::State& state) {
  silence_stdout();
  static int trained = 0;
  const int descriptions = static_cast<int>(state.range(0));
  for (; trained < descriptions; ++trained) {
    GestureHolder g(wandering_gesture(static_cast<std::uint32_t>(trained), 1 + trained % 2, 40));
    rec_Train(g.get(), static_cast<INT16>('0' + trained % 10));
  }
  // A guess smooths its gesture in place, so every iteration gets a fresh copy.
  std::vector<FixtureGesture> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(wandering_gesture(900000u + i, 1 + i % 2, 40));
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GestureHolder g(samples[next++ % samples.size()]);
    state.ResumeTiming();
    INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
    rec_Guess(g.get(), &g1, &g2, &g3, &w1, &w2, &w3);
    benchmark::DoNotOptimize(g1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * descriptions);
}
// Arguments in increasing order: the descriptions of a smaller run stay for the larger one.
BENCHMARK(BM_ShapeGuess)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
