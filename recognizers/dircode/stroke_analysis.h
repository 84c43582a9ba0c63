// Stroke analysis of the direction-code recognizer: per stroke of the gesture under work, its
// points, its own box and the grid box, a reduced polyline of a few well-separated points, and
// the direction of every segment and the turn between consecutive segments in whole degrees.
//
// Directions: v grows downward on the writing surface, so positive directions point down.
#pragma once

#include "edition.h"
#include "gesture.h"

/// Least city-block distance from the last accepted point at which a stroke point is kept.
constexpr INT16 PRE_ABS = 90;

/// The analysis of one stroke. The records belong to this module and are reused from gesture to
/// gesture; their arrays grow as needed and are never shorter than one element.
struct StrokeAnalysis {
  const GenericT* raw;   ///< the stroke's points (the gesture's own slots), valid during the call
  INT32 num_raw;         ///< points of the stroke; 0 for a stroke without points
  VHPoint* reduced;      ///< the reduced polyline
  INT32 num_reduced;     ///< always at least 1
  INT16* dir;            ///< dir[i]: direction of reduced[i] -> reduced[i+1]; dir[0] = 1 for one point
  INT16* turn;           ///< turn[i]: turn from dir[i] to dir[i+1]; turn[0] = 0 without a turn
  INT32 point_capacity;  ///< elements of reduced, dir and turn
  INT16 is_dot;
  UINT32 code[MAX_CODERS];                           ///< packed code of each coder
  INT32 max_h, min_h, max_v, min_v;                  ///< the stroke's own box
  INT32 height, width;                               ///< max - min + 1
  INT32 box_max_h, box_min_h, box_max_v, box_min_v;  ///< the box the grid coders use
  INT32 box_height, box_width;
  INT32* cand_entry;  ///< candidate dictionary entries, in the order they were added
  INT32* cand_score;  ///< score of each candidate
  INT32 num_cands;
  INT32 cand_capacity;
};

/// Fills the direction table; once, before the first analysis.
void build_angle_table();

/// Analyses every stroke of |gesture| (only read) and codes it; replaces the previous analysis.
/// The records stay valid until the next call and point into |gesture|.
void analyse_gesture(const List* gesture);
/// Strokes of the last analysed gesture (0 before the first or for a gesture without strokes).
INT32 analysed_strokes();
/// Record |i| of the last analysed gesture, 0 <= i < analysed_strokes().
StrokeAnalysis& analysed_stroke(INT32 i);

/// Testing: releases every record, as at program start.
void free_analysis();

/// Makes room for |count| candidates in |rec| (kept ones stay); ends the program if memory is out.
void reserve_candidates(StrokeAnalysis& rec, INT32 count);

/// Writes the reduced polyline of the |count| points |src| into |dst| (room for max(count, 1))
/// and returns its length; a stroke without points reduces to the one point (0, 0).
INT32 filter_points(VHPoint* dst, const GenericT* src, INT32 count, INT16 min_dh, INT16 min_dv, INT16 first_dh,
                    INT16 first_dv);
/// Fills dir and turn of |rec| from its reduced points.
void stroke_angles(StrokeAnalysis& rec);

/// Direction of the displacement (dv, dh) in degrees, -180..180; (0, 0) gives -180.
INT16 direction_of(INT16 dv, INT16 dh);
/// Signed turn from direction |a| to direction |b|, -180..180 (a half turn is +180).
INT16 turn_between(INT16 a, INT16 b);
