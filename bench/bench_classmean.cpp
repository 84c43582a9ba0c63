// rec_Guess of the class-mean recognizer against a full table of models.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "gesture_builder.h"
#include "recognizer.h"

namespace {

constexpr int NUM_CLASSES = 120;  // codes 4..123, most of the 128 the tables hold
constexpr int SAMPLES_PER_CLASS = 20;
constexpr int POINTS_PER_STROKE = 40;

// Models of one, two and three strokes for every class, so that every guess meets NUM_CLASSES / 3
// models of its stroke count.
void train_once() {
  static bool trained = false;
  if (trained) return;
  trained = true;
  rec_InitRecognizer();
  for (int c = 0; c < NUM_CLASSES; ++c) {
    for (int j = 0; j < SAMPLES_PER_CLASS; ++j) {
      GestureHolder g(wandering_gesture(static_cast<std::uint32_t>(c * 1000 + j), 1 + c % 3, POINTS_PER_STROKE));
      rec_Train(g.get(), static_cast<INT16>(4 + c));
    }
  }
  rec_EndTraining();
}

void BM_ClassMeanGuess(benchmark::State& state) {
  silence_stdout();
  train_once();
  const int num_strokes = static_cast<int>(state.range(0));
  std::vector<lpList> samples;
  for (int i = 0; i < 64; ++i) {
    samples.push_back(make_gesture(wandering_gesture(900000u + i, num_strokes, POINTS_PER_STROKE)));
  }
  guess_in_turn(state, samples);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassMeanGuess)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
