/*
 * Turns a gesture into a record of a character code and a fixed number of floats, and copies such
 * records to and from bytes. extract_features clears the record, finds the box around the points,
 * and lets helpers write their blocks at the F_ indexes; positions, cells, direction thresholds
 * and chord lengths are all measured against that box. A helper given an empty stroke returns at
 * once, so its block stays 0. The moments frame the work: accumulate_moments runs first and
 * moment_features fills the last block.
 */
#include "feature_extraction.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "moments.h"

static_assert(std::endian::native == std::endian::little, "the work files are little-endian");

namespace {

// Feature indexes.
constexpr int F_STROKES = 0;
constexpr int F_ASPECT = 1;      // height over width, clamped
constexpr int F_POINTS0 = 2;     // points of stroke 0 / 100
// The blocks lie end to end: 8 pairs take indexes 3 to 18, so the next starts at 19. Changing a
// sample, slot or chord count moves the indexes after it.
constexpr int F_RESAMPLED0 = 3;  // 8 (h, v) pairs of stroke 0
constexpr int F_POINTS1 = 19;
constexpr int F_RESAMPLED1 = 20;  // 6 pairs of stroke 1
constexpr int F_POINTS2 = 32;
constexpr int F_ENDS2 = 33;  // first and last point of stroke 2
constexpr int F_POINTS3 = 37;
constexpr int F_POINTS4 = 38;
constexpr int F_GRID = 39;  // 3 x 3 cells, row-major
constexpr int F_GRID_ROWS = 48;
constexpr int F_GRID_COLUMNS = 51;
constexpr int F_DIRECTIONS = 54;  // 16 slots per stroke, strokes 0 and 1
constexpr int F_CHORDS = 86;      // 8 chords x (cos, sin, length share) per stroke, strokes 0 and 1
constexpr int F_MOMENTS = 134;

constexpr double MAX_ASPECT = 7.0;
constexpr double POINT_COUNT_SCALE = 100.0;
constexpr double POSITION_SCALE = 300.0;  // pen units per unit of a resampled coordinate
constexpr int SAMPLES_STROKE0 = 8;
constexpr int SAMPLES_STROKE1 = 6;
constexpr int GRID = 3;
constexpr int MIN_SEGMENT = 90;  // pen units |dh| + |dv| of a significant segment
constexpr int DIRECTION_SLOTS = 16;
constexpr int DIRECTION_WINDOWS = 15;  // slot 15 is never counted
constexpr int WINDOW_STEPS = 4;        // a window spans four steps of pi/16
constexpr int CHORDS = 8;
constexpr double COINCIDENT = 0.001;  // squared chord length below which the points coincide

// |w| keeps the aspect ratio's divisor and the diagonal at 1 or more, even for a vertical line or
// a single dot. The height needs no such twin: where it divides, in grid_cell, 0 is handled first.
struct Box {
  INT32 min_h, max_h, min_v, max_v;
  INT32 w0;  // width, may be 0 (grid)
  INT32 w;   // width, at least 1 (sizes and divisors)
  INT32 h;   // height, may be 0
  double cx, cy, diagonal;
};

// A null stroke counts as empty. point() makes no such check, so callers look at this count before
// asking for a point.
INT32 points_of(const List* gesture, INT32 s) {
  const List* stroke = list_at(gesture, s);
  return stroke != nullptr ? stroke->num_items : 0;
}

VHPoint point(const List* gesture, INT32 s, INT32 k) { return point_at(list_at(gesture, s), k); }

// False for a gesture without points.
bool bounding_box(const List* gesture, Box& box) {
  bool any = false;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    for (INT32 k = 0; k < points_of(gesture, s); ++k) {
      const VHPoint p = point(gesture, s, k);
      if (!any) {
        // The first point seeds the limits, so no artificial start value can end up in the box.
        box.min_h = box.max_h = p.h;
        box.min_v = box.max_v = p.v;
        any = true;
      }
      if (p.h < box.min_h) box.min_h = p.h;
      if (p.h > box.max_h) box.max_h = p.h;
      if (p.v < box.min_v) box.min_v = p.v;
      if (p.v > box.max_v) box.max_v = p.v;
    }
  }
  if (!any) return false;
  // Widths are formed in 32 bits: 16-bit differences of far-apart points would turn negative.
  box.w0 = box.max_h - box.min_h;
  box.w = box.w0 > 0 ? box.w0 : 1;
  box.h = box.max_v - box.min_v;
  box.cx = box.min_h + box.w / 2.0;
  box.cy = box.min_v + box.h / 2.0;
  box.diagonal = std::sqrt(static_cast<double>(box.h) * box.h + static_cast<double>(box.w) * box.w);
  return true;
}

// Relative to the box's centre but in a fixed scale, so the gesture's size still shows: in a box
// from h = 0 to 600, the right edge gives (600 - 300) / 300 = 1.
void put_position(float* out, VHPoint p, const Box& box) {
  out[0] = static_cast<float>((p.h - box.cx) / POSITION_SCALE);
  out[1] = static_cast<float>((p.v - box.cy) / POSITION_SCALE);
}

void resample(const List* gesture, INT32 s, int samples, float* out, const Box& box) {
  const INT32 n = points_of(gesture, s);
  if (n == 0) return;
  for (int k = 0; k < samples; ++k) {
    // Picks existing points evenly by index, not by distance along the stroke; adding 0.5 rounds
    // to the nearest, and the first and last points are included. With 4 points and 8 samples the
    // indexes are 0, 0, 1, 1, 2, 2, 3, 3; a single point is repeated.
    const INT32 index = static_cast<INT32>(static_cast<double>(k) * (n - 1) / (samples - 1) + 0.5);
    put_position(out + 2 * k, point(gesture, s, index), box);
  }
}

int grid_cell(INT32 value, INT32 low, INT32 size) {
  if (size == 0) return 0;  // a box without extent in this direction is one cell wide
  const int cell =
      static_cast<int>(value * (GRID / static_cast<double>(size)) - low * static_cast<double>(GRID) / size);
  // With low 100 and size 300, the value 250 gives 1.5 and so cell 1, while the far edge 400 gives
  // 3 and is pulled back to cell 2.
  return cell < GRID ? cell : GRID - 1;  // points on the right or lower edge
}

void occupancy(const List* gesture, const Box& box, INT32 total_points, float* features) {
  INT32 count[GRID][GRID] = {};
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    for (INT32 k = 0; k < points_of(gesture, s); ++k) {
      const VHPoint p = point(gesture, s, k);
      ++count[grid_cell(p.v, box.min_v, box.h)][grid_cell(p.h, box.min_h, box.w0)];
    }
  }
  // Above 0, because this runs only after bounding_box has found a point. The nine cells are
  // shares of the points that add up to 1, as do the three rows and the three columns.
  const double n = total_points;
  for (int r = 0; r < GRID; ++r) {
    for (int c = 0; c < GRID; ++c) features[F_GRID + GRID * r + c] = static_cast<float>(count[r][c] / n);
    features[F_GRID_ROWS + r] = static_cast<float>((count[r][0] + count[r][1] + count[r][2]) / n);
    features[F_GRID_COLUMNS + r] = static_cast<float>((count[0][r] + count[1][r] + count[2][r]) / n);
  }
}

// A direction falls into step floor(theta / (pi/16)) mod 16; windows b = 0..14 cover steps b to b + 3.
void count_direction(INT32 dh, INT32 dv, float* slots) {
  // The angle is measured from the v axis, as dh is the first argument. Sixteen steps of pi/16
  // make half a turn, so opposite directions share a step: (100, 0) gives 8, and (-100, 0) gives
  // -8, which becomes 8 below.
  const double theta = std::atan2(static_cast<double>(dh), static_cast<double>(dv));
  int step = static_cast<int>(std::floor(theta / (std::numbers::pi / DIRECTION_SLOTS))) % DIRECTION_SLOTS;
  // The remainder of a negative number is negative or 0 in C++, and a negative one would index
  // before the slots.
  if (step < 0) step += DIRECTION_SLOTS;
  for (int back = 0; back < WINDOW_STEPS; ++back) {
    // The windows containing a step start at it or up to three steps before it, wrapping round:
    // step 8 counts in windows 8, 7, 6 and 5; step 1 in 1, 0 and 14, as 15 is skipped.
    const int window = (step - back + DIRECTION_SLOTS) % DIRECTION_SLOTS;
    if (window < DIRECTION_WINDOWS) slots[window] += 1.0f;
  }
}

void directions(const List* gesture, INT32 s, const Box& box, float* slots) {
  const INT32 n = points_of(gesture, s);
  if (n == 0) return;
  const INT32 w8 = box.w / 8, h8 = box.h / 8, w4 = box.w / 4, h4 = box.h / 4;
  // Segments run from the last accepted point, not from the previous one, so short moves add up
  // until they are long enough to count.
  VHPoint anchor = point(gesture, s, 0);
  bool accepted_any = false;
  for (INT32 i = 1; i <= n - 2; ++i) {
    const VHPoint p = point(gesture, s, i);
    const INT32 dh = anchor.h - p.h, dv = anchor.v - p.v;
    const INT32 ah = dh < 0 ? -dh : dh, av = dv < 0 ? -dv : dv;
    if (ah + av < MIN_SEGMENT) continue;
    // In a box 800 wide and 400 high a segment needs 100 across or 50 down, and the first one 200
    // or 100, besides the minimum length.
    if (!(ah >= w8 || av >= h8)) continue;
    // The first segment of a stroke must be a quarter of the box long in one direction.
    if (!accepted_any && !(ah >= w4 || av >= h4)) continue;
    count_direction(dh, dv, slots);
    anchor = p;
    accepted_any = true;
  }
  const VHPoint last = point(gesture, s, n - 1);
  const INT32 dh = anchor.h - last.h, dv = anchor.v - last.v;
  // The stroke's last point is left out of the loop and tested here for length alone, without the
  // box fractions. A stroke of one point has length 0 and counts nothing.
  if ((dh < 0 ? -dh : dh) + (dv < 0 ? -dv : dv) > MIN_SEGMENT) count_direction(dh, dv, slots);
}

void chords(const List* gesture, INT32 s, const Box& box, float* out) {
  const INT32 n = points_of(gesture, s);
  if (n == 0) return;
  const INT32 m = n - 1;
  VHPoint from = point(gesture, s, 0);
  for (int k = 1; k <= CHORDS; ++k, out += 3) {
    // Integer division picks the point: 17 points give every second one, while 5 points give 0, 1,
    // 1, 2, 2, 3, 3, 4, so some chords have no length.
    const VHPoint to = point(gesture, s, k * m / CHORDS);
    const double dx = to.h - from.h, dy = to.v - from.v;
    const double d2 = dx * dx + dy * dy;
    // Moved on before the skip, so the next chord starts here either way. A skipped chord keeps
    // its three zeros, since |out| advances in the loop header, and the division by |d2| is
    // avoided.
    from = to;
    if (d2 < COINCIDENT) continue;
    // The roots lose the signs, which the next lines restore from dx and dy: (3, -4) has d2 = 25
    // and gives 0.6 and -0.8, with length 5 over the diagonal.
    const double cosine = std::sqrt(dx * dx / d2), sine = std::sqrt(dy * dy / d2);
    out[0] = static_cast<float>(dx > 0 ? cosine : -cosine);
    out[1] = static_cast<float>(dy > 0 ? sine : -sine);
    out[2] = static_cast<float>(std::sqrt(d2) / box.diagonal);
  }
}

}  // namespace

void extract_features(const List* gesture, INT16 char_code, FeatureRecord& record) {
  accumulate_moments(gesture);
  float* f = record.features;
  // Must precede the helpers: features of missing strokes are not written later, and a reused
  // record would keep old values.
  for (float& value : record.features) value = 0.0f;
  record.char_code = char_code;

  const INT32 strokes = gesture->num_items;
  f[F_STROKES] = static_cast<float>(strokes);
  Box box{};
  // Without a point, the stroke count and the moments are the only features set after the
  // clearing.
  if (bounding_box(gesture, box)) {
    INT32 total_points = 0;
    for (INT32 s = 0; s < strokes; ++s) total_points += points_of(gesture, s);
    const double aspect = static_cast<double>(box.h) / box.w;
    // A box 10 wide and 200 high has ratio 20 and is stored as 7; flat boxes go down to 0
    // unclamped.
    f[F_ASPECT] = static_cast<float>(aspect > MAX_ASPECT ? MAX_ASPECT : aspect);
    f[F_POINTS0] = static_cast<float>(points_of(gesture, 0) / POINT_COUNT_SCALE);
    resample(gesture, 0, SAMPLES_STROKE0, f + F_RESAMPLED0, box);
    if (strokes >= 2) {
      f[F_POINTS1] = static_cast<float>(points_of(gesture, 1) / POINT_COUNT_SCALE);
      resample(gesture, 1, SAMPLES_STROKE1, f + F_RESAMPLED1, box);
    }
    if (strokes >= 3) {
      const INT32 n2 = points_of(gesture, 2);
      f[F_POINTS2] = static_cast<float>(n2 / POINT_COUNT_SCALE);
      if (n2 > 0) {
        put_position(f + F_ENDS2, point(gesture, 2, 0), box);
        put_position(f + F_ENDS2 + 2, point(gesture, 2, n2 - 1), box);
      }
    }
    if (strokes >= 4) f[F_POINTS3] = static_cast<float>(points_of(gesture, 3) / POINT_COUNT_SCALE);
    if (strokes >= 5) f[F_POINTS4] = static_cast<float>(points_of(gesture, 4) / POINT_COUNT_SCALE);
    occupancy(gesture, box, total_points, f);
    // Directions and chords cover the first two strokes at most; later ones still count in the box
    // and the grid.
    for (INT32 s = 0; s < 2 && s < strokes; ++s) {
      directions(gesture, s, box, f + F_DIRECTIONS + DIRECTION_SLOTS * s);
      chords(gesture, s, box, f + F_CHORDS + 3 * CHORDS * s);
    }
  }
  moment_features(f + F_MOMENTS);
  std::printf(" Features : %u  %5.1f\n", static_cast<unsigned>(NUM_FEATURES), static_cast<double>(f[F_STROKES]));
}

// Writes the code in 2 bytes and the floats right after it, without padding, so |bytes| needs room
// for 2 + 4 * NUM_FEATURES. The floats start at an offset of 2, hence memcpy rather than a float
// pointer.
void encode_record(const FeatureRecord& record, BYTE* bytes) {
  std::memcpy(bytes, &record.char_code, 2);
  std::memcpy(bytes + 2, record.features, 4 * NUM_FEATURES);
}

// Reads the same layout back and checks nothing, so |bytes| must hold a full record.
void decode_record(const BYTE* bytes, FeatureRecord& record) {
  std::memcpy(&record.char_code, bytes, 2);
  std::memcpy(record.features, bytes + 2, 4 * NUM_FEATURES);
}
