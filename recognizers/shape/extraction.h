// Loops and corner-separated segments of a smoothed gesture.
//
// The work is done on copies of the gesture's strokes (the working list: a List of references to
// point lists). Loops come first from self-crossings, then from strokes that return close to a
// point they passed; what remains is cut at turns of more than a right angle into segments.
// Short segments and small loops are then dropped as noise.
#pragma once

#include "gesture.h"

/// Loops and segments of the gesture under work: Lists of references to point lists, owning them;
/// null when none was found. An emptied list may stay present; readers treat it as missing.
extern lpList work_loops;
extern lpList work_segments;

/// Centre of the box of points |from| .. |to| - 1 of |points| (|from| < |to|), the minima starting
/// at point |from| and the maxima at 0.
VHPoint box_centre(const List* points, INT32 from, INT32 to);

/// Copies the strokes of |gesture| (none for a stroke without points) into a new working list,
/// cutting every self-crossing loop into work_loops and smoothing a copy that lost a loop.
/// Returns the working list, null when there is no copy.
lpList cut_crossing_loops(const List* gesture);
/// Cuts loops that close at the end, then at the start, of the copies of *|working| into
/// work_loops; copies left with 2 points or fewer are released and removed.
void cut_closed_loops(lpList* working);
/// Builds work_segments afresh from the copies of |working|, split at sharp corners.
void split_at_corners(const List* working);
/// Removes and releases every point list of *|segments| shorter than a quarter of |size|.
void drop_short_segments(lpList* segments, INT16 size);
/// Removes and releases every point list of *|loops| whose box is under 5 percent of |area|.
void drop_small_loops(lpList* loops, INT32 area);
