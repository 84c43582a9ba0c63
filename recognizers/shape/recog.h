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
