// rec_Guess of the correlation recognizer against a few thousand prototypes, beside the plain
// reference loop the tests compare it with (tests/correlation/reference_guess.h): the ratio of
// their rates is what the shortcuts buy, and a regression shows as a smaller one.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "correlation.h"
#include "gesture_builder.h"
#include "recognizer.h"
#include "reference_guess.h"

namespace {

ReferenceModel reference;

// Trains the recognizer and the reference on the first |prototypes| wandering gestures; the
// prototypes of a smaller run stay for the larger one.
void train_up_to(int prototypes) {
  static int trained = 0;
  for (; trained < prototypes; ++trained) {
    GestureHolder g(wandering_gesture(static_cast<std::uint32_t>(trained), 1, 40));
    rec_Train(g.get(), static_cast<INT16>('0' + trained % 10));
    reference.train(g.get(), static_cast<INT16>('0' + trained % 10));
  }
}

std::vector<lpList> samples() {
  std::vector<lpList> out;
  for (int i = 0; i < 64; ++i)
    out.push_back(make_gesture(wandering_gesture(900000u + static_cast<std::uint32_t>(i), 1, 40)));
  return out;
}

// Today's guess with the kernel of the second argument (a DotKernel); skipped where the processor
// lacks it.
void BM_CorrelationGuess(benchmark::State& state) {
  silence_stdout();
  if (!select_dot_kernel(static_cast<DotKernel>(state.range(1)))) {
    state.SkipWithError("this processor lacks the kernel");
    return;
  }
  const int prototypes = static_cast<int>(state.range(0));
  train_up_to(prototypes);
  std::vector<lpList> gestures = samples();
  guess_in_turn(state, gestures);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * prototypes);
  select_dot_kernel(best_dot_kernel());
}

// The plain loop; the kernel argument only pairs it with each kernel's row in the ratio table.
void BM_CorrelationGuessPlainLoop(benchmark::State& state) {
  silence_stdout();
  const int prototypes = static_cast<int>(state.range(0));
  train_up_to(prototypes);
  std::vector<lpList> gestures = samples();
  std::size_t next = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reference.guess(gestures[next++ % gestures.size()]));
  for (lpList g : gestures) free_gesture(g);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * prototypes);
}

// Sizes in increasing order, as the prototypes of a smaller size stay for the larger one; per size
// each kernel (AVX-512, AVX2, portable: the DotKernel values 2, 1, 0), then the reference loop
// once per kernel value, so that the ratio table pairs it with each.
void kernels_for(benchmark::internal::Benchmark* b, int prototypes) {
  b->ArgNames({"prototypes", "kernel"});
  for (DotKernel k : {DotKernel::avx512, DotKernel::avx2, DotKernel::portable})
    b->Args({prototypes, static_cast<int>(k)});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_CorrelationGuess)->Apply([](benchmark::internal::Benchmark* b) { kernels_for(b, 1000); });
BENCHMARK(BM_CorrelationGuessPlainLoop)->Apply([](benchmark::internal::Benchmark* b) { kernels_for(b, 1000); });
BENCHMARK(BM_CorrelationGuess)->Apply([](benchmark::internal::Benchmark* b) { kernels_for(b, 4000); });
BENCHMARK(BM_CorrelationGuessPlainLoop)->Apply([](benchmark::internal::Benchmark* b) { kernels_for(b, 4000); });
// About the size of the lower-case training set's largest stroke count, where the bounds' pass
// over every prototype outweighs the rest of a guess.
BENCHMARK(BM_CorrelationGuess)->Apply([](benchmark::internal::Benchmark* b) { kernels_for(b, 16000); });
BENCHMARK(BM_CorrelationGuessPlainLoop)->Apply([](benchmark::internal::Benchmark* b) { kernels_for(b, 16000); });

}  // namespace

int main(int argc, char** argv) { return bench_main(argc, argv); }
