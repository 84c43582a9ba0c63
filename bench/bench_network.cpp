// The network recognizer: one guess (features and a forward pass through the three weight files),
// the forward pass alone beside the plain loop it must match, and one training step (a forward
// pass and the update of every weight file), in a directory of their own with freshly drawn weights.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "gesture_builder.h"
#include "net_reference.h"
#include "network.h"
#include "recognizer.h"
#include "run_program.h"
#include "training.h"

namespace {

// The network's work files live in the current directory: one for every benchmark of this run.
void enter_work_dir() {
  static TempDir dir;
  static bool ready = false;
  if (ready) return;
  silence_stdout();
  if (chdir(dir.path().c_str()) != 0) std::abort();
  rec_InitRecognizer();
  INIT_NET();
  for (int k = 0; k < 10; ++k) class_codes[k] = static_cast<INT16>('0' + k);
  ready = true;
}

std::vector<FeatureRecord> sample_records(int n) {
  std::vector<FeatureRecord> records(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    GestureHolder g(wandering_gesture(static_cast<std::uint32_t>(i), 1 + i % 2, 40));
    extract_features(g.get(), static_cast<INT16>('0' + i % 10), records[static_cast<std::size_t>(i)]);
  }
  return records;
}

void BM_NetworkGuess(benchmark::State& state) {
  enter_work_dir();
  std::vector<lpList> samples;
  for (int i = 0; i < 16; ++i)
    samples.push_back(make_gesture(wandering_gesture(900000u + static_cast<std::uint32_t>(i), 1 + i % 2, 40)));
  guess_in_turn(state, samples);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NetworkGuess)->Unit(benchmark::kMicrosecond);

// The forward pass alone, today's beside the plain loop that it must match: their ratio is the
// gain of taking the units' sums side by side.
void BM_NetworkForwardPass(benchmark::State& state) {
  enter_work_dir();
  const std::vector<FeatureRecord> records = sample_records(16);
  std::size_t k = 0;
  for (auto _ : state) {
    use_net(records[k++ % records.size()]);
    benchmark::DoNotOptimize(net_layers[2].out[0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NetworkForwardPass)->Unit(benchmark::kMicrosecond);

void BM_NetworkForwardPassPlainLoop(benchmark::State& state) {
  enter_work_dir();
  const std::vector<FeatureRecord> records = sample_records(16);
  std::size_t k = 0;
  for (auto _ : state) {
    std::vector<std::vector<float>> out = reference_use_net(records[k++ % records.size()]);
    benchmark::DoNotOptimize(out[2][0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NetworkForwardPassPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_NetworkTrainingStep(benchmark::State& state) {
  enter_work_dir();
  const std::vector<FeatureRecord> records = sample_records(10);
  PassTotals totals;
  INT16 sample = 100;  // beyond the traced samples of a pass
  for (auto _ : state) {
    train_on_record(records[static_cast<std::size_t>(sample) % records.size()], sample, totals);
    sample = static_cast<INT16>(100 + (sample + 1) % 1000);
  }
  benchmark::DoNotOptimize(totals.sum_sqrs);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_NetworkTrainingStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv); }
