/*
 * Measures directions, turns, boxes, distances and crossings of 16-bit points, and shrinks, copies
 * and releases the lists that hold them. Directions come from direction_angle through move_of;
 * turn_between and mean_direction share one wrap test, so they agree on which pairs lie across
 * angle 0. No state is kept between calls, and the functions that may move or free a list take the
 * address of the caller's pointer in order to update it.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "h_mem.h"

double direction_angle(INT16 dx, INT16 dy) {
  if (dx == 0 && dy == 0) return 0.0;
  double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
  // atan2 gives negative angles for dy < 0; one full turn brings them above PI, so straight down
  // becomes about 4.71 instead of -1.57.
  if (dy < 0) a += TWO_PI;
  return a;
}

Move move_of(VHPoint from, VHPoint to) {
  const INT16 dx = sub16(to.h, from.h);
  // v grows downward, so the difference is reversed to make upward moves positive.
  const INT16 dy = sub16(from.v, to.v);
  return Move{direction_angle(dx, dy), dx >= 0, dy < 0};
}

namespace {

// Whether a pair of moves is measured across angle 0.
bool wraps(const Move& m1, const Move& m2) { return m1.toward_h && m2.toward_h && m1.below != m2.below; }

}  // namespace

double turn_between(const Move& m1, const Move& m2) {
  // Directions 0.1 and 6.2 on either side of 0 give 0.1 + 6.28 - 6.2, about 0.18, where the plain
  // difference would be 6.1.
  if (wraps(m1, m2)) return !m1.below ? m1.dir + TWO_PI - m2.dir : m2.dir + TWO_PI - m1.dir;
  // This can exceed PI: directions 1.0 and 4.5 give 3.5, since the second move points toward
  // smaller h.
  return std::fabs(m2.dir - m1.dir);
}

double turn_angle(VHPoint p1, VHPoint p2, VHPoint p3, VHPoint p4) {
  return turn_between(move_of(p1, p2), move_of(p3, p4));
}

double mean_direction(VHPoint p1, VHPoint p2, VHPoint p3, VHPoint p4) {
  const Move m1 = move_of(p1, p2);
  const Move m2 = move_of(p3, p4);
  // For 0.1 and 6.2 this gives about 0.01; the plain mean, 3.15, would point the opposite way.
  if (wraps(m1, m2)) return (m1.dir + m2.dir - TWO_PI) / 2.0;
  return (m1.dir + m2.dir) / 2.0;
}

void widen_box(PointBox* box, const List* points, INT32 from, INT32 to) {
  for (INT32 k = from; k < to; ++k) {
    const VHPoint p = points->items[k].pt;
    box->min_v = std::min(box->min_v, p.v);
    box->min_h = std::min(box->min_h, p.h);
    box->max_v = std::max(box->max_v, p.v);
    box->max_h = std::max(box->max_h, p.h);
  }
}

PointBox point_box(const List* points, INT32 from, INT32 to) {
  // tail_centres and head_centres seed their boxes the same way, with maxima at 0, and match
  // box_centre only while the seeds agree.
  PointBox box{points->items[from].pt.v, points->items[from].pt.h, 0, 0};
  widen_box(&box, points, from, to);
  return box;
}

double line_distance(VHPoint m, VHPoint f, VHPoint l) {
  const INT16 dh_int = sub16(l.h, f.h);
  if (dh_int == 0) return std::abs(INT32{sub16(f.h, m.h)});
  const INT16 dv_int = sub16(l.v, f.v);
  if (dv_int == 0) return std::abs(INT32{sub16(f.v, m.v)});
  const double dh = dh_int;
  const double dv = dv_int;
  // Intersects the line with its perpendicular through |m|; both slopes divide, hence the early
  // returns. For f = (0, 0), l = (10, 10) and m at h = 10, v = 0, b is 0 and c is 10, so the foot
  // is (5, 5) and the distance about 7.07.
  const double b = f.v - f.h * (dv / dh);
  const double c = m.h * (dh / dv) + m.v;
  const double foot_h = (c - b) / (dv / dh + dh / dv);
  const double foot_v = (dv / dh) * foot_h + b;
  return std::sqrt((foot_h - m.h) * (foot_h - m.h) + (foot_v - m.v) * (foot_v - m.v));
}

bool segment_crossing(VHPoint p1, VHPoint p2, VHPoint p3, VHPoint p4, VHPoint* out) {
  const INT16 dh1 = sub16(p2.h, p1.h);
  const INT16 dh2 = sub16(p4.h, p3.h);
  if (dh1 == 0 && dh2 == 0) return false;
  const INT16 dv1 = sub16(p2.v, p1.v);
  const INT16 dv2 = sub16(p4.v, p3.v);
  if (dv1 == 0 && dv2 == 0) return false;
  // Lines with h as the free variable; a vertical one has no slope and fixes h instead.
  const double slope1 = dh1 != 0 ? static_cast<double>(dv1) / dh1 : 0.0;
  const double slope2 = dh2 != 0 ? static_cast<double>(dv2) / dh2 : 0.0;
  // Segments on the same line are rejected here too, even when they overlap.
  if (dh1 != 0 && dh2 != 0 && slope1 == slope2) return false;
  const double b1 = dh1 != 0 ? p1.v - slope1 * p1.h : 0.0;
  const double b2 = dh2 != 0 ? p3.v - slope2 * p3.h : 0.0;
  double xh;
  if (dh1 == 0) {
    xh = p1.h;
  } else if (dh2 == 0) {
    xh = p3.h;
  } else {
    xh = (b2 - b1) / (slope1 - slope2);
  }
  const double xv = dh1 == 0 ? slope2 * xh + b2 : slope1 * xh + b1;
  auto lo = [](INT16 a, INT16 b, INT16 c, INT16 d) { return std::max(std::min(a, b), std::min(c, d)); };
  auto hi = [](INT16 a, INT16 b, INT16 c, INT16 d) { return std::min(std::max(a, b), std::max(c, d)); };
  // These bound the overlap of the two segments' boxes. When the boxes are apart, a low bound
  // exceeds its high bound and the test below fails.
  const INT16 hlo = lo(p1.h, p2.h, p3.h, p4.h);
  const INT16 hhi = hi(p1.h, p2.h, p3.h, p4.h);
  const INT16 vlo = lo(p1.v, p2.v, p3.v, p4.v);
  const INT16 vhi = hi(p1.v, p2.v, p3.v, p4.v);
  if (!(hlo <= xh && xh <= hhi && vlo <= xv && xv <= vhi)) return false;
  // Inside the bounds both coordinates fit 16 bits, so the truncation is safe.
  *out = VHPoint{static_cast<INT16>(xv), static_cast<INT16>(xh)};
  return true;
}

void remove_items(lpList* list_ref, INT32 index, INT32 count) {
  lpList list = *list_ref;
  // Comparing |count| with the items left after |index| avoids an overflow in index + count.
  if (list == nullptr || index < 0 || count <= 0 || count > list->num_items - index) return;
  const INT32 left = list->num_items - count;
  // Source and target may overlap, hence memmove. Removing 2 of 5 items at index 1 leaves 3 and
  // moves 2 of them down.
  std::memmove(&list->items[index], &list->items[index + count],
               static_cast<std::size_t>(left - index) * sizeof(GenericT));
  list->num_items = left;
  const std::size_t size = list_bytes(static_cast<std::size_t>(left));
  list = static_cast<lpList>(mem_ReallocOrFail(list, size));
  *list_ref = list;
}

lpList copy_points(const List* points, INT32 from, INT32 to) {
  if (to <= from) return nullptr;
  lpList copy = alloc_list(to - from);
  // Items are copied as they are, so copying a list of references would share the blocks they
  // refer to.
  std::memcpy(copy->items, &points->items[from], static_cast<std::size_t>(to - from) * sizeof(GenericT));
  return copy;
}

void release_owned_items(lpList* lists) {
  if (*lists == nullptr) return;
  for (INT32 k = 0; k < (*lists)->num_items; ++k) mem_Free(list_at(*lists, k));
  mem_Free(*lists);
  *lists = nullptr;
}

double path_length(const List* points) {
  double total = 0.0;
  // Fewer than two points give 0, which segment_bulge relies on.
  for (INT32 k = 0; k + 1 < points->num_items; ++k) {
    total += point_distance(points->items[k].pt, points->items[k + 1].pt);
  }
  return total;
}
