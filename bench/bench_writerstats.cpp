// The figures over writers at the sizes evaluate meets: one program's bootstrap, and one pair's
// test with its interval, exact (20 writers with a difference) and drawn (above 20).
#include <benchmark/benchmark.h>

#include <vector>

#include "writerstats.h"

namespace {

// `writers` writers of 300 samples each, their top-1 spread over 80 to 100%.
std::vector<gesture::WriterFigures> figures(int writers, int shift) {
  std::vector<gesture::WriterFigures> w;
  for (int i = 0; i < writers; ++i) {
    const long long right = 240 + (i * 37 + shift) % 61;
    w.push_back({static_cast<std::uint32_t>(i), 300, static_cast<double>(right), right, std::min(300LL, right + 20)});
  }
  return w;
}

void BM_BootstrapWriters(benchmark::State& state) {
  const auto w = figures(static_cast<int>(state.range(0)), 0);
  for (auto _ : state) benchmark::DoNotOptimize(gesture::bootstrap_writers(w));
}
BENCHMARK(BM_BootstrapWriters)->Arg(14)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PairedWriters(benchmark::State& state) {
  const int writers = static_cast<int>(state.range(0));
  const auto a = figures(writers, 0), b = figures(writers, 11);
  for (auto _ : state) benchmark::DoNotOptimize(gesture::paired_writers(a, b));
}
BENCHMARK(BM_PairedWriters)->Arg(14)->Arg(20)->Arg(21)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
