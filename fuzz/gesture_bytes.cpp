/*
 * Decodes fuzz bytes into gestures: read_op takes a guess flag and a code, read_gesture a stroke
 * count, read_stroke the points. The caller's budget shrinks from call to call, so it bounds a
 * whole run.
 */
#include "gesture_bytes.h"

#include <algorithm>

namespace {

constexpr INT32 MAX_COUNT = 32767;
constexpr int MAX_PATTERN = 255;

INT16 signed_word(ByteReader& in) { return static_cast<INT16>(in.word()); }

lpList read_stroke(ByteReader& in, GestureBudget& budget) {
  // The mask drops the top bit, so 0x8005 asks for 5 points; a spent budget gives an empty stroke.
  const INT32 num_pts = std::min<INT32>(in.word() & MAX_COUNT, budget.points);
  budget.points -= num_pts;
  const bool absolute = (in.byte() & 1) != 0;
  VHPoint pt;
  pt.h = signed_word(in);
  pt.v = signed_word(in);
  // A length of 0 becomes 1, which keeps the modulo below defined.
  const int pattern_len = std::max(1, static_cast<int>(in.byte()));
  VHPoint pattern[MAX_PATTERN];
  for (int j = 0; j < pattern_len; ++j) {
    if (absolute) {
      pattern[j].h = signed_word(in);
      pattern[j].v = signed_word(in);
    } else {
      pattern[j].h = static_cast<signed char>(in.byte());
      pattern[j].v = static_cast<signed char>(in.byte());
    }
  }
  lpList stroke = alloc_list(num_pts);
  for (INT32 k = 0; k < num_pts; ++k) {
    if (k > 0) {
      const VHPoint& step = pattern[(k - 1) % pattern_len];
      // Point 0 is the start; with two steps, point 3 takes pattern[0] again, as (3 - 1) % 2 = 0.
      pt = absolute ? step : VHPoint{wrap16(pt.v + step.v), wrap16(pt.h + step.h)};
    }
    point_at(stroke, k) = pt;
  }
  return stroke;
}

}  // namespace

lpList read_gesture(ByteReader& in, GestureBudget& budget, bool allow_empty) {
  INT32 num_strokes = std::min<INT32>(in.word() & MAX_COUNT, budget.strokes);
  if (num_strokes == 0 && !allow_empty) num_strokes = 1;
  // The forced single stroke can overdraw a spent budget, so 0 - 1 is held at 0.
  budget.strokes = std::max<INT32>(0, budget.strokes - num_strokes);
  lpList gesture = alloc_list(num_strokes);
  for (INT32 s = 0; s < num_strokes; ++s) gesture->items[s].ptr = read_stroke(in, budget);
  return gesture;
}

GestureOp read_op(ByteReader& in, GestureBudget& budget, bool allow_empty) {
  GestureOp op;
  op.guess = (in.byte() & 1) != 0;
  op.code = in.byte();
  op.gesture = read_gesture(in, budget, allow_empty);
  return op;
}
