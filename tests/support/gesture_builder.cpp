#include "gesture_builder.h"

lpList make_gesture(const FixtureGesture& strokes) {
  lpList gesture = alloc_list(static_cast<INT32>(strokes.size()));
  for (std::size_t s = 0; s < strokes.size(); ++s) {
    lpList stroke = alloc_list(static_cast<INT32>(strokes[s].size()));
    for (std::size_t k = 0; k < strokes[s].size(); ++k) {
      stroke->items[k].pt = VHPoint{wrap16(strokes[s][k].y), wrap16(strokes[s][k].x)};
    }
    gesture->items[s].ptr = stroke;
  }
  return gesture;
}
