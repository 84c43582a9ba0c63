/*
 * Stands in for the recognizer by appending one record per rec_ call to recorded_calls, in call
 * order, and letting answer_script fill in the results of a guess. Both globals outlive a test and
 * nothing here clears them, so a test has to reset them itself.
 */
#include "recording_recognizer.h"

#include "recognizer.h"

std::vector<RecordedCall> recorded_calls;
std::function<Answer(const List* gesture)> answer_script;

namespace {

RecordedCall describe(const char* what, const List* gesture, int char_code) {
  RecordedCall call{what, char_code, 0, 0, 0};
  if (gesture == nullptr) return call;
  call.num_strokes = gesture->num_items;
  if (gesture->num_items > 0 && list_at(gesture, 0)->num_items > 0) {
    const VHPoint& p = point_at(list_at(gesture, 0), 0);
    call.first_h = p.h;
    call.first_v = p.v;
  }
  return call;
}

}  // namespace

void rec_InitRecognizer() { recorded_calls.push_back({"init"}); }

void rec_Train(lpList gesture, INT16 char_code) { recorded_calls.push_back(describe("train", gesture, char_code)); }

void rec_EndTraining() { recorded_calls.push_back({"end"}); }

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  // A guess has no character code, so char_code serves as a flag: 1 when all six presets arrived
  // intact.
  RecordedCall call = describe("guess", gesture, 0);
  // The presets the harness must hand over, kept in the record for the tests to see.
  call.char_code = (*g1 == -1 && *g2 == -1 && *g3 == -1 && *w1 == 0 && *w2 == 0 && *w3 == 0) ? 1 : 0;
  // Recorded before the script runs, so the call is kept even when no script is set.
  recorded_calls.push_back(call);
  if (!answer_script) return;
  const Answer a = answer_script(gesture);
  *g1 = a.g1;
  *g2 = a.g2;
  *g3 = a.g3;
  *w1 = a.w1;
  *w2 = a.w2;
  *w3 = a.w3;
}
