// A recognizer for harness tests: it records what the harness hands it and answers from a script.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gesture.h"

struct RecordedCall {
  std::string what;  // "init", "train", "end", "guess"
  int char_code = 0;
  int num_strokes = 0;
  int first_h = 0;  // first point of the first stroke, after normalisation
  int first_v = 0;
};

struct Answer {
  INT16 g1, g2, g3, w1, w2, w3;
};

extern std::vector<RecordedCall> recorded_calls;
/// Answers rec_Guess; when empty the presets stay as they are.
extern std::function<Answer(const List* gesture)> answer_script;
