// The prototype-correlation recognizer: every training sample is resampled to 50 points and kept
// as a prototype; a test sample is matched by the correlation of its x and y sequences with those
// of every prototype of equal stroke count.
//
// The recognizer interface (recognizer.h) is its whole face to the harness; the pieces below are
// shown for tests and benchmarks.
#pragma once

#include "gesture.h"

constexpr int NUM_RESAMPLED = 50;

/// A gesture resampled to 50 points: row 0 holds the h (x) values, row 1 the v (y) values.
typedef INT16 GestureXY[2][NUM_RESAMPLED];

/// Shares the 50 points out over the strokes in proportion to their point counts and fills |xy|.
/// Entries that no point fills repeat the last stored point (0 when none was stored).
void resample_gesture(const List* gesture, GestureXY xy);

/// Pearson's correlation of |x| and |y| (|n| values), with the means taken as truncated integers
/// and the sums of products in 64 bits. 1 when both sequences are constant, 0 when just one is.
float correlate(const INT16* x, const INT16* y, int n);

/// |x| rounded half up from its truncation toward zero, saturated to 16 bits.
INT16 round_share(float x);

/// The kernels that bound a guess's similarity with every prototype, so that the exact one is formed
/// for the few that may win; all give the same guesses.
enum class DotKernel { portable, avx2, avx512 };

/// The fastest kernel this processor runs; guesses use it unless the environment variable
/// HB_CORR_KERNEL (avx512, avx2 or portable, read by rec_InitRecognizer, which ends the program
/// with a message on any other name or on a kernel the processor lacks) or select_dot_kernel says
/// otherwise.
DotKernel best_dot_kernel();

/// Makes later guesses use |kernel|; returns false, and changes nothing, when this processor or
/// this build lacks it.
bool select_dot_kernel(DotKernel kernel);
