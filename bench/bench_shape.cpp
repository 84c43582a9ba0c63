// The guess of the stroke-geometry recognizer against a few thousand stored descriptions: through
// the index of the stored descriptions (what rec_Guess does) beside the plain loop over
// match_shapes in training order that the index must agree with. Their ratio is the index's gain.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "gesture_builder.h"
#include "recog.h"
#include "recognizer.h"

namespace {

int trained = 0;

void train_up_to(int descriptions) {
  for (; trained < descriptions; ++trained) {
    GestureHolder g(wandering_gesture(static_cast<std::uint32_t>(trained), 1 + trained % 2, 40));
    rec_Train(g.get(), static_cast<INT16>('0' + trained % 10));
  }
}

// One guess per iteration with |best|, on 64 samples in turn; the description of the sample
// (smoothing, loops, segments) is timed too, as in rec_Guess.
template <bool (*best)(const shape_desc&, INT16*, INT16*)>
void BM_Guess(benchmark::State& state) {
  silence_stdout();
  const int descriptions = static_cast<int>(state.range(0));
  train_up_to(descriptions);
  // Describing smooths the gesture in place, so every iteration gets a fresh copy.
  std::vector<FixtureGesture> samples;
  for (int i = 0; i < 64; ++i)
    samples.push_back(wandering_gesture(900000u + static_cast<std::uint32_t>(i), 1 + i % 2, 40));
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GestureHolder g(samples[next++ % samples.size()]);
    state.ResumeTiming();
    extract_shape(g.get());
    shape_desc d;
    describe_extracted(g.get(), &d);
    INT16 code = -1, score = 0;
    best(d, &code, &score);
    benchmark::DoNotOptimize(code);
    release_feats(&d);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * descriptions);
}

void BM_ShapeGuess(benchmark::State& state) { BM_Guess<best_stored>(state); }
void BM_ShapeGuessPlainLoop(benchmark::State& state) { BM_Guess<best_stored_plain>(state); }

// Registered in increasing order of stored descriptions: those of a smaller run stay for the
// larger one, so each pair compares the two loops on the same model.
BENCHMARK(BM_ShapeGuess)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeGuessPlainLoop)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeGuess)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShapeGuessPlainLoop)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv); }
