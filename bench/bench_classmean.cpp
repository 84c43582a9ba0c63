// rec_Guess of the class-mean recognizer against a full table of models.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "classmean.h"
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

// The 64 samples each benchmark guesses in turn, of |num_strokes| strokes.
std::vector<lpList> test_samples(int num_strokes) {
  std::vector<lpList> samples;
  for (int i = 0; i < 64; ++i) {
    samples.push_back(
        make_gesture(wandering_gesture(900000u + static_cast<std::uint32_t>(i), num_strokes, POINTS_PER_STROKE)));
  }
  return samples;
}

void BM_ClassMeanGuess(benchmark::State& state) {
  silence_stdout();
  train_once();
  std::vector<lpList> samples = test_samples(static_cast<int>(state.range(0)));
  guess_in_turn(state, samples);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassMeanGuess)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// The nearest-class rule written out plainly, as the tests state it: every code's model in turn,
// 16-bit city-block sums one value at a time, 4 times the gesture distance, ties to the lower code.
INT16 plain_l1(int n, const INT16* a, const INT16* b) {
  INT16 sum = 0;
  for (int i = 0; i < n; ++i) {
    const INT16 d = wrap16(a[i] - b[i]);
    sum = wrap16(sum + (d < 0 ? -d : d));
  }
  return sum;
}

INT16 plain_guess(const List* gesture) {
  const feature_set* sample = compute_features(gesture);
  INT16 guess = -1;
  INT32 best = 0;
  for (INT16 code = 0; code < NUM_CLASS_CODES; ++code) {
    const feature_set* model = class_model(code);
    if (model == nullptr || model->num_strokes != sample->num_strokes) continue;
    INT32 distance = wrap16(4 * plain_l1(NUM_GESTURE_FEATURES, sample->gesture_vec, model->gesture_vec));
    for (INT32 k = 0; k < sample->num_strokes; ++k) {
      distance += plain_l1(NUM_STROKE_FEATURES, sample->stroke_vecs[k], model->stroke_vecs[k]);
    }
    if (guess < 0 || distance < best) {
      best = distance;
      guess = code;
    }
  }
  return guess;
}

void BM_ClassMeanGuess_Reference(benchmark::State& state) {
  silence_stdout();
  train_once();
  std::vector<lpList> samples = test_samples(static_cast<int>(state.range(0)));
  // The plain loop must guess what today's code guesses, or the ratio means nothing.
  for (lpList g : samples) {
    INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
    rec_Guess(g, &g1, &g2, &g3, &w1, &w2, &w3);
    if (plain_guess(g) != g1) state.SkipWithError("the reference loop guesses otherwise than rec_Guess");
  }
  std::size_t next = 0;
  for (auto _ : state) benchmark::DoNotOptimize(plain_guess(samples[next++ % samples.size()]));
  for (lpList g : samples) free_gesture(g);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ClassMeanGuess_Reference)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv); }
