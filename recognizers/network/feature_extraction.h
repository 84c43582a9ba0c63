// The feature vector of the network: 148 values per gesture describing its strokes (count, sizes,
// resampled points, occupancy grid, segment directions, chords) and the moments of its points.
#pragma once

#include "gesture.h"

constexpr int NUM_FEATURES = 148;
/// Bytes of one record in the work files: a 16-bit code and 148 little-endian IEEE singles.
constexpr int FEATURE_RECORD_BYTES = 2 + 4 * NUM_FEATURES;

struct FeatureRecord {
  INT16 char_code;  ///< the sample's character code; 0 for a record built for a guess
  float features[NUM_FEATURES];
};

/// Fills |record| with |char_code| and the 148 features of |gesture| (points unchanged), and
/// prints the one-line feature trace. Gestures without strokes or points give zeros.
void extract_features(const List* gesture, INT16 char_code, FeatureRecord& record);

/// The record in its file layout, and back.
void encode_record(const FeatureRecord& record, BYTE* bytes);
void decode_record(const BYTE* bytes, FeatureRecord& record);
