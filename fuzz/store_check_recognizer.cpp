// The recognizer of the harness targets: it reads every point it is handed, so that the address
// sanitizer checks every list the store built, and aborts when a gesture breaks what the harness
// variant promises: a code of its filter, strokes (version 1.1 passes empty instances over), and
// a smallest h and v of 100 after normalisation.
#include <cstdio>
#include <cstdlib>

#include "h_main.h"
#include "recognizer.h"

namespace {

[[noreturn]] void broken(const char* what, int char_code) {
  std::fprintf(stderr, "\nthe harness handed over a gesture of code %d with %s\n", char_code, what);
  std::abort();
}

// |char_code| is -1 for a test sample, whose code the recognizer is not told.
void check(const List* gesture, INT16 char_code) {
  if (char_code != -1 && !harness_visits(char_code)) broken("a code outside its filter", char_code);
  if (gesture->num_items < 0) broken("a negative stroke count", char_code);
  if (gesture->num_items == 0 && !harness_keeps_empty_instances()) broken("no strokes", char_code);
  bool any_point = false;
  bool h_at_100 = false;
  bool v_at_100 = false;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const List* stroke = list_at(gesture, s);
    if (stroke == nullptr) broken("a missing stroke", char_code);
    if (stroke->num_items < 0) broken("a negative point count", char_code);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      const VHPoint pt = stroke->items[k].pt;
      any_point = true;
      h_at_100 = h_at_100 || pt.h == 100;
      v_at_100 = v_at_100 || pt.v == 100;
    }
  }
  if (any_point && !(h_at_100 && v_at_100)) broken("no point at h = 100 or v = 100", char_code);
}

}  // namespace

void rec_InitRecognizer() {}

void rec_Train(lpList gesture, INT16 char_code) { check(gesture, char_code); }

void rec_EndTraining() {}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16, LPINT16, LPINT16 w1, LPINT16, LPINT16) {
  check(gesture, -1);
  *g1 = 65;
  *w1 = 1;
}
