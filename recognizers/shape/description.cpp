/*
 * Condenses one sample's strokes, loops and segments into a shape_desc that can be compared with
 * another. The header step computes the feature box and clears both feature lists; the loop and
 * segment steps then read that box to express positions and sizes relative to it, so the header
 * has to come first. Each feature is a block of its own, referenced from a list that the
 * description owns until release_feats.
 */
#include "description.h"

#include <algorithm>
#include <cstring>

#include "geometry.h"
#include "h_mem.h"

namespace {

// A list can stay allocated after its last item is removed, so null and zero items both mean
// nothing to describe.
bool holds_items(const List* list) { return list != nullptr && list->num_items > 0; }

INT16 larger16(INT16 a, INT16 b) { return std::max(a, b); }

// Region of |p|: 1 to 3 right of the centre, 4 to 6 left of it (or on it), from top to bottom by
// the thirds of the sum of the box's vertical bounds.
BYTE region_of(VHPoint p, const shape_desc& d) {
  // The limits are thirds of min_v + max_v, not of the box's height: bounds 30 and 90 give 40 and
  // 80, so a point at v = 50 right of the centre is in region 2.
  const INT16 sum = add16(d.min_v, d.max_v);
  const INT16 t1 = static_cast<INT16>(sum / 3);
  const INT16 t2 = static_cast<INT16>(INT32{wrap16(2 * INT32{sum})} / 3);
  const BYTE base = d.centre_h < p.h ? 1 : 4;
  if (p.v < t1) return base;
  if (p.v < t2) return static_cast<BYTE>(base + 1);
  return static_cast<BYTE>(base + 2);
}

void fill_shape_header(const List* gesture, const List* loops, const List* segments, shape_desc* d) {
  // The old pointers are overwritten, not released, so a description that is filled again must
  // pass through release_feats first.
  d->loop_feats = nullptr;
  d->seg_feats = nullptr;
  const List* first = holds_items(loops) ? list_at(loops, 0) : holds_items(segments) ? list_at(segments, 0) : nullptr;
  PointBox box{0, 0, 0, 0};
  if (first != nullptr && first->num_items > 0) {
    box = PointBox{first->items[0].pt.v, first->items[0].pt.h, 0, 0};
    for (const List* lists : {loops, segments}) {
      if (lists == nullptr) continue;
      for (INT32 k = 0; k < lists->num_items; ++k) {
        const List* points = list_at(lists, k);
        widen_box(&box, points, 0, points->num_items);
      }
    }
  }
  d->min_v = box.min_v;
  d->min_h = box.min_h;
  d->max_v = box.max_v;
  d->max_h = box.max_h;
  d->centre_h = half_sum16(d->min_h, d->max_h);
  d->centre_v = half_sum16(d->min_v, d->max_v);
  d->num_strokes = wrap16(gesture->num_items);
  std::memcpy(d->compass, compass, sizeof d->compass);
  std::memcpy(d->quadrant, quadrant, sizeof d->quadrant);
  std::memcpy(d->octant, octant, sizeof d->octant);
  d->start_region = 0;
  d->end_region = 0;
  if (gesture->num_items > 0) {
    const List* first_stroke = list_at(gesture, 0);
    const List* last_stroke = list_at(gesture, gesture->num_items - 1);
    if (first_stroke->num_items > 0) d->start_region = region_of(first_stroke->items[0].pt, *d);
    if (last_stroke->num_items > 0) d->end_region = region_of(last_stroke->items[last_stroke->num_items - 1].pt, *d);
  }
}

template <typename Feat>
Feat* new_feat(lpList* feats) {
  // The list holds just a reference, so the returned pointer stays good while the list grows. No
  // field is set here; the caller fills them all.
  Feat* feat = static_cast<Feat*>(mem_AllocOrFail(sizeof(Feat)));
  GenericT item{};
  item.ptr = feat;
  append_item(feats, item);
  return feat;
}

// Box centre of |points| and that centre relative to the feature box centre (cv, ch).
template <typename Feat>
void place(const List* points, VHPoint feature_centre, Feat* f, PointBox* box) {
  *box = point_box(points, 0, points->num_items);
  f->centre_v = half_sum16(box->min_v, box->max_v);
  f->centre_h = half_sum16(box->min_h, box->max_h);
  f->rel_v = sub16(f->centre_v, feature_centre.v);
  f->rel_h = sub16(f->centre_h, feature_centre.h);
}

void describe_loops(const List* loops, shape_desc* d) {
  if (!holds_items(loops)) return;
  const VHPoint feature_centre{half_sum16(d->min_v, d->max_v), half_sum16(d->min_h, d->max_h)};
  const INT32 feature_area = INT32{sub16(d->max_h, d->min_h)} * INT32{sub16(d->max_v, d->min_v)};
  for (INT32 k = 0; k < loops->num_items; ++k) {
    const List* loop = list_at(loops, k);
    loop_feat* f = new_feat<loop_feat>(&d->loop_feats);
    PointBox box;
    place(loop, feature_centre, f, &box);
    const INT32 loop_area = INT32{sub16(box.max_h, box.min_h)} * INT32{sub16(box.max_v, box.min_v)};
    // A feature box without area has no percentages to give.
    INT32 pct = 0;
    if (feature_area != 0) {
      // A loop of 50 by 40 in a box of 200 by 100 gives 200000 / 20000 = 10. Areas above 21474836
      // would overflow a signed product, so it is formed unsigned, where wrapping is defined.
      const INT32 scaled = static_cast<INT32>(static_cast<UINT32>(loop_area) * 100u);
      // Dividing the smallest INT32 by -1 overflows, so that divisor is handled by an unsigned
      // negation.
      pct = feature_area == -1 ? static_cast<INT32>(0u - static_cast<UINT32>(scaled)) : scaled / feature_area;
    }
    f->area_pct = wrap16(pct);
    const VHPoint ctr{f->centre_v, f->centre_h};
    f->end_dir = mean_direction(ctr, loop->items[0].pt, ctr, loop->items[loop->num_items - 1].pt);
  }
}

void describe_segments(const List* segments, shape_desc* d) {
  if (!holds_items(segments)) return;
  const VHPoint feature_centre{half_sum16(d->min_v, d->max_v), half_sum16(d->min_h, d->max_h)};
  const INT16 larger_side = larger16(sub16(d->max_h, d->min_h), sub16(d->max_v, d->min_v));
  for (INT32 k = 0; k < segments->num_items; ++k) {
    const List* segment = list_at(segments, k);
    seg_feat* f = new_feat<seg_feat>(&d->seg_feats);
    PointBox box;
    place(segment, feature_centre, f, &box);
    const VHPoint first = segment->items[0].pt;
    const VHPoint last = segment->items[segment->num_items - 1].pt;
    const VHPoint ctr{f->centre_v, f->centre_h};
    // Both directions are kept because segment_pair_points compares end_dir when the test sample's
    // bulge is above 15 and chord_dir otherwise.
    f->end_dir = mean_direction(ctr, first, ctr, last);
    f->chord_pct = larger_side == 0 ? INT16{0} : wrap16(trunc32(point_distance(first, last) * 100.0 / larger_side));
    f->chord_dir = direction_angle(sub16(last.h, first.h), sub16(first.v, last.v));
    f->bulge = segment_bulge(segment);
  }
}

}  // namespace

double segment_bulge(const List* segment) {
  const double total = path_length(segment);
  // A nonzero length also proves that there are at least two points, which the indexing below
  // needs.
  if (total == 0.0) return 0.0;
  const INT32 n = segment->num_items;
  double rest = total / 2.0;
  INT32 k = 0;
  // Finds the pair of points where the walked length first exceeds half the total; the middle of
  // that pair stands for the halfway point. For (h, v) = (0, 0), (30, 40), (60, 0) the first pair
  // leaves exactly 0, so the second is taken: its middle (45, 20) lies 20 from the chord, and 20
  // of 100 gives 20.
  for (; k + 1 < n; ++k) {
    rest -= point_distance(segment->items[k].pt, segment->items[k + 1].pt);
    if (rest < 0) break;
  }
  if (k + 1 >= n) k = n - 2;  // the walk ran past the last pair
  const VHPoint a = segment->items[k].pt;
  const VHPoint b = segment->items[k + 1].pt;
  const VHPoint mid{half_sum16(a.v, b.v), half_sum16(a.h, b.h)};
  return line_distance(mid, segment->items[0].pt, segment->items[n - 1].pt) * 100.0 / total;
}

void describe_shape(const List* gesture, const List* loops, const List* segments, shape_desc* d) {
  fill_shape_header(gesture, loops, segments, d);
  describe_loops(loops, d);
  describe_segments(segments, d);
}

void release_feats(shape_desc* d) {
  release_owned_items(&d->loop_feats);
  release_owned_items(&d->seg_feats);
}
