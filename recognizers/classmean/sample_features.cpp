#include "sample_features.h"

#include <cmath>

#include "arith16.h"
#include "h_mem.h"

namespace {

constexpr INT16 THIN_DISTANCE = 20;      // city-block units between kept points of a stroke
constexpr INT16 BOX_START_MAX = -32767;  // starting value of the largest-value fields of the box
constexpr INT16 BOX_START_MIN = 32767;   // starting value of the smallest-value fields
constexpr INT32 PERCENT = 100;           // features are hundredths
constexpr std::size_t STROKE_VEC_BYTES = NUM_STROKE_FEATURES * sizeof(INT16);
constexpr std::size_t GESTURE_VEC_BYTES = NUM_GESTURE_FEATURES * sizeof(INT16);

// The description under work. A guess leaves it here and the next sample reuses its vectors;
// cur_capacity counts the stroke vectors it holds, which may be more than its num_strokes.
// Kept until exit, as is |work|: the scratch of the last sample stays for the next one.
feature_set* cur_features = nullptr;
INT32 cur_capacity = 0;

// One work record per stroke of the largest gesture seen so far, kept for the next sample.
stroke_info* work = nullptr;
INT32 work_capacity = 0;

// 32-bit arithmetic as the feature widths define it, wrapping where a value overflows (the
// 16-bit operations are those of arith16.h).
INT32 add32(INT32 a, INT32 b) { return static_cast<INT32>(static_cast<UINT32>(a) + static_cast<UINT32>(b)); }
INT32 sub32(INT32 a, INT32 b) { return static_cast<INT32>(static_cast<UINT32>(a) - static_cast<UINT32>(b)); }
INT32 mul32(INT32 a, INT32 b) { return static_cast<INT32>(static_cast<UINT32>(a) * static_cast<UINT32>(b)); }
INT32 abs32(INT32 a) { return a < 0 ? sub32(0, a) : a; }
// Truncating division; a divisor of 0 (only wrapped extents or lengths make one) gives 0.
INT32 div32(INT32 a, INT32 b) {
  if (b == 0) return 0;
  if (b == -1) return sub32(0, a);
  return a / b;
}
// Truncation toward zero into 16 bits; values beyond 32 bits (and NaN) cannot come from data
// inside 16-bit coordinates' reach and are held at 0 rather than converted out of range.
INT16 trunc16(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return 0;
  return wrap16(static_cast<INT32>(x));
}

void reserve_points(stroke_info* info, INT32 count) {
  if (count <= info->capacity) return;
  const std::size_t pts_bytes = static_cast<std::size_t>(count) * sizeof(VHPoint);
  const std::size_t len_bytes = static_cast<std::size_t>(count) * sizeof(INT16);
  VHPoint* pts = static_cast<VHPoint*>(mem_ReallocOrFail(info->pts, pts_bytes));
  info->pts = pts;
  INT16* cum_len = static_cast<INT16*>(mem_ReallocOrFail(info->cum_len, len_bytes));
  info->cum_len = cum_len;
  info->capacity = count;
}

void reserve_work(INT32 num_strokes) {
  if (num_strokes <= work_capacity) return;
  const std::size_t bytes = static_cast<std::size_t>(num_strokes) * sizeof(stroke_info);
  stroke_info* grown = static_cast<stroke_info*>(mem_ReallocOrFail(work, bytes));
  work = grown;
  for (INT32 s = work_capacity; s < num_strokes; ++s) work[s] = new_stroke_info();
  work_capacity = num_strokes;
}

// A description with room for |num_strokes| stroke vectors: the one under work when there is one.
feature_set* prepare_features(INT32 num_strokes) {
  if (cur_features == nullptr) {
    cur_features = static_cast<feature_set*>(mem_AllocOrFail(sizeof(feature_set)));
    cur_features->gesture_vec = static_cast<INT16*>(mem_AllocOrFail(GESTURE_VEC_BYTES));
    cur_features->stroke_vecs = nullptr;
    cur_capacity = 0;
  }
  if (num_strokes > cur_capacity) {
    const std::size_t bytes = static_cast<std::size_t>(num_strokes) * sizeof(INT16*);
    INT16** vecs = static_cast<INT16**>(mem_ReallocOrFail(cur_features->stroke_vecs, bytes));
    cur_features->stroke_vecs = vecs;
    for (INT32 s = cur_capacity; s < num_strokes; ++s) {
      vecs[s] = static_cast<INT16*>(mem_AllocOrFail(STROKE_VEC_BYTES));
      cur_capacity = s + 1;
    }
  }
  cur_features->num_strokes = wrap16(num_strokes);
  return cur_features;
}

void widen(gesture_box* box, const stroke_info& info) {
  if (info.min_h < box->min_h) box->min_h = info.min_h;
  if (info.max_h > box->max_h) box->max_h = info.max_h;
  if (info.min_v < box->min_v) box->min_v = info.min_v;
  if (info.max_v > box->max_v) box->max_v = info.max_v;
  if (info.min_d < box->min_d) box->min_d = info.min_d;
  if (info.max_d > box->max_d) box->max_d = info.max_d;
  if (info.min_s < box->min_s) box->min_s = info.min_s;
  if (info.max_s > box->max_s) box->max_s = info.max_s;
}

// The piece from |r| to |q| of half |k| of the path.
void add_piece(stroke_walk* w, const gesture_box& box, int k, VHPoint r, VHPoint q) {
  const INT16 dh = sub16(q.h, r.h);
  const INT16 dv = sub16(q.v, r.v);
  const INT16 dd = sub16(dh, dv);
  const INT16 ds = add16(dh, dv);
  INT16& mh = w->mot_h[dh > 0][k];
  INT16& mv = w->mot_v[dv > 0][k];
  INT16& md = w->mot_d[dd > 0][k];
  INT16& ms = w->mot_s[ds > 0][k];
  mh = add16(mh, dh);
  mv = add16(mv, dv);
  md = add16(md, dd);
  ms = add16(ms, ds);
  const INT16 v_sum = add16(r.v, q.v);
  const INT16 h_sum = add16(r.h, q.h);
  INT32& hlo = w->sweep_h_lo[dh > 0][k];
  INT32& hhi = w->sweep_h_hi[dh > 0][k];
  INT32& vlo = w->sweep_v_lo[dv > 0][k];
  INT32& vhi = w->sweep_v_hi[dv > 0][k];
  hlo = add32(hlo, mul32(dh, sub16(v_sum, wrap16(2 * box.min_v))));
  hhi = add32(hhi, mul32(dh, sub16(wrap16(2 * box.max_v), v_sum)));
  vlo = add32(vlo, mul32(dv, sub16(h_sum, wrap16(2 * box.min_h))));
  vhi = add32(vhi, mul32(dv, sub16(wrap16(2 * box.max_h), h_sum)));
}

// Cells of the backward direction start at -1 and collect negative amounts: negated after the walk.
void start_cells(INT16 (&c)[2][2]) { c[0][0] = c[0][1] = -1, c[1][0] = c[1][1] = 1; }
void start_cells(INT32 (&c)[2][2]) { c[0][0] = c[0][1] = -1, c[1][0] = c[1][1] = 1; }
void finish_cells(INT16 (&c)[2][2]) { c[0][0] = wrap16(-INT32{c[0][0]}), c[0][1] = wrap16(-INT32{c[0][1]}); }
void finish_cells(INT32 (&c)[2][2]) { c[0][0] = sub32(0, c[0][0]), c[0][1] = sub32(0, c[0][1]); }

// The half of a point at path length |len|; lengths wrapped past 16 bits are held in range.
int half_of(INT16 len, INT16 half_len) {
  const INT32 k = len / half_len;
  return k < 0 ? 0 : k > 1 ? 1 : static_cast<int>(k);
}

// Shares of a 16-bit cell pair: 100 * part / total.
INT32 share16(INT16 part, INT16 total) { return div32(mul32(PERCENT, part), total); }
INT32 share32(INT32 part, INT32 total) { return div32(mul32(PERCENT, part), total); }

// Features 11..18 for one motion accumulator: net displacement over |extent| and forward share.
void motion_pair(const INT16 (&c)[2][2], INT16 extent, INT32* net, INT32* forward) {
  const INT16 back = add16(c[0][0], c[0][1]);
  const INT16 fwd = add16(c[1][0], c[1][1]);
  *net = div32(mul32(PERCENT, abs16(sub16(fwd, back))), extent);
  *forward = share16(fwd, add16(fwd, back));
}

// Features 19..26 for one sweep accumulator: net swept area over the box and forward share.
void sweep_pair(const INT32 (&c)[2][2], INT16 w, INT16 h, INT32* net, INT32* forward) {
  const INT32 back = add32(c[0][0], c[0][1]);
  const INT32 fwd = add32(c[1][0], c[1][1]);
  *net = div32(div32(mul32(PERCENT, abs32(sub32(fwd, back))), w), h);
  *forward = share32(fwd, add32(fwd, back));
}

// Features 35..50 for one sweep accumulator: each cell's share of its direction's total.
void sweep_halves(const INT32 (&c)[2][2], INT32* out) {
  const INT32 back = add32(c[0][0], c[0][1]);
  const INT32 fwd = add32(c[1][0], c[1][1]);
  out[0] = share32(c[0][0], back);
  out[1] = share32(c[0][1], back);
  out[2] = share32(c[1][0], fwd);
  out[3] = share32(c[1][1], fwd);
}

// 100 * (value - low) / extent, the difference in 16 bits.
INT32 position(INT16 value, INT16 low, INT16 extent) { return div32(mul32(PERCENT, sub16(value, low)), extent); }

}  // namespace

const feature_set* compute_features(const List* gesture) {
  const INT32 num_strokes = gesture->num_items;
  feature_set* set = prepare_features(num_strokes);
  reserve_work(num_strokes);

  gesture_box box;
  box.min_h = box.min_v = box.min_d = box.min_s = BOX_START_MIN;
  box.max_h = box.max_v = box.max_d = box.max_s = BOX_START_MAX;
  box.total_len = 0;
  for (INT32 s = 0; s < num_strokes; ++s) {
    stroke_info& info = work[s];
    thin_stroke(list_at(gesture, s), &info);
    // A stroke without points has no extent to widen the box by and no length.
    if (info.num_pts == 0) continue;
    measure_extent(&info);
    widen(&box, info);
    box.total_len = add16(box.total_len, stroke_length(&info));
  }
  // A gesture without any point keeps the starting values, whose extents wrap to small numbers.
  box.ext_v = wrap16(box.max_v - box.min_v + 1);
  box.ext_h = wrap16(box.max_h - box.min_h + 1);
  box.ext_s = wrap16(box.max_s - box.min_s + 1);
  box.ext_d = wrap16(box.max_d - box.min_d + 1);

  gesture_features(box, set->gesture_vec);
  for (INT32 s = 0; s < num_strokes; ++s) stroke_features(work[s], box, set->stroke_vecs[s]);
  return set;
}

feature_set* take_features() {
  feature_set* set = cur_features;
  if (set != nullptr) {
    // Vectors left over from a larger sample would outlive the count that releases them.
    for (INT32 s = set->num_strokes; s < cur_capacity; ++s) mem_Free(set->stroke_vecs[s]);
  }
  cur_features = nullptr;
  cur_capacity = 0;
  return set;
}

void release_features_work() {
  if (feature_set* set = take_features(); set != nullptr) free_feature_set(set);
  if (work == nullptr) return;  // a program's start: no heap operation, so the counts stay
  for (INT32 s = 0; s < work_capacity; ++s) free_stroke_info(&work[s]);
  mem_Free(work);
  work = nullptr;
  work_capacity = 0;
}

void free_feature_set(feature_set* set) {
  for (INT32 s = 0; s < set->num_strokes; ++s) mem_Free(set->stroke_vecs[s]);
  mem_Free(set->stroke_vecs);
  mem_Free(set->gesture_vec);
  mem_Free(set);
}

stroke_info new_stroke_info() {
  stroke_info info{};
  info.pts = nullptr;
  info.cum_len = nullptr;
  return info;
}

void free_stroke_info(stroke_info* info) {
  mem_Free(info->pts);
  mem_Free(info->cum_len);
  *info = new_stroke_info();
}

void thin_stroke(const List* stroke, stroke_info* info) {
  const INT32 count = stroke->num_items;
  info->num_pts = 0;
  if (count == 0) return;
  reserve_points(info, count);
  VHPoint* pts = info->pts;
  const GenericT* in = stroke->items;  // slots are wider than the points they hold
  INT32 kept = 0;
  pts[kept++] = in[0].pt;
  for (INT32 j = 1; j < count - 1; ++j) {
    if (city_block(in[j].pt, pts[kept - 1]) >= THIN_DISTANCE) pts[kept++] = in[j].pt;
  }
  // The pen's last point always stays: it is appended when far enough, else it takes the place
  // of the last kept point (for a one-point stroke, its own).
  const VHPoint last = in[count - 1].pt;
  if (city_block(last, pts[kept - 1]) > THIN_DISTANCE) {
    pts[kept++] = last;
  } else {
    pts[kept - 1] = last;
  }
  info->num_pts = kept;
}

void measure_extent(stroke_info* info) {
  if (info->num_pts == 0) {
    info->min_h = info->max_h = info->min_v = info->max_v = 0;
    info->min_d = info->max_d = info->min_s = info->max_s = 0;
    info->ext_v = info->ext_h = info->ext_s = info->ext_d = 0;
    return;
  }
  const VHPoint p0 = info->pts[0];
  info->min_h = info->max_h = p0.h;
  info->min_v = info->max_v = p0.v;
  info->min_d = info->max_d = sub16(p0.h, p0.v);
  info->min_s = info->max_s = add16(p0.h, p0.v);
  for (INT32 i = 1; i < info->num_pts; ++i) {
    const VHPoint p = info->pts[i];
    const INT16 d = sub16(p.h, p.v);
    const INT16 s = add16(p.h, p.v);
    if (p.h < info->min_h) info->min_h = p.h;
    if (p.h > info->max_h) info->max_h = p.h;
    if (p.v < info->min_v) info->min_v = p.v;
    if (p.v > info->max_v) info->max_v = p.v;
    if (d < info->min_d) info->min_d = d;
    if (d > info->max_d) info->max_d = d;
    if (s < info->min_s) info->min_s = s;
    if (s > info->max_s) info->max_s = s;
  }
  info->ext_v = sub16(info->max_v, info->min_v);
  info->ext_h = sub16(info->max_h, info->min_h);
  info->ext_s = sub16(info->max_s, info->min_s);
  info->ext_d = sub16(info->max_d, info->min_d);
}

INT16 stroke_length(stroke_info* info) {
  if (info->num_pts == 0) return 0;
  const VHPoint* pts = info->pts;
  INT16* cum_len = info->cum_len;
  cum_len[0] = 0;
  for (INT32 i = 1; i < info->num_pts; ++i) {
    const double dh = sub16(pts[i].h, pts[i - 1].h);
    const double dv = sub16(pts[i].v, pts[i - 1].v);
    cum_len[i] = trunc16(cum_len[i - 1] + std::sqrt(dh * dh + dv * dv));
  }
  return cum_len[info->num_pts - 1];
}

INT16 half_length(INT16 length) { return wrap16(length / 2 + 1); }

void walk_stroke(const stroke_info& info, const gesture_box& box, stroke_walk* walk) {
  start_cells(walk->mot_h);
  start_cells(walk->mot_v);
  start_cells(walk->mot_d);
  start_cells(walk->mot_s);
  start_cells(walk->sweep_h_lo);
  start_cells(walk->sweep_h_hi);
  start_cells(walk->sweep_v_lo);
  start_cells(walk->sweep_v_hi);
  const INT32 n = info.num_pts;
  walk->mid = n > 0 ? info.pts[0] : VHPoint{0, 0};
  const INT16 length = n > 0 ? info.cum_len[n - 1] : INT16{0};
  // A path of no length has no pieces and no middle (lengths wrapped below 0 neither).
  if (length > 0) {
    const INT16 half_len = half_length(length);
    const VHPoint* pts = info.pts;
    const INT16* cum = info.cum_len;
    for (INT32 i = 1; i < n; ++i) {
      const INT16 c0 = cum[i - 1];
      const INT16 c1 = cum[i];
      // Coinciding points make a segment of length 0, which adds nothing.
      if (c1 <= c0) continue;
      const VHPoint a = pts[i - 1];
      const float seg_h = sub16(pts[i].h, a.h);
      const float seg_v = sub16(pts[i].v, a.v);
      const float seg_len = static_cast<float>(c1 - c0);
      VHPoint q = a;
      for (int k = half_of(c0, half_len), k1 = half_of(c1, half_len); k <= k1; ++k) {
        const INT32 end = (k + 1) * INT32{half_len};
        const INT32 b = end < c1 ? end : c1;
        // Single precision, so that a stroke drawn right to left splits where its mirror image
        // does: in double it would split one unit off (see DrawnRightToLeftSplitsAtTheMirrorPoint).
        const float t = static_cast<float>(b - c0) / seg_len;
        const VHPoint r = q;
        q.h = trunc16(static_cast<float>(a.h) + seg_h * t);
        q.v = trunc16(static_cast<float>(a.v) + seg_v * t);
        add_piece(walk, box, k, r, q);
      }
    }
    for (INT32 i = 0; i + 1 < n; ++i) {
      if (cum[i] / half_len == cum[i + 1] / half_len) continue;
      const double t = static_cast<double>(half_len - cum[i]) / (cum[i + 1] - cum[i]);
      walk->mid.h = trunc16(pts[i].h + sub16(pts[i + 1].h, pts[i].h) * t);
      walk->mid.v = trunc16(pts[i].v + sub16(pts[i + 1].v, pts[i].v) * t);
      break;
    }
  }
  finish_cells(walk->mot_h);
  finish_cells(walk->mot_v);
  finish_cells(walk->mot_d);
  finish_cells(walk->mot_s);
  finish_cells(walk->sweep_h_lo);
  finish_cells(walk->sweep_h_hi);
  finish_cells(walk->sweep_v_lo);
  finish_cells(walk->sweep_v_hi);
}

void gesture_features(const gesture_box& box, INT16* out) {
  const double w = box.ext_h;
  const double h = box.ext_v;
  const double diagonal = std::sqrt(w * w + h * h);
  out[0] = trunc16(PERCENT * static_cast<double>(box.total_len) / (diagonal + box.total_len));
  out[1] = wrap16(share16(box.ext_v, add16(box.ext_v, box.ext_h)));
  out[2] = wrap16(share16(box.ext_s, add16(box.ext_s, box.ext_d)));
  for (int i = 0; i < NUM_GESTURE_FEATURES; ++i) out[i] = add16(out[i], 1);
}

void stroke_features(const stroke_info& info, const gesture_box& box, INT16* out) {
  if (info.num_pts == 0) {
    for (int i = 0; i < NUM_STROKE_FEATURES; ++i) out[i] = 1;
    return;
  }
  stroke_walk w;
  walk_stroke(info, box, &w);
  const INT16 length = info.cum_len[info.num_pts - 1];
  const VHPoint first = info.pts[0];
  const VHPoint last = info.pts[info.num_pts - 1];
  const INT16 W = box.ext_h, H = box.ext_v, Wd = box.ext_d, Ws = box.ext_s;

  INT32 f[NUM_STROKE_FEATURES];
  if (length == 0) {
    // A stroke that spans no length has no shape.
    f[0] = f[1] = f[2] = 0;
  } else {
    const double eh = info.ext_h;
    const double ev = info.ext_v;
    f[0] = trunc16(PERCENT * std::sqrt(eh * eh + ev * ev) / length);
    f[1] = share16(info.ext_v, add16(info.ext_v, info.ext_h));
    f[2] = share16(info.ext_s, add16(info.ext_s, info.ext_d));
  }
  f[3] = position(first.h, box.min_h, W);
  f[4] = position(first.v, box.min_v, H);
  f[5] = position(last.h, box.min_h, W);
  f[6] = position(last.v, box.min_v, H);
  f[7] = position(sub16(first.h, first.v), box.min_d, Wd);
  f[8] = position(add16(first.h, first.v), box.min_s, Ws);
  f[9] = position(sub16(last.h, last.v), box.min_d, Wd);
  f[10] = position(add16(last.h, last.v), box.min_s, Ws);
  motion_pair(w.mot_h, W, &f[11], &f[15]);
  motion_pair(w.mot_v, H, &f[12], &f[16]);
  motion_pair(w.mot_d, Wd, &f[13], &f[17]);
  motion_pair(w.mot_s, Ws, &f[14], &f[18]);
  sweep_pair(w.sweep_h_hi, W, H, &f[19], &f[23]);
  sweep_pair(w.sweep_v_hi, W, H, &f[20], &f[24]);
  sweep_pair(w.sweep_h_lo, W, H, &f[21], &f[25]);
  sweep_pair(w.sweep_v_lo, W, H, &f[22], &f[26]);
  const INT16 back_h = add16(w.mot_h[0][0], w.mot_h[0][1]);
  const INT16 back_v = add16(w.mot_v[0][0], w.mot_v[0][1]);
  const INT16 fwd_h = add16(w.mot_h[1][0], w.mot_h[1][1]);
  const INT16 fwd_v = add16(w.mot_v[1][0], w.mot_v[1][1]);
  f[27] = share16(w.mot_h[0][0], back_h);
  f[28] = share16(w.mot_h[0][1], back_h);
  f[29] = share16(w.mot_v[0][0], back_v);
  f[30] = share16(w.mot_v[0][1], back_v);
  f[31] = share16(w.mot_h[1][0], fwd_h);
  f[32] = share16(w.mot_h[1][1], fwd_h);
  f[33] = share16(w.mot_v[1][0], fwd_v);
  f[34] = share16(w.mot_v[1][1], fwd_v);
  sweep_halves(w.sweep_h_hi, &f[35]);
  sweep_halves(w.sweep_v_hi, &f[39]);
  sweep_halves(w.sweep_h_lo, &f[43]);
  sweep_halves(w.sweep_v_lo, &f[47]);
  f[51] = position(w.mid.h, box.min_h, W);
  f[52] = position(w.mid.v, box.min_v, H);
  f[53] = position(sub16(w.mid.h, w.mid.v), box.min_d, Wd);
  f[54] = position(add16(w.mid.h, w.mid.v), box.min_s, Ws);
  for (int i = 0; i < NUM_STROKE_FEATURES; ++i) out[i] = add16(wrap16(f[i]), 1);
}
