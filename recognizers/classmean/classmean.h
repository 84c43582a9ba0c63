// The class-mean recognizer: training collects the description of every sample (sample_features.h)
// under its character code; the end of training averages each code's descriptions into one
// model; a guess is the code whose model of the sample's stroke count lies nearest in city-block
// distance, with weight 100.
//
// The recognizer interface (recognizer.h) is its whole face to the harness; the pieces below are
// shown for tests and benchmarks.
#pragma once

#include "gesture.h"
#include "sample_features.h"

/// Character codes the tables hold: 0 to NUM_CLASS_CODES - 1; other codes are not trained.
constexpr int NUM_CLASS_CODES = 128;

/// The model of |code| after rec_EndTraining; null for a code without one (or out of range).
const feature_set* class_model(INT16 code);

/// Sum of |a[i] - b[i]| over |n| values, in 16-bit arithmetic (the sum wraps as 16 bits do).
INT16 l1_distance(int n, const INT16* a, const INT16* b);
