#include "extraction.h"

#include <algorithm>

#include "counted_array.h"
#include "crossing_search.h"
#include "geometry.h"
#include "h_mem.h"
#include "strokes.h"

lpList work_loops = nullptr;
lpList work_segments = nullptr;

namespace {

// A stroke closes on a point when, seen from the centre between them, both lie in nearly the
// same direction at distances within a factor of this much.
constexpr double CLOSURE_ANGLE = PI_10;
constexpr double CLOSURE_DISTANCE_RATIO = 2.0;
// A turn of more than this ends a segment.
constexpr double CORNER_ANGLE = PI_2;
// Segments shorter than this percentage of the larger gesture side are noise.
constexpr double SHORT_SEGMENT_PCT = 25.0;
// Loops whose box is under this percentage of the gesture's box are noise.
constexpr INT32 SMALL_LOOP_PCT = 5;

GenericT ref_item(lpList list) {
  GenericT item{};
  item.ptr = list;
  return item;
}

void set_ref(lpList list, INT32 k, lpList value) { list->items[k].ptr = value; }

bool closes(VHPoint ctr, VHPoint q, VHPoint p) {
  return turn_angle(ctr, q, ctr, p) < CLOSURE_ANGLE &&
         point_distance(ctr, q) < CLOSURE_DISTANCE_RATIO * point_distance(ctr, p) &&
         point_distance(ctr, p) < CLOSURE_DISTANCE_RATIO * point_distance(ctr, q);
}

// Removes copy |s| of the working list when it holds 2 points or fewer; true when it did.
bool drop_if_stub(lpList* working, INT32 s) {
  lpList copy = list_at(*working, s);
  if (copy->num_items > 2) return false;
  mem_Free(copy);
  remove_item(working, s);
  return true;
}

// Box centres of a stroke copy's runs of points, each a step longer than the one before, so that
// the closure searches cost one pass over the points rather than one per candidate point.
CountedArray<VHPoint> centres;

VHPoint centre_of(const PointBox& box) {
  return VHPoint{half_sum16(box.min_v, box.max_v), half_sum16(box.min_h, box.max_h)};
}

// centres[j] = box_centre (copy, j, n - 1) for j = 0 .. n - 2.
void tail_centres(const List* copy) {
  const INT32 n = copy->num_items;
  centres.size = 0;
  centres.reserve(n);
  centres.size = n - 1;
  PointBox box{copy->items[n - 2].pt.v, copy->items[n - 2].pt.h, 0, 0};
  for (INT32 j = n - 2; j >= 0; --j) {
    widen_box(&box, copy, j, j + 1);
    centres[j] = centre_of(box);
  }
}

// centres[e] = box_centre (copy, 0, e) for e = 1 .. n - 1.
void head_centres(const List* copy) {
  const INT32 n = copy->num_items;
  centres.size = 0;
  centres.reserve(n);
  centres.size = n;
  PointBox box{copy->items[0].pt.v, copy->items[0].pt.h, 0, 0};
  for (INT32 e = 1; e < n; ++e) {
    widen_box(&box, copy, e - 1, e);
    centres[e] = centre_of(box);
  }
}

// Pass 1 on copy |s|: a loop at the end of the stroke. True when the copy was removed.
bool cut_end_loop(lpList* working, INT32 s) {
  lpList copy = list_at(*working, s);
  const INT32 n = copy->num_items;
  if (n < 2) return false;
  const VHPoint q = copy->items[n - 1].pt;
  tail_centres(copy);
  for (INT32 j = 0; j < n - 1; ++j) {
    if (!closes(centres[j], q, copy->items[j].pt)) continue;
    append_item(&work_loops, ref_item(copy_points(copy, j, n - 1)));
    remove_items(&copy, j, n - j);
    set_ref(*working, s, copy);
    return drop_if_stub(working, s);
  }
  return false;
}

// Pass 2 on copy |s|: a loop at the start of the stroke. True when the copy was removed.
bool cut_start_loop(lpList* working, INT32 s) {
  lpList copy = list_at(*working, s);
  const INT32 n = copy->num_items;
  if (n < 2) return false;
  const VHPoint q = copy->items[0].pt;
  head_centres(copy);
  for (INT32 e = n - 1; e >= 1; --e) {
    if (!closes(centres[e], q, copy->items[e].pt)) continue;
    append_item(&work_loops, ref_item(copy_points(copy, 0, e)));
    remove_items(&copy, 0, e + 1);
    set_ref(*working, s, copy);
    if (drop_if_stub(working, s)) return true;
    // The rest but its last point moves to the end of the list, to be searched again there.
    const INT32 left = copy->num_items;
    append_item(working, ref_item(copy_points(copy, 0, left - 1)));
    remove_items(&copy, 0, left - 1);
    set_ref(*working, s, copy);
    return false;
  }
  return false;
}

}  // namespace

VHPoint box_centre(const List* points, INT32 from, INT32 to) { return centre_of(point_box(points, from, to)); }

lpList cut_crossing_loops(const List* gesture) {
  lpList working = nullptr;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const List* stroke = list_at(gesture, s);
    lpList p = copy_points(stroke, 0, stroke->num_items);
    if (p == nullptr) continue;
    bool found = false;
    if (p->num_items > 3) crossing_search_begin(p);
    INT32 k = 2;
    while (k < p->num_items - 1) {
      VHPoint x;
      // The first earlier segment, not sharing a point by index with segment k, that it crosses.
      const INT32 j = crossing_search_first(p, k, &x);
      if (j < 0) {
        ++k;
        continue;
      }
      // The loop runs from the crossing through points j + 1 .. k back to the crossing.
      const INT32 inner = k - j;
      lpList loop = alloc_list(inner + 2);
      loop->items[0].pt = x;
      for (INT32 r = 0; r < inner; ++r) loop->items[r + 1] = p->items[j + 1 + r];
      loop->items[inner + 1].pt = x;
      append_item(&work_loops, ref_item(loop));
      p->items[j + 1].pt = x;
      remove_items(&p, j + 2, k - j - 1);
      found = true;
      // The scan starts again from the beginning, but segments before j kept their points and
      // were all found crossing nothing earlier: it can resume at segment j, the first one changed.
      k = std::max<INT32>(2, j);
      crossing_search_forget(std::min(j, k - 1));
    }
    if (found) smooth_stroke(&p);
    append_item(&working, ref_item(p));
  }
  return working;
}

void cut_closed_loops(lpList* working) {
  // Both passes re-read the list at every step: it shrinks, and pass 2 appends to it.
  for (INT32 s = 0; *working != nullptr && s < (*working)->num_items;) {
    if (!cut_end_loop(working, s)) ++s;
  }
  for (INT32 s = 0; *working != nullptr && s < (*working)->num_items;) {
    if (!cut_start_loop(working, s)) ++s;
  }
}

void split_at_corners(const List* working) {
  work_segments = nullptr;
  if (working == nullptr) return;
  for (INT32 s = 0; s < working->num_items; ++s) {
    const List* copy = list_at(working, s);
    const INT32 n = copy->num_items;
    // Segments are runs of consecutive points; neighbours share the corner point.
    INT32 start = 0;
    INT32 i = 0;
    while (i < n - 3) {
      const VHPoint p3 = copy->items[i + 4 < n ? i + 4 : i + 3].pt;
      if (turn_angle(copy->items[i].pt, copy->items[i + 1].pt, copy->items[i + 2].pt, p3) > CORNER_ANGLE) {
        append_item(&work_segments, ref_item(copy_points(copy, start, i + 3)));
        start = i + 2;
        i += 3;
      } else {
        ++i;
      }
    }
    if (start < n) append_item(&work_segments, ref_item(copy_points(copy, start, n)));
  }
}

void drop_short_segments(lpList* segments, INT16 size) {
  const double shortest = size * SHORT_SEGMENT_PCT / 100.0;
  for (INT32 k = 0; *segments != nullptr && k < (*segments)->num_items;) {
    lpList segment = list_at(*segments, k);
    if (shortest > path_length(segment)) {
      mem_Free(segment);
      remove_item(segments, k);
    } else {
      ++k;
    }
  }
}

void drop_small_loops(lpList* loops, INT32 area) {
  const INT32 smallest = static_cast<INT32>(static_cast<UINT32>(area) * static_cast<UINT32>(SMALL_LOOP_PCT)) / 100;
  for (INT32 k = 0; *loops != nullptr && k < (*loops)->num_items;) {
    lpList loop = list_at(*loops, k);
    const PointBox box = point_box(loop, 0, loop->num_items);
    const INT32 loop_area = INT32{sub16(box.max_h, box.min_h)} * INT32{sub16(box.max_v, box.min_v)};
    if (smallest > loop_area) {
      mem_Free(loop);
      remove_item(loops, k);
    } else {
      ++k;
    }
  }
}
