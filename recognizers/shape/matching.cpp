#include "matching.h"

#include <cmath>
#include <cstring>

#include "geometry.h"

namespace {

constexpr INT16 IDENTICAL_STRING_BONUS = 10;  // for compass and for quadrant, not octant
constexpr INT16 SAME_REGION_BONUS = 7;
constexpr double LIKE_PROPORTION_DIVISOR = 5.0;  // sides within a fifth of the larger agree
constexpr double UNLIKE_PROPORTION_PCT = 60.0;   // sides further apart spoil the whole score
constexpr INT16 SAME_LOOP_COUNT_BONUS = 2;
constexpr INT16 SAME_SEGMENT_COUNT_BONUS = 1;
constexpr double NEAR_POSITION_PCT = 15.0;  // of the stored box's larger side
constexpr INT16 WALK_SHARE = 5;             // points per matched pair, shared over each list

INT32 count_of(const List* list) { return list == nullptr ? 0 : list->num_items; }

template <typename Feat>
const Feat& feat_at(const List* feats, INT32 k) {
  return *static_cast<const Feat*>(feats->items[k].ptr);
}

double side(INT16 lo, INT16 hi) { return sub16(hi, lo); }

// Both angles lie on either side of angle 0, within PI/4 of it.
bool straddles_zero(double x, double y) { return (x > PI7_4 && y < PI_4) || (y > PI7_4 && x < PI_4); }

// Points for the relative positions of two features: 2 when they lie near each other, or at
// twice the distance in nearly the same direction from their boxes' centres; otherwise 0
// replaces |p|.
template <typename Feat>
INT16 position_points(INT16 p, const Feat& fa, const Feat& fb, const shape_desc& a, const shape_desc& b, double near) {
  const INT16 dc = wrap16(trunc32(point_distance(VHPoint{fa.rel_v, fa.rel_h}, VHPoint{fb.rel_v, fb.rel_h})));
  if (dc < near) return static_cast<INT16>(p + 2);
  if (turn_angle(VHPoint{a.centre_v, a.centre_h}, VHPoint{fa.centre_v, fa.centre_h}, VHPoint{b.centre_v, b.centre_h},
                 VHPoint{fb.centre_v, fb.centre_h}) < PI_4 &&
      dc < near * 2.0) {
    return static_cast<INT16>(p + 2);
  }
  return 0;
}

INT16 walk_points(INT32 m, INT32 na, INT32 nb) { return wrap16(WALK_SHARE * m / na + WALK_SHARE * m / nb); }

INT16 loop_walk(const shape_desc& a, const shape_desc& b, double max_b) {
  const INT32 na = count_of(a.loop_feats);
  const INT32 nb = count_of(b.loop_feats);
  if (na == 0 || nb == 0) return 0;
  const double near = max_b * NEAR_POSITION_PCT / 100.0;
  INT32 i = 0, m = 0;
  for (INT32 j = 0; i < na && j < nb; ++j) {
    const loop_feat& fa = feat_at<loop_feat>(a.loop_feats, i);
    const loop_feat& fb = feat_at<loop_feat>(b.loop_feats, j);
    const INT32 area_diff = std::abs(INT32{sub16(fa.area_pct, fb.area_pct)});
    INT16 p = area_diff < 10 ? 1 : 0;
    const double x = fa.end_dir;
    const double y = fb.end_dir;
    if (std::fabs(x - y) < PI_4) {
      p = static_cast<INT16>(p + 2);
    } else if (straddles_zero(x, y)) {
      if (std::fabs(x + y - TWO_PI) < PI_4) p = static_cast<INT16>(p + 2);
    } else {
      p = 0;
    }
    p = position_points(p, fa, fb, a, b, near);
    if (area_diff > 50) p = static_cast<INT16>(p - 1);
    // A very good pair counts twice.
    if (p > 4) ++m;
    if (p > 2) {
      ++m;
      ++i;
    }
  }
  return walk_points(m, na, nb);
}

INT16 segment_walk(const shape_desc& a, const shape_desc& b, double max_b) {
  const INT32 na = count_of(a.seg_feats);
  const INT32 nb = count_of(b.seg_feats);
  if (na == 0 || nb == 0) return 0;
  const double near = max_b * NEAR_POSITION_PCT / 100.0;
  INT32 i = 0, m = 0;
  for (INT32 j = 0; i < na && j < nb; ++j) {
    const seg_feat& fa = feat_at<seg_feat>(a.seg_feats, i);
    const seg_feat& fb = feat_at<seg_feat>(b.seg_feats, j);
    const INT32 dl = std::abs(INT32{sub16(fa.chord_pct, fb.chord_pct)});
    INT16 p = dl < 5 ? 2 : dl < 10 ? 1 : 0;
    if (std::fabs(fa.bulge - fb.bulge) < 10.0) {
      // A curved segment is compared by the direction of its ends, a straight one by its chord.
      const bool curved = fa.bulge > 15.0;
      const double x = curved ? fa.end_dir : fa.chord_dir;
      const double y = curved ? fb.end_dir : fb.chord_dir;
      if (std::fabs(x - y) < PI_8 || (straddles_zero(x, y) && std::fabs(x + y - TWO_PI) < PI_8)) {
        p = static_cast<INT16>(p + 2);
      }
    }
    p = position_points(p, fa, fb, a, b, near);
    if (dl > 30) p = static_cast<INT16>(p - 1);
    if (p > 3) {
      ++m;
      ++i;
    }
  }
  return walk_points(m, na, nb);
}

}  // namespace

INT16 string_similarity(const char* p, const char* q) {
  INT16 count = 0;
  while (*p != '\0' && *q != '\0') {
    if (*p == *q) {
      p += 1;
      q += 1;
      ++count;
    } else if (q[1] == *p) {
      p += 1;
      q += 2;
      ++count;
    } else if (p[1] == *q) {
      p += 2;
      q += 1;
      ++count;
    } else {
      p += 1;
      q += 1;
    }
  }
  return count;
}

INT16 match_shapes(const shape_desc& a, const shape_desc& b) {
  if (a.num_strokes != b.num_strokes) return 0;
  INT32 s = 2 * string_similarity(a.compass, b.compass) + 2 * string_similarity(a.quadrant, b.quadrant) +
            string_similarity(a.octant, b.octant);
  if (std::strcmp(a.compass, b.compass) == 0) s += IDENTICAL_STRING_BONUS;
  if (std::strcmp(a.quadrant, b.quadrant) == 0) s += IDENTICAL_STRING_BONUS;
  if (a.start_region == b.start_region) s += SAME_REGION_BONUS;
  if (a.end_region == b.end_region) s += SAME_REGION_BONUS;

  // Proportions, judged on the dominant side of the two boxes.
  const double wa = side(a.min_h, a.max_h), ha = side(a.min_v, a.max_v);
  const double wb = side(b.min_h, b.max_h), hb = side(b.min_v, b.max_v);
  double d, larger;
  if (std::fmax(ha, hb) >= std::fmax(wa, wb)) {
    d = std::fabs(hb - ha);
    larger = std::fmax(ha, hb);
  } else {
    d = std::fabs(wb - wa);
    larger = std::fmax(wa, wb);
  }
  if (d < larger / LIKE_PROPORTION_DIVISOR) s += 1;
  if (d > larger * UNLIKE_PROPORTION_PCT / 100.0) s = -1;

  if (count_of(a.loop_feats) == count_of(b.loop_feats)) s += SAME_LOOP_COUNT_BONUS;
  if (count_of(a.seg_feats) == count_of(b.seg_feats)) s += SAME_SEGMENT_COUNT_BONUS;
  const double max_b = std::fmax(std::fabs(wb), std::fabs(hb));
  s += loop_walk(a, b, max_b);
  s += segment_walk(a, b, max_b);
  return wrap16(s);
}
