// Plane geometry of the stroke-geometry recognizer and the operations that shrink its lists.
//
// Directions are radians from direction_angle: 0 for a move toward larger h, growing through
// about pi/2 for a move toward smaller v. The angle constants derive from PI, which is slightly
// smaller than the library's pi; sector boundaries and wraps depend on that difference.
#pragma once

#include <cmath>

#include "arith16.h"
#include "gesture.h"

constexpr double PI = 3.14159265;
constexpr double PI_10 = PI / 10;
constexpr double PI_8 = PI / 8;
constexpr double PI_4 = PI / 4;
constexpr double PI_2 = PI / 2;
constexpr double PI3_4 = 3 * PI / 4;
constexpr double PI5_4 = 5 * PI / 4;
constexpr double PI3_2 = 3 * PI / 2;
constexpr double PI7_4 = 7 * PI / 4;
constexpr double TWO_PI = 2 * PI;

/// (a + b) / 2 with the sum in 16 bits, truncating toward zero.
constexpr INT16 half_sum16(INT16 a, INT16 b) { return static_cast<INT16>(add16(a, b) / 2); }
/// |x| truncated toward zero into 32 bits; NaN gives 0 and values beyond the range saturate.
inline INT32 trunc32(double x) {
  if (!(x == x)) return 0;
  if (x <= -2147483648.0) return INT32{-2147483647 - 1};
  if (x >= 2147483647.0) return INT32{2147483647};
  return static_cast<INT32>(x);
}

/// Direction of the move (dx, dy) in [0, 2*PI); 0 for the zero move.
double direction_angle(INT16 dx, INT16 dy);
/// One move as turn_angle and mean_direction see it: its direction and the two signs that decide
/// whether a pair of moves is measured across angle 0.
struct Move {
  double dir;     ///< direction_angle of the move
  bool toward_h;  ///< it points toward larger (or equal) h
  bool below;     ///< it points toward larger v (below the h axis)
};
/// The move from |from| to |to|.
Move move_of(VHPoint from, VHPoint to);
/// turn_angle of two moves already measured: the same value, bit for bit.
double turn_between(const Move& m1, const Move& m2);
/// Angle between the moves p1->p2 and p3->p4; measured across 0 only when both point toward
/// larger (or equal) h from opposite sides of the h axis, otherwise the plain difference.
double turn_angle(VHPoint p1, VHPoint p2, VHPoint p3, VHPoint p4);
/// Mean direction of the moves p1->p2 and p3->p4, with the wrap of turn_angle (may be negative).
double mean_direction(VHPoint p1, VHPoint p2, VHPoint p3, VHPoint p4);
/// Box of a run of points: the minima start at its first point, the maxima at 0.
struct PointBox {
  INT16 min_v;
  INT16 min_h;
  INT16 max_v;
  INT16 max_h;
};
/// Box of points |from| .. |to| - 1 of |points| (|from| < |to|).
PointBox point_box(const List* points, INT32 from, INT32 to);
/// Widens |box| by points |from| .. |to| - 1 of |points|.
void widen_box(PointBox* box, const List* points, INT32 from, INT32 to);

/// Euclidean distance of |p| and |q|.
inline double point_distance(VHPoint p, VHPoint q) {
  const double dh = sub16(q.h, p.h);
  const double dv = sub16(q.v, p.v);
  return std::sqrt(dh * dh + dv * dv);
}
/// Distance of |m| from the line through |f| and |l|; only the horizontal distance when the line
/// is vertical (f and l share h, also when they coincide), the vertical one when it is horizontal.
double line_distance(VHPoint m, VHPoint f, VHPoint l);
/// The crossing of the segments p1-p2 and p3-p4 (touching counts, bounds inclusive) into |out|,
/// both coordinates truncated toward zero; false when they do not cross or are parallel.
bool segment_crossing(VHPoint p1, VHPoint p2, VHPoint p3, VHPoint p4, VHPoint* out);

/// Removes |count| items of *|list_ref| from |index| on, moving the later ones down, and shrinks
/// the block through mem_Realloc; *|list_ref| receives its possibly moved address. Nothing happens
/// for a null list or a range outside it. Ends the program through mem_AllocFailed on failure.
void remove_items(lpList* list_ref, INT32 index, INT32 count);
/// remove_items for one item.
inline void remove_item(lpList* list_ref, INT32 index) { remove_items(list_ref, index, 1); }

/// A new point list (mem_Alloc) holding points |from| .. |to| - 1 of |points|; null when empty.
lpList copy_points(const List* points, INT32 from, INT32 to);
/// Releases every block that *|lists| refers to and the list itself; sets *|lists| to null.
void release_owned_items(lpList* lists);
/// Sum of the distances between consecutive points of |points|.
double path_length(const List* points);
