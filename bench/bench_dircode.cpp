// rec_Guess of the direction-code recognizer, trained on synthetic handwriting of every code that
// gesturetool synth writes. Built twice: bench_dircode (first edition) and bench_dircode2 (second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "gesture_builder.h"
#include "h_main.h"
#include "recognizer.h"
#include "synth.h"

namespace {

// Writers 0 .. TRAIN_WRITERS - 1 train, the next TEST_WRITERS are guessed.
constexpr int TRAIN_WRITERS = 60;
constexpr int TEST_WRITERS = 20;

FixtureGesture fixture_of(const gesture::Instance& instance) {
  FixtureGesture g;
  for (const gesture::Stroke& s : instance) {
    FixtureStroke stroke;
    for (const gesture::Point& p : s) stroke.push_back({p.x, p.y});
    g.push_back(stroke);
  }
  return g;
}

struct TestSample {
  INT16 code;
  lpList gesture;
};

// Trains once per process and returns the normalised test samples, as the harness hands them over.
const std::vector<TestSample>& trained_samples() {
  static std::vector<TestSample> samples;
  if (!samples.empty()) return samples;
  rec_InitRecognizer();
  const std::vector<gesture::Record> records = gesture::synthesize(TRAIN_WRITERS + TEST_WRITERS, 7);
  for (const gesture::Record& r : records) {
    const INT16 code = static_cast<INT16>(r.code);
    for (int n = 0; n < TRAIN_WRITERS + TEST_WRITERS; ++n) {
      lpList g = make_gesture(fixture_of(r.instances[n]));
      NormalizeChar(code, n, g);
      if (n < TRAIN_WRITERS) {
        rec_Train(g, code);
        free_gesture(g);
      } else {
        samples.push_back({code, g});
      }
    }
  }
  rec_EndTraining();
  return samples;
}

void BM_DircodeGuess(benchmark::State& state) {
  silence_stdout();
  const std::vector<TestSample>& samples = trained_samples();
  std::size_t next = 0;
  double credit = 0;
  for (auto _ : state) {
    const TestSample& s = samples[next++ % samples.size()];
    INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
    rec_Guess(s.gesture, &g1, &g2, &g3, &w1, &w2, &w3);
    credit += AnswerCredit(s.code, g1, g2, g3, w1, w2, w3);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["score%"] = 100.0 * credit / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DircodeGuess)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
