// The rules of the matching score, shared by match_shapes (one pair of descriptions) and the
// stored-description index (a test sample against every stored description): the points of the
// box proportions, of one pair of loops or segments, and the two walks over the feature lists.
#pragma once

#include <cmath>
#include <cstdlib>

#include "geometry.h"

namespace match_rules {

constexpr INT16 IDENTICAL_STRING_BONUS = 10;  // for compass and for quadrant, not octant
constexpr INT16 SAME_REGION_BONUS = 7;
constexpr double LIKE_PROPORTION_DIVISOR = 5.0;  // sides within a fifth of the larger agree
constexpr double UNLIKE_PROPORTION_PCT = 60.0;   // sides further apart spoil the whole score
constexpr INT16 SAME_LOOP_COUNT_BONUS = 2;
constexpr INT16 SAME_SEGMENT_COUNT_BONUS = 1;
constexpr double NEAR_POSITION_PCT = 15.0;  // of the stored box's larger side
constexpr INT16 WALK_SHARE = 5;             // points per matched pair, shared over each list

/// The larger of two sides: std::fmax for the values the score compares, which come from 16-bit
/// integers and are never NaN nor -0.
inline double larger_of(double a, double b) { return a < b ? b : a; }

/// Side of a box as the score measures it.
inline double side(INT16 lo, INT16 hi) { return sub16(hi, lo); }

/// |s| after the proportion rule, judged on the dominant side of the two boxes (test sample
/// |wa| by |ha|, stored sample |wb| by |hb|): +1 when alike, -1 in place of |s| when far apart.
inline INT32 with_proportions(INT32 s, double wa, double ha, double wb, double hb) {
  double d, larger;
  if (larger_of(ha, hb) >= larger_of(wa, wb)) {
    d = std::fabs(hb - ha);
    larger = larger_of(ha, hb);
  } else {
    d = std::fabs(wb - wa);
    larger = larger_of(wa, wb);
  }
  if (d < larger / LIKE_PROPORTION_DIVISOR) s += 1;
  if (d > larger * UNLIKE_PROPORTION_PCT / 100.0) s = -1;
  return s;
}

/// The distance under which two features lie near, from the stored box's sides |wb| and |hb|.
inline double near_distance(double wb, double hb) {
  return larger_of(std::fabs(wb), std::fabs(hb)) * NEAR_POSITION_PCT / 100.0;
}

/// Both angles lie on either side of angle 0, within PI/4 of it.
inline bool straddles_zero(double x, double y) { return (x > PI7_4 && y < PI_4) || (y > PI7_4 && x < PI_4); }

/// Distance of two features' relative positions, truncated to an integer.
inline INT16 feature_distance(INT16 rel_v_a, INT16 rel_h_a, INT16 rel_v_b, INT16 rel_h_b) {
  return wrap16(trunc32(point_distance(VHPoint{rel_v_a, rel_h_a}, VHPoint{rel_v_b, rel_h_b})));
}

/// Points for the relative positions of two features |dc| apart: 2 when they lie near each
/// other, or at twice the distance in nearly the same direction from their boxes' centres
/// (|turn| gives the angle between those two moves); otherwise 0 replaces |p|.
template <typename Turn>
INT16 with_position(INT16 p, INT16 dc, double near, Turn turn) {
  if (dc < near) return static_cast<INT16>(p + 2);
  if (turn() < PI_4 && dc < near * 2.0) return static_cast<INT16>(p + 2);
  return 0;
}

/// Points of a pair of loops before their positions count: area and end direction.
inline INT16 loop_pair_points(INT32 area_diff, double x, double y) {
  INT16 p = area_diff < 10 ? 1 : 0;
  if (std::fabs(x - y) < PI_4) {
    p = static_cast<INT16>(p + 2);
  } else if (straddles_zero(x, y)) {
    if (std::fabs(x + y - TWO_PI) < PI_4) p = static_cast<INT16>(p + 2);
  } else {
    p = 0;
  }
  return p;
}

/// Points of a pair of segments before their positions count: chord length (|dl| apart) and
/// direction. A curved segment (of the test sample, |bulge_a|) is compared by the direction of
/// its ends, a straight one by its chord.
inline INT16 segment_pair_points(INT32 dl, double bulge_a, double bulge_b, double end_a, double end_b, double chord_a,
                                 double chord_b) {
  INT16 p = dl < 5 ? 2 : dl < 10 ? 1 : 0;
  if (std::fabs(bulge_a - bulge_b) < 10.0) {
    const bool curved = bulge_a > 15.0;
    const double x = curved ? end_a : chord_a;
    const double y = curved ? end_b : chord_b;
    if (std::fabs(x - y) < PI_8 || (straddles_zero(x, y) && std::fabs(x + y - TWO_PI) < PI_8)) {
      p = static_cast<INT16>(p + 2);
    }
  }
  return p;
}

inline INT16 walk_points(INT32 m, INT32 na, INT32 nb) { return wrap16(WALK_SHARE * m / na + WALK_SHARE * m / nb); }

/// The loop walk over |na| loops of the test sample and |nb| of the stored one; |pair| (i, j)
/// gives the points of loop i against loop j. The walk moves on in the test sample's list only
/// on a good pair.
template <typename Pair>
INT16 loop_walk(INT32 na, INT32 nb, Pair pair) {
  if (na == 0 || nb == 0) return 0;
  INT32 i = 0, m = 0;
  for (INT32 j = 0; i < na && j < nb; ++j) {
    const INT16 p = pair(i, j);
    // A very good pair counts twice.
    if (p > 4) ++m;
    if (p > 2) {
      ++m;
      ++i;
    }
  }
  return walk_points(m, na, nb);
}

/// The segment walk, as loop_walk with the segments' threshold.
template <typename Pair>
INT16 segment_walk(INT32 na, INT32 nb, Pair pair) {
  if (na == 0 || nb == 0) return 0;
  INT32 i = 0, m = 0;
  for (INT32 j = 0; i < na && j < nb; ++j) {
    if (pair(i, j) > 3) {
      ++m;
      ++i;
    }
  }
  return walk_points(m, na, nb);
}

/// The most points loop_walk can give for |na| and |nb| loops, whatever the pairs: m grows only
/// on a step that also moves i on (p > 4 implies p > 2), by at most 2, and there are at most
/// min(na, nb) such steps (i stays below na, and every step moves j on, which stays below nb);
/// so m <= 2 x min(na, nb), and walk_points grows with m. Every pair scoring above 4 reaches it.
inline INT16 loop_walk_most(INT32 na, INT32 nb) {
  if (na == 0 || nb == 0) return 0;
  return walk_points(2 * (na < nb ? na : nb), na, nb);
}

/// The most points segment_walk can give: m grows by 1 on a step that moves i on, so
/// m <= min(na, nb), reached when every pair scores above 3.
inline INT16 segment_walk_most(INT32 na, INT32 nb) {
  if (na == 0 || nb == 0) return 0;
  return walk_points(na < nb ? na : nb, na, nb);
}

/// The most points either walk can give for any counts: WALK_SHARE x m / n <= 2 x WALK_SHARE
/// for loops (m <= 2n), WALK_SHARE for segments (m <= n), on each of the two lists.
constexpr INT16 LOOP_WALK_MOST = 4 * WALK_SHARE;
constexpr INT16 SEGMENT_WALK_MOST = 2 * WALK_SHARE;

}  // namespace match_rules
