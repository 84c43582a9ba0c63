// rec_Guess of the direction-code recognizer, trained on synthetic handwriting of every code that
// gesturetool synth writes. Built twice: bench_dircode (first edition) and bench_dircode2 (second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dictionary.h"
#include "gesture_builder.h"
#include "guessing.h"
#include "h_main.h"
#include "recognizer.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"
#include "synth.h"

namespace {

// The benchmarks' names tell the editions apart in the ratio table of `make bench`.
#ifdef HB_DIRCODE_EDITION2
constexpr const char* GUESS_NAME = "BM_Dircode2Guess";
#else
constexpr const char* GUESS_NAME = "BM_DircodeGuess";
#endif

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
      lpList g = make_gesture(fixture_of(r.instances[static_cast<std::size_t>(n)]));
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
BENCHMARK(BM_DircodeGuess)->Name(GUESS_NAME)->Unit(benchmark::kMicrosecond);

struct Guesses {
  INT16 g[3] = {-1, -1, -1};
  INT16 w[3] = {0, 0, 0};
  bool operator==(const Guesses&) const = default;
};

// The guessing rule written out plainly: every dictionary entry of the gesture's stroke count in
// turn, in the order the candidate list meets them (the entries sharing a code of indexed coder 0
// with the first stroke, in entry order, then those of coder 1 not met yet, and so on), scored
// stroke by stroke; the best three by strict comparison, weights only for ties with the best.
Guesses plain_guess(const List* gesture) {
  static std::vector<INT32> order;
  static std::vector<char> met;
  analyse_gesture(gesture);
  Guesses out;
  const INT32 n = analysed_strokes();
  if (n == 0) return out;
  const StrokeAnalysis& first = analysed_stroke(0);
  order.clear();
  met.assign(static_cast<std::size_t>(dictionary_size()), 0);
  for (int t = 0; t < NUM_INDEXED; ++t) {
    for (INT32 e = 0; e < dictionary_size(); ++e) {
      if (met[static_cast<std::size_t>(e)] == 0 &&
          list_contains(dictionary_entry(e).strokes[0].codes[t], first.code[t])) {
        met[static_cast<std::size_t>(e)] = 1;
        order.push_back(e);
      }
    }
  }
  INT32 s1 = 0, s2 = 0, s3 = 0;
  for (INT32 e : order) {
    const CharEntry& entry = dictionary_entry(e);
    if (entry.num_strokes != n) continue;
    std::int64_t score = 0;
    for (int c = 0; c < EDITION.num_coders; ++c) {
      if (list_contains(entry.strokes[0].codes[c], first.code[c])) score += CODER_WEIGHT[c];
    }
    for (INT32 i = 1; i < n && score > 0; ++i) {
      const INT32 m = match_strokes(analysed_stroke(i), entry.strokes[i]);
      score = m == 0 ? 0 : std::min<std::int64_t>(INT32_MAX, score + (EDITION.weight_by_position ? i + 1 : 1) * m);
    }
    if (score == 0) continue;
    const INT32 s = shape_plausible(entry.char_code) ? static_cast<INT32>(score) : 0;
    if (s > s1) {
      out.g[2] = out.g[1], out.g[1] = out.g[0], out.g[0] = entry.char_code;
      s3 = s2, s2 = s1, s1 = s;
    } else if (s > s2) {
      out.g[2] = out.g[1], out.g[1] = entry.char_code;
      s3 = s2, s2 = s;
    } else if (s > s3) {
      out.g[2] = entry.char_code;
      s3 = s;
    }
  }
  const INT32 weights[3] = {s1, s2 == s1 ? s2 : 0, s3 == s1 ? s3 : 0};
  for (int k = 0; k < 3; ++k) out.w[k] = static_cast<INT16>(std::min<INT32>(weights[k], 32767));
  return out;
}

void BM_DircodeGuess_Reference(benchmark::State& state) {
  silence_stdout();
  const std::vector<TestSample>& samples = trained_samples();
  // The plain loop must give today's guesses and weights, or the ratio means nothing.
  for (const TestSample& s : samples) {
    Guesses today;
    rec_Guess(s.gesture, &today.g[0], &today.g[1], &today.g[2], &today.w[0], &today.w[1], &today.w[2]);
    if (!(plain_guess(s.gesture) == today)) state.SkipWithError("the reference loop guesses otherwise than rec_Guess");
  }
  std::size_t next = 0;
  for (auto _ : state) benchmark::DoNotOptimize(plain_guess(samples[next++ % samples.size()].gesture));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DircodeGuess_Reference)->Name(std::string(GUESS_NAME) + "_Reference")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv); }
