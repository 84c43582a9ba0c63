// The answers log in the timed test loop: LoadAndTest with and without the log, behind a
// recognizer that answers at once, so that what the log costs per sample stands out.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "h_main.h"
#include "recognizer.h"
#include "run_program.h"

void rec_InitRecognizer() {}
void rec_Train(lpList, INT16) {}
void rec_EndTraining() {}
// Three guesses with weights, one of them right for half the codes: every field of a log line
// has several digits, and the credit takes every form (0, 1 and a fraction).
void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16) {
  const INT16 n = static_cast<INT16>(list_at(gesture, 0)->num_items);
  *g1 = static_cast<INT16>(48 + n % 43);
  *g2 = static_cast<INT16>(48 + (n + 1) % 43);
  *g3 = -1;
  *w1 = static_cast<INT16>(700 + n);
  *w2 = static_cast<INT16>(n % 3 == 0 ? 0 : 290);
}

namespace {

void BM_LoadAndTest(benchmark::State& state) {
  silence_stdout();
  TempDir dir;
  FixtureWriter file;
  constexpr int PER_RECORD = 400;
  for (int code = '0'; code <= 'Z'; ++code) {
    std::vector<FixtureGesture> gestures;
    for (int i = 0; i < PER_RECORD; ++i) gestures.push_back(line_gesture(10, 10, 1, 1, 5 + (code + i) % 40));
    file.record_of(code, gestures);
  }
  const std::string path = dir.file("bench.dat");
  file.save(path);
  const bool logged = state.range(0) != 0;
  if (logged) OpenAnswers(dir.file("answers.tsv").c_str());
  ElapsedTime = 0.0;
  Total = 0.0;
  for (auto _ : state) LoadAndTest(path.c_str(), 0, PER_RECORD - 1);
  const double samples = Total;
  if (logged) CloseAnswers();
  FreeMemStructures();
  // Only the test loop is timed by the harness; its time per sample is the figure to compare.
  state.counters["ns_per_sample_in_loop"] = 1e9 * ElapsedTime / samples;
  state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
BENCHMARK(BM_LoadAndTest)->ArgName("answers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
