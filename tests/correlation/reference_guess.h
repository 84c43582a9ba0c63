// The plain prototype-correlation guess, kept beside the recognizer as the measure of its
// shortcuts: the tests compare every guess and weight with it, the benchmark its speed. Every
// prototype in a vector in training order, the stroke count tested for each, both means, then
// the sums of products in 64 bits, then the double root and division for every comparison.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "correlation.h"

/// Pearson's correlation of two 50-value rows, with truncated integer means and 64-bit sums;
/// 1 when both rows are constant, 0 when just one is.
inline float reference_correlate(const INT16* x, const INT16* y) {
  std::int64_t ax = 0, ay = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) {
    ax += x[j];
    ay += y[j];
  }
  ax /= NUM_RESAMPLED;
  ay /= NUM_RESAMPLED;
  std::int64_t sxx = 0, syy = 0, sxy = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) {
    sxx += (x[j] - ax) * (x[j] - ax);
    syy += (y[j] - ay) * (y[j] - ay);
    sxy += (x[j] - ax) * (y[j] - ay);
  }
  if (sxx == 0 || syy == 0) return sxx == 0 && syy == 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy)));
}

/// The prototypes of the plain guess, trained like the recognizer's.
class ReferenceModel {
 public:
  void train(const List* gesture, INT16 char_code) {
    Prototype p;
    p.char_num = char_code;
    p.num_strokes = wrap16(gesture->num_items);
    resample_gesture(gesture, p.xy);
    prototypes_.push_back(p);
  }

  /// The first guess and its weight: the rule of rec_Guess, without its shortcuts.
  std::pair<INT16, INT16> guess(const List* gesture) const {
    GestureXY xy;
    resample_gesture(gesture, xy);
    const INT16 num_strokes = wrap16(gesture->num_items);
    INT16 g1 = 0, w1 = 0;
    for (const Prototype& p : prototypes_) {
      if (p.num_strokes != num_strokes) continue;
      const float sum = reference_correlate(xy[0], p.xy[0]) + reference_correlate(xy[1], p.xy[1]);
      const float mean_compare = static_cast<float>(sum / 2.0);
      if (mean_compare * 100.0 > w1) {
        w1 = static_cast<INT16>(mean_compare * 100.0);
        g1 = p.char_num;
      }
    }
    return {g1, w1};
  }

  std::size_t size() const { return prototypes_.size(); }

 private:
  struct Prototype {
    INT16 char_num;
    INT16 num_strokes;
    GestureXY xy;
  };
  std::vector<Prototype> prototypes_;
};
