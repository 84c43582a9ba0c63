// The stroke-geometry recognizer: every sample is smoothed, written as three direction strings
// and taken apart into loops and corner-separated segments, which condense into one shape
// description. Training keeps one description per sample; a guess answers with the code of the
// best-matching stored description.
//
// The recognizer interface (recognizer.h) is its whole face to the harness; the pieces below are
// shown for tests and benchmarks.
#pragma once

#include "description.h"

/// Smooths and thins the strokes of |gesture| in place and fills the module state of the
/// gesture under work: its extent, direction strings, work_loops and work_segments.
void extract_shape(lpList gesture);

/// Describes |gesture| after extract_shape into |d| and releases work_loops and work_segments.
void describe_extracted(const List* gesture, shape_desc* d);

/// Stores |d| (a description on the counted heap, char_code set) as the next training sample;
/// the model owns it from now on.
void store_description(shape_desc* d);
/// The code and score of the first stored description that scores highest above 0 against |d|
/// (the first stored one with score 0 when none does); false, writing nothing, when nothing is
/// stored. Goes through the index of the stored descriptions.
bool best_stored(const shape_desc& d, INT16* code, INT16* score);
/// best_stored by the plain loop over match_shapes in training order: the reference that the
/// index must agree with, for tests and benchmarks.
bool best_stored_plain(const shape_desc& d, INT16* code, INT16* score);
