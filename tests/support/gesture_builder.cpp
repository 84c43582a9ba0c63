#include "gesture_builder.h"

#include <cstdlib>

lpList make_gesture(const FixtureGesture& strokes) {
  lpList gesture = static_cast<lpList>(std::malloc(list_bytes(strokes.size())));
  gesture->num_items = static_cast<INT32>(strokes.size());
  for (std::size_t s = 0; s < strokes.size(); ++s) {
    lpList stroke = static_cast<lpList>(std::malloc(list_bytes(strokes[s].size())));
    stroke->num_items = static_cast<INT32>(strokes[s].size());
    for (std::size_t k = 0; k < strokes[s].size(); ++k) {
      stroke->items[k].pt = VHPoint{wrap16(strokes[s][k].y), wrap16(strokes[s][k].x)};
    }
    gesture->items[s].ptr = stroke;
  }
  return gesture;
}

void free_gesture(lpList gesture) {
  for (INT32 s = 0; s < gesture->num_items; ++s) std::free(list_at(gesture, s));
  std::free(gesture);
}
