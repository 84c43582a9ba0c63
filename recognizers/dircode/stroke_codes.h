// Stroke codes: each coder reads one aspect of an analysed stroke (segment directions, turns, the
// path of its reduced points over a grid on the box, the cell of its centre of mass) and writes
// a string of symbols '0' + value (0..15) with runs of equal symbols collapsed; the string is
// packed into one 32-bit code, so that two strokes agree on a coder exactly when the codes match.
#pragma once

#include "edition.h"
#include "gesture.h"
#include "stroke_analysis.h"

/// Bits per symbol of each coder's packed code.
inline constexpr int CODER_BITS[MAX_CODERS] = {2, 2, 2, 2, 2, 2, 2, 3, 3, 2, 2, 2, 2, 4};
/// Score a coder contributes when a stroke's code is among the stored ones.
inline constexpr INT32 CODER_WEIGHT[MAX_CODERS] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
/// The coder of the centre-of-mass cell (first edition only); its code's low 4 bits are the cell.
constexpr int CENTROID_CODER = 13;
/// Code of a string without symbols (no grid point outside the centre cell, or none at all).
constexpr UINT32 EMPTY_CODE = 0xFFFFFFFF;

/// Fills code[] (EDITION.num_coders codes) and is_dot of |rec|, whose reduced points and boxes
/// are set; computes its directions and turns first.
void code_stroke(StrokeAnalysis& rec);

/// Packs the |length| symbols |s| with |bits| bits per symbol, the first in the lowest bits, the
/// last repeated once after the end; symbols past position 32 / |bits| are not packed and not
/// read. An empty string gives EMPTY_CODE.
UINT32 pack_symbols(const char* s, INT32 length, int bits);
