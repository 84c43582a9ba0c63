// A recognizer that prints every call it gets, for end-to-end runs of the harness variants. It
// guesses the code equal to the first stroke's point count, with weight 1.
//
// When the run directory holds "probe.hang", it stops in rec_InitRecognizer, after writing
// "probe.hung", until a signal ends it: the moment for a test to send one. When it holds
// "probe.swap", rec_EndTraining renames that to "swapped.dat": a data file replaced between the
// check of the control lines and its loading.
#include <unistd.h>

#include <cstdio>

#include "recognizer.h"

void rec_InitRecognizer() {
  std::printf("\n[init]");
  if (access("probe.hang", F_OK) != 0) return;
  std::fflush(stdout);
  if (std::FILE* marker = std::fopen("probe.hung", "w")) std::fclose(marker);
  for (;;) pause();
}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("\n[train %d strokes=%d]", char_code, static_cast<int>(gesture->num_items));
}

void rec_EndTraining() {
  std::printf("\n[end training]");
  if (access("probe.swap", F_OK) == 0) std::rename("probe.swap", "swapped.dat");
}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16, LPINT16, LPINT16 w1, LPINT16, LPINT16) {
  std::printf("\n[guess strokes=%d]", static_cast<int>(gesture->num_items));
  if (gesture->num_items == 0) return;
  *g1 = static_cast<INT16>(list_at(gesture, 0)->num_items);
  *w1 = 1;
}
