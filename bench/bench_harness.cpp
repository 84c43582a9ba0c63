// Loading a data file into the gesture store.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "h_main.h"
#include "run_program.h"

namespace {

void BM_ReadDataIntoMemory(benchmark::State& state) {
  silence_stdout();
  TempDir dir;
  FixtureWriter file;
  const int per_record = static_cast<int>(state.range(0));
  std::int64_t points = 0;
  for (int code = '0'; code <= 'Z'; ++code) {
    std::vector<FixtureGesture> gestures;
    for (int i = 0; i < per_record; ++i) {
      // The seeds stay distinct across codes up to 1000 gestures per record: code 48 ends at 48999
      // and code 49 starts at 49000.
      gestures.push_back(wandering_gesture(static_cast<std::uint32_t>(code * 1000 + i), 1 + i % 3, 30));
      // This must mirror the shape requested above: 100 gestures hold 199 strokes, so 5970 points
      // per code.
      points += 30 * (1 + i % 3);
    }
    file.record_of(code, gestures);
  }
  const std::string path = dir.file("bench.dat");
  file.save(path);
  for (auto _ : state) ReadDataIntoMemory(path.c_str());
  // Called after the loop, so that this release is not timed.
  FreeMemStructures();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.bytes().size()));
  // Points of one load, not multiplied by the iterations as the bytes are.
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_ReadDataIntoMemory)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
