// One recognizer, as its program drives it, on gestures from arbitrary bytes: a start, a few
// trainings, the end of training and a few guesses per input.
//
//   input := op{0..MAX_OPS}
//   op    := kind:u8 code:u8 gesture        (gesture_bytes.h; kind bit 0 set: a guess)
//
// The first guess ends the training; a training op after it guesses too. Codes are those the
// program's harness hands over: the character filter of version 1.1, or any of 0 to 255 in
// version 1.0, which also hands over gestures without strokes. The gestures are normalised as the
// harness does it.
#include <cstdint>

#include "fatal_exit.h"
#include "fuzz_support.h"
#include "gesture_bytes.h"
#include "h_main.h"
#include "recognizer.h"

namespace {

constexpr int MAX_OPS = 32;

// Points and strokes per input: room for a few strokes of the largest size. The shape
// recognizer's loop search compares every segment of a stroke with every earlier one, so its
// target takes fewer (FUZZ_POINT_BUDGET), or one input would take minutes.
#if defined(FUZZ_POINT_BUDGET)
constexpr INT32 POINT_BUDGET = FUZZ_POINT_BUDGET;
#else
constexpr INT32 POINT_BUDGET = 40000;
#endif
constexpr INT32 STROKE_BUDGET = 40000;

// The code byte picks one of the codes the driver visits, in order: any of 0 to 255 in version
// 1.0, one of the 49 of the filter of version 1.1.
struct VisitedCodes {
  INT16 codes[256];
  int count = 0;
  VisitedCodes() {
    for (int c = 0; c < 256; ++c) {
      if (harness_visits(c)) codes[count++] = static_cast<INT16>(c);
    }
  }
};

INT16 char_code(std::uint8_t byte) {
  static const VisitedCodes visited;
  return visited.codes[byte % visited.count];
}

void run(ByteReader& in) {
  GestureBudget budget{POINT_BUDGET, STROKE_BUDGET};
  rec_InitRecognizer();
  bool training = true;
  for (int k = 0; k < MAX_OPS && !in.at_end(); ++k) {
    const GestureOp op = read_op(in, budget, harness_keeps_empty_instances());
    const INT16 code = char_code(op.code);
    lpList gesture = op.gesture;
    NormalizeChar(code, 0, gesture);
    if (training && op.guess) {
      rec_EndTraining();
      training = false;
    }
    if (training) {
      rec_Train(gesture, code);
    } else {
      INT16 g1 = -1, g2 = -1, g3 = -1;
      INT16 w1 = 0, w2 = 0, w3 = 0;
      rec_Guess(gesture, &g1, &g2, &g3, &w1, &w2, &w3);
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
  // Gestures within the data file's limits are valid input: a recognizer must not give up on one.
  run_to_fatal_exit([&in] { run(in); }, NO_FATAL_EXIT);
  return 0;
}
