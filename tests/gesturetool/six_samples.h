#pragma once
// The data of the hand-worked evaluate tests: a test file of codes 48 and 49 with three samples
// each (columns 1-3), and a training file of one sample of 48. The answers logs those tests write
// by hand name these samples.

#include <string>

#include "fixture_writer.h"

// `changed` draws the third sample of 49 otherwise: the same file, code and column, other ink.
inline void save_six_samples(const std::string& path, bool changed = false) {
  FixtureWriter()
      .record_of(48, {line_gesture(0, 0, 1, 1, 3), line_gesture(0, 0, 1, 2, 3), line_gesture(0, 0, 2, 1, 3)})
      .record_of(49, {line_gesture(0, 0, 0, 1, 4), line_gesture(0, 0, 1, 0, 4),
                      changed ? line_gesture(0, 0, 3, 3, 4) : line_gesture(0, 0, 1, 3, 4)})
      .save(path);
}

inline void save_one_training_sample(const std::string& path) {
  FixtureWriter().record_of(48, {line_gesture(0, 0, 3, 1, 3)}).save(path);
}
