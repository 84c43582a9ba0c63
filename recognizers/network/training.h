// Back-propagation over the scratch file of training records. Every sample's update streams each
// weight file into "temp_1.dat", which then replaces it; between samples all files are whole.
#pragma once

#include "feature_extraction.h"
#include "gesture.h"

extern const char* const SCRATCH_FILE;

/// Output values outside the tolerance and the sum of squared output errors of one pass.
struct PassTotals {
  INT32 over = 0;
  double sum_sqrs = 0.0;
};

/// One gradient step on |record| (its code must be non-zero), adding its errors to |totals|; prints
/// the trace line of samples 0, 3, ..., 27 of a pass.
void train_on_record(const FeatureRecord& record, INT16 sample, PassTotals& totals);

/// Passes over "SCRATCH.ZUL" until no output is outside the tolerance or 5,000 passes have run,
/// saving the network every 25 passes and at the end; returns the last pass's count. Records of
/// code 0 are skipped. Ends the program with status 2 when the scratch file cannot be opened.
INT32 train_net();
