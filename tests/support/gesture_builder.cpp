/*
 * Builds the nested list a recognizer takes, one list of points per stroke with x stored as h and
 * y as v, and generates repeatable pen paths from a seeded integer sequence.
 */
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

FixtureGesture wandering_gesture(std::uint32_t seed, int num_strokes, int points) {
  std::uint32_t state = seed * 2654435761u + 1u;
  auto next = [&state](int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  };
  FixtureGesture g(static_cast<std::size_t>(num_strokes));
  int x = 1000 + next(300);
  int y = 1000 + next(300);
  int dx = next(9) - 4;
  int dy = next(9) - 4;
  for (FixtureStroke& s : g) {
    for (int k = 0; k < points; ++k) {
      dx += next(3) - 1;
      dy += next(3) - 1;
      // Halving pulls a drifting step back: 7 becomes 3 and -7 becomes -3. Steps within a stroke
      // so stay within 6 units either way and fit the data file's byte deltas.
      if (dx < -6 || dx > 6) dx /= 2;
      if (dy < -6 || dy > 6) dy /= 2;
      x += dx;
      y += dy;
      s.push_back({x, y});
    }
    x += next(41) - 20;
    y += next(41) - 20;
  }
  return g;
}
