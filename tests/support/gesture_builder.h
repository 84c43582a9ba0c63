// Builds in-memory gestures, as the harness hands them to a recognizer, from point lists.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture_writer.h"
#include "gesture.h"

/// A gesture of |strokes| in the store's layout, from the counted heap as the store builds it;
/// release it with free_gesture.
lpList make_gesture(const FixtureGesture& strokes);

/// A wandering pen path, the same for the same arguments on every run: |num_strokes| strokes of
/// |points| points each, steps of a few units whose direction drifts; the benchmarks' samples and
/// the tests' random ones.
FixtureGesture wandering_gesture(std::uint32_t seed, int num_strokes, int points);

/// Owns one built gesture for the length of a scope.
class GestureHolder {
 public:
  explicit GestureHolder(const FixtureGesture& strokes) : gesture_(make_gesture(strokes)) {}
  ~GestureHolder() { free_gesture(gesture_); }
  GestureHolder(const GestureHolder&) = delete;
  GestureHolder& operator=(const GestureHolder&) = delete;
  lpList get() const { return gesture_; }

 private:
  lpList gesture_;
};
