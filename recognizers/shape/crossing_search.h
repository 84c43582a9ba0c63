// The search of the loop cutter for the first earlier segment that a segment of a stroke copy
// crosses. Checking every earlier segment costs the square of the stroke's length; this search
// looks only at segments that can cross: those whose box meets the segment's box (through a
// grid over the stroke's box) and that are not parallel to it in the way segment_crossing tests
// (equal slopes, both vertical, both horizontal, a point against an axis-parallel segment).
//
// It finds the same segment and the same crossing point as the plain scan over j = 0, 1, ...
#pragma once

#include "gesture.h"

/// Prepares the search over the point list |p| (at least 2 points). The grid covers the box of
/// the points; later points must stay inside it (crossing points do).
void crossing_search_begin(const List* p);
/// The smallest j < k - 1 for which segment_crossing (p[k], p[k+1], p[j], p[j+1]) finds a
/// crossing, with that crossing in |x|; -1 when there is none. Segments 0 .. k - 2 must be
/// those of |p| now: after points from index r + 1 on changed, call crossing_search_forget (r).
INT32 crossing_search_first(const List* p, INT32 k, VHPoint* x);
/// Forgets segments r, r + 1, ... (their points changed).
void crossing_search_forget(INT32 r);
