// The network recognizer on gestures from arbitrary bytes, over its real 148-600-600-65 network in
// the scratch directory. Training a network per input would take minutes, so the target draws one
// network at start (fresh weights, kept in SAVENET.ZUL) with a few filled class slots, and per
// input runs the ops of recognizer_fuzzer.cpp (gesture_bytes.h), with the codes and gestures of
// harness version 1.0 (any code 0 to 255, gestures without strokes):
//   - a training op: the gesture's features, and for the first training op of an input with a
//     code, one back-propagation step over the weight files (train_on_record);
//   - a guess op: rec_Guess, one forward pass.
// After a training step the network is reloaded from SAVENET.ZUL, so that every input starts from
// the same weights.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fatal_exit.h"
#include "feature_extraction.h"
#include "fuzz_support.h"
#include "gesture_bytes.h"
#include "h_main.h"
#include "network.h"
#include "recognizer.h"
#include "training.h"

namespace {

// Each op streams almost 2 MB of weights: a few per input.
constexpr int MAX_OPS = 6;
constexpr INT32 POINT_BUDGET = 40000;
constexpr INT32 STROKE_BUDGET = 40000;
const INT16 CLASSES[] = {'A', 'b', '7', 200, 1};

FeatureRecord record;

void start_network() {
  rec_InitRecognizer();
  INIT_NET();
  for (int k = 0; k < static_cast<int>(sizeof CLASSES / sizeof CLASSES[0]); ++k) class_codes[k] = CLASSES[k];
  if (!save_net()) {
    std::fprintf(stderr, "\ncannot save the start network\n");
    std::abort();
  }
}

void run(ByteReader& in) {
  GestureBudget budget{POINT_BUDGET, STROKE_BUDGET};
  bool trained = false;
  for (int k = 0; k < MAX_OPS && !in.at_end(); ++k) {
    const GestureOp op = read_op(in, budget, true);
    const INT16 code = op.code;
    NormalizeChar(code, 0, op.gesture);
    if (op.guess) {
      INT16 g1 = -1, g2 = -1, g3 = -1;
      INT16 w1 = 0, w2 = 0, w3 = 0;
      rec_Guess(op.gesture, &g1, &g2, &g3, &w1, &w2, &w3);
    } else {
      extract_features(op.gesture, code, record);
      if (!trained && code != 0) {
        PassTotals totals;
        train_on_record(record, 0, totals);
        trained = true;
      }
    }
    free_gesture(op.gesture);
  }
  if (trained && load_net() != 1) {
    std::fprintf(stderr, "\ncannot reload the start network\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_init();
  catch_fatal_exits();
  const InScratchDir in_scratch_dir;
  start_network();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const InScratchDir in_scratch_dir;
  // Gestures within the data file's limits are valid input: a recognizer must not give up on one.
  run_to_fatal_exit([&in] { run(in); }, NO_FATAL_EXIT);
  return 0;
}
