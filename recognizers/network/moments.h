// Moment features of a gesture: normalised central moments of its pen points and seven
// combinations of them laid out like Hu's invariants. Every point counts once; strokes play no part
// beyond the order in which the single-precision sums are formed.
#pragma once

#include "gesture.h"

constexpr int NUM_MOMENT_FEATURES = 14;

/// Clears the moment sums and adds every point of |gesture| (h as x, v as y) in stroke order.
void accumulate_moments(const List* gesture);

/// Writes the 14 moment features of the accumulated sums to |out|; all 0.0 when there were no points.
void moment_features(float* out);
