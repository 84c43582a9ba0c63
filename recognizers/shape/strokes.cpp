#include "strokes.h"

#include <algorithm>
#include <cstring>

#include "geometry.h"

INT16 gesture_width = 0;
INT16 gesture_height = 0;
char compass[MAX_LETTERS + 1] = "";
char quadrant[MAX_LETTERS + 1] = "";
char octant[MAX_LETTERS + 1] = "";

namespace {

// Thinning keeps points at least this fraction of the larger gesture side apart.
constexpr INT16 THIN_DIVISOR = 17;
// A move counts for the strings once it is this fraction of the larger gesture side long.
constexpr INT16 MOVE_DIVISOR = 12;

// Upper bounds of the eight sectors (each open below, closed above) and their letters.
constexpr double SECTOR_TOPS[7] = {PI_4, PI_2, PI3_4, PI, PI5_4, PI3_2, PI7_4};
constexpr char COMPASS_LETTERS[] = "ENNWWSSE";
constexpr char QUADRANT_LETTERS[] = "AABBCCDD";
constexpr char OCTANT_LETTERS[] = "01234567";

INT16 larger_side() { return std::max(gesture_width, gesture_height); }

}  // namespace

void measure_gesture(const List* gesture) {
  bool started = false;
  INT16 min_v = 0, min_h = 0, max_v = 0, max_h = 0;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const List* stroke = list_at(gesture, s);
    for (INT32 k = 0; k < stroke->num_items; ++k) {
      const VHPoint p = stroke->items[k].pt;
      if (!started) {
        min_v = p.v;
        min_h = p.h;
        started = true;
      }
      min_v = std::min(min_v, p.v);
      min_h = std::min(min_h, p.h);
      max_v = std::max(max_v, p.v);
      max_h = std::max(max_h, p.h);
    }
  }
  gesture_width = started ? sub16(max_h, min_h) : INT16{0};
  gesture_height = started ? sub16(max_v, min_v) : INT16{0};
}

void smooth_stroke(lpList* stroke_ref) {
  List* s = *stroke_ref;
  const INT32 n = s->num_items;
  // Forward pass: each point moves halfway toward the old value of its successor.
  for (INT32 i = 1; i <= n - 2; ++i) {
    VHPoint& p = point_at(s, i);
    const VHPoint next = point_at(s, i + 1);
    p = VHPoint{half_sum16(p.v, next.v), half_sum16(p.h, next.h)};
  }
  // Backward pass: each point moves halfway toward the value just produced after it.
  for (INT32 i = n - 1; i >= 2; --i) {
    VHPoint& p = point_at(s, i - 1);
    const VHPoint next = point_at(s, i);
    p = VHPoint{half_sum16(next.v, p.v), half_sum16(next.h, p.h)};
  }
  // Thinning: a point closer than t to the last point kept is removed, the last point never. The
  // points are moved down in one pass and the block shrunk once, as removing them one by one
  // would leave them.
  const INT16 t = static_cast<INT16>(larger_side() / THIN_DIVISOR);
  if (n <= 2) return;
  INT32 kept = 1;
  for (INT32 c = 1; c < n - 1; ++c) {
    const VHPoint p = point_at(s, c);
    if (point_distance(point_at(s, kept - 1), p) < t) continue;
    point_at(s, kept++) = p;
  }
  point_at(s, kept++) = point_at(s, n - 1);
  if (kept < n) remove_items(stroke_ref, kept, n - kept);
}

void direction_letters(double theta, char letters[3]) {
  int sector = 0;
  while (sector < 7 && theta > SECTOR_TOPS[sector]) ++sector;
  letters[0] = COMPASS_LETTERS[sector];
  letters[1] = QUADRANT_LETTERS[sector];
  letters[2] = OCTANT_LETTERS[sector];
}

void clear_direction_strings() { compass[0] = quadrant[0] = octant[0] = '\0'; }

void make_direction_strings(const List* gesture) {
  char* const strings[3] = {compass, quadrant, octant};
  std::size_t lengths[3] = {std::strlen(compass), std::strlen(quadrant), std::strlen(octant)};
  const INT16 t = static_cast<INT16>(larger_side() / MOVE_DIVISOR);
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    const List* stroke = list_at(gesture, s);
    const INT32 n = stroke->num_items;
    if (n == 0) continue;
    // The remembered last letters are forgotten at every stroke, so a stroke's first letter is
    // written even when it repeats the previous stroke's last one.
    char last[3] = {0, 0, 0};
    bool has_last = false;
    // The first and last points of a longer stroke are pen-down and pen-up noise.
    const bool inner = n > 3;
    VHPoint anchor = stroke->items[inner ? 1 : 0].pt;
    for (INT32 i = inner ? 2 : 1; i < (inner ? n - 1 : n); ++i) {
      const VHPoint cur = stroke->items[i].pt;
      const double theta = direction_angle(sub16(cur.h, anchor.h), sub16(anchor.v, cur.v));
      if (point_distance(anchor, cur) < t) continue;
      anchor = cur;
      char letters[3];
      direction_letters(theta, letters);
      for (int k = 0; k < 3; ++k) {
        if ((!has_last || letters[k] != last[k]) && lengths[k] < MAX_LETTERS) {
          strings[k][lengths[k]++] = letters[k];
          strings[k][lengths[k]] = '\0';
        }
        last[k] = letters[k];
      }
      has_last = true;
    }
  }
}
