#pragma once
// The statistics of `gesturetool evaluate`: confidence intervals and the exact test that tells two
// programs apart. The answers logs they count are read by answers_log.h.

#include "answers_log.h"

namespace gesture {

struct Interval {
  double low = 0, high = 0;
};

// The Wilson score interval of k successes in n trials at 95% (z = 1.96); {0, 0} when n is 0.
Interval wilson95(long long k, long long n);

// Two-sided exact McNemar test: b samples only the first program got right, c only the second;
// the binomial probability of a split at least as uneven as this one. 1 when b + c is 0.
double mcnemar_exact(long long b, long long c);

}  // namespace gesture
