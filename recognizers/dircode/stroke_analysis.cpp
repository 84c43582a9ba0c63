#include "stroke_analysis.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arith16.h"
#include "h_mem.h"
#include "stroke_codes.h"

namespace {

// Slightly below 180/pi, the double nearest to 180 / 3.141592654: every exact multiple of 45
// degrees lands just below the integer and truncates to the one under it (44, 89, ...).
constexpr double DEG_PER_RAD = 57.29577950560105;
// Displacements are halved until both components fit the table's -10..10.
constexpr int TABLE_REACH = 10;
// Aspect ratios beyond these make a stroke a straight bar: its first and last point.
constexpr double BAR_RATIO_LOW = 0.2;
constexpr double BAR_RATIO_HIGH = 5.0;

INT16 angle_table[2 * TABLE_REACH + 1][2 * TABLE_REACH + 1];

INT16& angle_at(int dv, int dh) { return angle_table[dv + TABLE_REACH][dh + TABLE_REACH]; }

// Records of the gesture under work; the pool only grows, so that analysing a gesture allocates
// nothing once strokes of its size have been seen. Kept until exit (only the tests free it).
StrokeAnalysis** pool = nullptr;
INT32 pool_size = 0;
INT32 num_analysed = 0;

// A stroke without points reads as one point at (0, 0).
const GenericT NO_POINT = {};

template <typename T>
void resize_block(T*& block, INT32 count) {
  const std::size_t size = static_cast<std::size_t>(count) * sizeof(T);
  void* grown = mem_ReallocOrFail(block, size);
  block = static_cast<T*>(grown);
}

INT32 grown_capacity(INT32 have, INT32 need) {
  INT32 cap = have < 8 ? 8 : have;
  while (cap < need) cap = cap <= INT32{0x3FFFFFFF} ? cap * 2 : need;
  return cap;
}

void reserve_pool(INT32 count) {
  if (count <= pool_size) return;
  const INT32 size = grown_capacity(pool_size, count);
  resize_block(pool, size);
  for (INT32 i = pool_size; i < size; ++i) {
    void* rec = mem_CallocOrFail(1, sizeof(StrokeAnalysis));
    pool[i] = static_cast<StrokeAnalysis*>(rec);
  }
  pool_size = size;
}

void reserve_points(StrokeAnalysis& rec, INT32 count) {
  if (count <= rec.point_capacity) return;
  const INT32 cap = grown_capacity(rec.point_capacity, count);
  resize_block(rec.reduced, cap);
  resize_block(rec.dir, cap);
  resize_block(rec.turn, cap);
  rec.point_capacity = cap;
}

// Points, point count and own box of one stroke; the box starts at the first point.
void take_stroke(StrokeAnalysis& rec, const List* stroke) {
  rec.num_raw = stroke->num_items;
  rec.raw = rec.num_raw > 0 ? stroke->items : &NO_POINT;
  const VHPoint& first = rec.raw[0].pt;
  INT32 max_h = first.h, min_h = first.h, max_v = first.v, min_v = first.v;
  for (INT32 k = 1; k < rec.num_raw; ++k) {
    const VHPoint& p = rec.raw[k].pt;
    if (p.h > max_h) max_h = p.h;
    if (p.h < min_h) min_h = p.h;
    if (p.v > max_v) max_v = p.v;
    if (p.v < min_v) min_v = p.v;
  }
  rec.max_h = max_h;
  rec.min_h = min_h;
  rec.max_v = max_v;
  rec.min_v = min_v;
  rec.height = max_v - min_v + 1;
  rec.width = max_h - min_h + 1;
  rec.is_dot = 0;
  rec.num_cands = 0;
  std::memset(rec.code, 0, sizeof rec.code);
}

void set_box(StrokeAnalysis& rec, INT32 max_h, INT32 min_h, INT32 max_v, INT32 min_v) {
  rec.box_max_h = max_h;
  rec.box_min_h = min_h;
  rec.box_max_v = max_v;
  rec.box_min_v = min_v;
  rec.box_width = max_h - min_h + 1;
  rec.box_height = max_v - min_v + 1;
}

void reduce_stroke(StrokeAnalysis& rec) {
  reserve_points(rec, rec.num_raw > 2 ? rec.num_raw : 2);
  const double ratio = static_cast<double>(rec.height) / static_cast<double>(rec.width);
  if (ratio < BAR_RATIO_LOW || ratio > BAR_RATIO_HIGH) {
    rec.reduced[0] = rec.raw[0].pt;
    rec.reduced[1] = rec.raw[rec.num_raw - 1].pt;
    rec.num_reduced = 2;
    return;
  }
  // Extents are at most 65536, so an eighth and a quarter fit 16 bits.
  rec.num_reduced = filter_points(rec.reduced, rec.raw, rec.num_raw, static_cast<INT16>(rec.width / 8),
                                  static_cast<INT16>(rec.height / 8), static_cast<INT16>(rec.width / 4),
                                  static_cast<INT16>(rec.height / 4));
}

}  // namespace

void build_angle_table() {
  for (int i = 0; i <= TABLE_REACH; ++i) {
    for (int j = 0; j <= TABLE_REACH; ++j) {
      const INT16 a = (i == 0 && j == 0) ? INT16{0} : static_cast<INT16>(std::atan2(i, j) * DEG_PER_RAD);
      // On the axes the later writes land on the cells of the earlier ones and replace them.
      angle_at(i, j) = a;
      angle_at(-i, j) = static_cast<INT16>(-a);
      angle_at(i, -j) = static_cast<INT16>(180 - a);
      angle_at(-i, -j) = static_cast<INT16>(a - 180);
    }
  }
}

INT16 direction_of(INT16 dv, INT16 dh) {
  while (dh > TABLE_REACH || dh < -TABLE_REACH || dv > TABLE_REACH || dv < -TABLE_REACH) {
    dh = static_cast<INT16>(dh >> 1);
    dv = static_cast<INT16>(dv >> 1);
  }
  return angle_at(dv, dh);
}

INT16 turn_between(INT16 a, INT16 b) {
  const INT32 d = INT32{b} - a;
  if (d == 180 || d == -180) return 180;
  if (d > 180 || d < -180) {
    if (b > 0) return static_cast<INT16>(d - 360);
    if (a > 0) return static_cast<INT16>(d + 360);
  }
  return static_cast<INT16>(d);
}

INT32 filter_points(VHPoint* dst, const GenericT* src, INT32 count, INT16 min_dh, INT16 min_dv, INT16 first_dh,
                    INT16 first_dv) {
  if (count <= 0) {
    dst[0] = NO_POINT.pt;
    return 1;
  }
  dst[0] = src[0].pt;
  INT32 k = 0;
  for (INT32 j = 1; j <= count - 2; ++j) {
    const VHPoint& p = src[j].pt;
    const INT16 dh = abs16(sub16(p.h, dst[k].h));
    const INT16 dv = abs16(sub16(p.v, dst[k].v));
    if (add16(dh, dv) < PRE_ABS) continue;
    if (dh < min_dh && dv < min_dv) continue;
    // The first point after the start must clear a quarter of the stroke's width or height.
    if (k == 0 && dh < first_dh && dv < first_dv) continue;
    dst[++k] = p;
  }
  // The last point always ends the polyline; close to the last kept point it takes its place.
  const VHPoint& last = src[count - 1].pt;
  if (city_block(last, dst[k]) > PRE_ABS) ++k;
  dst[k] = last;
  return k + 1;
}

void stroke_angles(StrokeAnalysis& rec) {
  const INT32 n = rec.num_reduced;
  const VHPoint* r = rec.reduced;
  for (INT32 i = 0; i + 1 < n; ++i) {
    rec.dir[i] = direction_of(sub16(r[i + 1].v, r[i].v), sub16(r[i + 1].h, r[i].h));
  }
  // Without a segment the direction coders still read dir[0]: a fixed value, the same for
  // training and guessing.
  if (n < 2) rec.dir[0] = 1;
  for (INT32 i = 0; i + 2 < n; ++i) rec.turn[i] = turn_between(rec.dir[i], rec.dir[i + 1]);
  if (n < 3) rec.turn[0] = 0;
}

void analyse_gesture(const List* gesture) {
  const INT32 num_strokes = gesture->num_items;
  reserve_pool(num_strokes);
  num_analysed = num_strokes;
  for (INT32 i = 0; i < num_strokes; ++i) take_stroke(*pool[i], list_at(gesture, i));
  // The grid box is a running union of the strokes' own boxes; the first edition then gives
  // every stroke the box of the whole gesture.
  for (INT32 i = 0; i < num_strokes; ++i) {
    StrokeAnalysis& rec = *pool[i];
    if (i == 0) {
      set_box(rec, rec.max_h, rec.min_h, rec.max_v, rec.min_v);
    } else {
      const StrokeAnalysis& prev = *pool[i - 1];
      set_box(rec, rec.max_h > prev.box_max_h ? rec.max_h : prev.box_max_h,
              rec.min_h < prev.box_min_h ? rec.min_h : prev.box_min_h,
              rec.max_v > prev.box_max_v ? rec.max_v : prev.box_max_v,
              rec.min_v < prev.box_min_v ? rec.min_v : prev.box_min_v);
    }
  }
  if constexpr (!EDITION.growing_box) {
    for (INT32 i = 0; i + 1 < num_strokes; ++i) {
      const StrokeAnalysis& last = *pool[num_strokes - 1];
      set_box(*pool[i], last.box_max_h, last.box_min_h, last.box_max_v, last.box_min_v);
    }
  }
  for (INT32 i = 0; i < num_strokes; ++i) {
    reduce_stroke(*pool[i]);
    code_stroke(*pool[i]);
  }
}

INT32 analysed_strokes() { return num_analysed; }

StrokeAnalysis& analysed_stroke(INT32 i) { return *pool[i]; }

void free_analysis() {
  for (INT32 i = 0; i < pool_size; ++i) {
    StrokeAnalysis* rec = pool[i];
    mem_Free(rec->reduced);
    mem_Free(rec->dir);
    mem_Free(rec->turn);
    mem_Free(rec->cand_entry);
    mem_Free(rec->cand_score);
    mem_Free(rec);
  }
  mem_Free(pool);
  pool = nullptr;
  pool_size = 0;
  num_analysed = 0;
}

void reserve_candidates(StrokeAnalysis& rec, INT32 count) {
  if (count <= rec.cand_capacity) return;
  const INT32 cap = grown_capacity(rec.cand_capacity, count);
  resize_block(rec.cand_entry, cap);
  resize_block(rec.cand_score, cap);
  rec.cand_capacity = cap;
}
