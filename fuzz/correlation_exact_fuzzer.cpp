// The correlation recognizer's guesses against the plain loop the tests keep as its reference
// (tests/correlation/reference_guess.h), with every kernel this processor has, on gestures from
// arbitrary bytes: any coordinates, any stroke shapes, ties and rows without spread come up by
// themselves. A guess or weight that differs from the reference's is a finding. The input is that
// of recognizer_fuzzer.cpp: ops of a training or a guess, the first guess ending the training.
#include <cstdint>
#include <cstdlib>

#include "correlation.h"
#include "fatal_exit.h"
#include "fuzz_support.h"
#include "gesture_bytes.h"
#include "h_main.h"
#include "recognizer.h"
#include "reference_guess.h"

namespace {

constexpr int MAX_OPS = 32;
constexpr INT32 POINT_BUDGET = 40000;
constexpr INT32 STROKE_BUDGET = 40000;

void guess_with_every_kernel(const ReferenceModel& reference, lpList gesture) {
  const auto [want_g, want_w] = reference.guess(gesture);
  for (DotKernel kernel : {DotKernel::portable, DotKernel::avx2, DotKernel::avx512}) {
    if (!select_dot_kernel(kernel)) continue;
    INT16 g1 = -1, g2 = -1, g3 = -1;
    INT16 w1 = 0, w2 = 0, w3 = 0;
    rec_Guess(gesture, &g1, &g2, &g3, &w1, &w2, &w3);
    if (g1 != want_g || w1 != want_w || (g2 | g3 | w2 | w3) != 0) std::abort();
  }
}

void run(ByteReader& in) {
  GestureBudget budget{POINT_BUDGET, STROKE_BUDGET};
  rec_InitRecognizer();
  ReferenceModel reference;
  bool training = true;
  for (int k = 0; k < MAX_OPS && !in.at_end(); ++k) {
    const GestureOp op = read_op(in, budget, harness_keeps_empty_instances());
    // Any code will do: the recognizer keeps it and gives it back, nothing more.
    const INT16 code = static_cast<INT16>(op.code);
    lpList gesture = op.gesture;
    NormalizeChar(code, 0, gesture);
    if (training && op.guess) {
      rec_EndTraining();
      training = false;
    }
    if (training) {
      rec_Train(gesture, code);
      reference.train(gesture, code);
    } else {
      guess_with_every_kernel(reference, gesture);
    }
    free_gesture(gesture);
  }
  if (training) rec_EndTraining();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  catch_fatal_exits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  run_to_fatal_exit([&in] { run(in); }, NO_FATAL_EXIT);
  return 0;
}
