/*
 * Adds up points for how alike two shape descriptions are; match_shapes runs the parts in a fixed
 * order and hands one distance tolerance to both feature walks. loops_of and segments_of each
 * supply a function that rates a single pair, and the walk decides which pairs to ask for. The
 * code in model_index.cpp reaches the same scores by another route, so a changed rule or weight
 * must change there too.
 */
#include "matching.h"

#include <cmath>
#include <cstring>

#include "geometry.h"
#include "match_rules.h"

namespace {

using namespace match_rules;

INT32 count_of(const List* list) { return list == nullptr ? 0 : list->num_items; }

template <typename Feat>
const Feat& feat_at(const List* feats, INT32 k) {
  return *static_cast<const Feat*>(feats->items[k].ptr);
}

// Points for the relative positions of two features of |a| and |b|.
template <typename Feat>
INT16 position_points(INT16 p, const Feat& fa, const Feat& fb, const shape_desc& a, const shape_desc& b, double near) {
  const INT16 dc = feature_distance(fa.rel_v, fa.rel_h, fb.rel_v, fb.rel_h);
  // The angle is passed as a function so that it is worked out only when the distance alone does
  // not decide. With near = 10, distance 5 earns p + 2 and distance 25 earns 0; distance 15 needs
  // the angle.
  return with_position(p, dc, near, [&] {
    return turn_angle(VHPoint{a.centre_v, a.centre_h}, VHPoint{fa.centre_v, fa.centre_h},
                      VHPoint{b.centre_v, b.centre_h}, VHPoint{fb.centre_v, fb.centre_h});
  });
}

INT16 loops_of(const shape_desc& a, const shape_desc& b, double near) {
  return loop_walk(count_of(a.loop_feats), count_of(b.loop_feats), [&](INT32 i, INT32 j) {
    const loop_feat& fa = feat_at<loop_feat>(a.loop_feats, i);
    const loop_feat& fb = feat_at<loop_feat>(b.loop_feats, j);
    const INT32 area_diff = std::abs(INT32{sub16(fa.area_pct, fb.area_pct)});
    INT16 p = position_points(loop_pair_points(area_diff, fa.end_dir, fb.end_dir), fa, fb, a, b, near);
    // Comes after the position rule, so a pair lying too far apart ends at -1 rather than 0.
    if (area_diff > 50) p = static_cast<INT16>(p - 1);
    return p;
  });
}

INT16 segments_of(const shape_desc& a, const shape_desc& b, double near) {
  return segment_walk(count_of(a.seg_feats), count_of(b.seg_feats), [&](INT32 i, INT32 j) {
    const seg_feat& fa = feat_at<seg_feat>(a.seg_feats, i);
    const seg_feat& fb = feat_at<seg_feat>(b.seg_feats, j);
    const INT32 dl = std::abs(INT32{sub16(fa.chord_pct, fb.chord_pct)});
    INT16 p = segment_pair_points(dl, fa.bulge, fb.bulge, fa.end_dir, fb.end_dir, fa.chord_dir, fb.chord_dir);
    p = position_points(p, fa, fb, a, b, near);
    if (dl > 30) p = static_cast<INT16>(p - 1);
    return p;
  });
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
      // q[1] equals the non-zero *p here, so stepping over it cannot pass the terminator. Example:
      // ABC against AXBC skips the X and counts 3.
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

  const double wb = side(b.min_h, b.max_h), hb = side(b.min_v, b.max_v);
  // Covers strings and regions only: boxes far apart turn that sum into -1, while the bonuses and
  // walks below still add to it.
  s = with_proportions(s, side(a.min_h, a.max_h), side(a.min_v, a.max_v), wb, hb);
  if (count_of(a.loop_feats) == count_of(b.loop_feats)) s += SAME_LOOP_COUNT_BONUS;
  if (count_of(a.seg_feats) == count_of(b.seg_feats)) s += SAME_SEGMENT_COUNT_BONUS;
  const double near = near_distance(wb, hb);
  s += loops_of(a, b, near);
  s += segments_of(a, b, near);
  return wrap16(s);
}
