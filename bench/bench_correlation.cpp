// rec_Guess of the correlation recognizer against a few thousand prototypes.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gesture_builder.h"
#include "recognizer.h"

namespace {

void BM_CorrelationGuess(benchmark::State& state) {
  silence_stdout();
  static int trained = 0;
  const int prototypes = static_cast<int>(state.range(0));
  for (; trained < prototypes; ++trained) {
    GestureHolder g(wandering_gesture(static_cast<std::uint32_t>(trained), 1, 40));
    rec_Train(g.get(), static_cast<INT16>('0' + trained % 10));
  }
  std::vector<lpList> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(make_gesture(wandering_gesture(900000u + i, 1, 40)));
  guess_in_turn(state, samples);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * prototypes);
}
// Arguments in increasing order: the prototypes of a smaller run stay for the larger one.
BENCHMARK(BM_CorrelationGuess)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
