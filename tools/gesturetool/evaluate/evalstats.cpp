/*
 * Computes the two statistics from plain counts with no shared state: a confidence interval for
 * one share, and a p-value for two programs' disagreements.
 */
#include "evalstats.h"

#include <algorithm>
#include <cmath>

namespace gesture {

Interval wilson95(long long k, long long n) {
  if (n <= 0) return {};
  constexpr double z = 1.959963984540054;
  const double nn = static_cast<double>(n), p = static_cast<double>(k) / nn, z2 = z * z;
  const double centre = (p + z2 / (2 * nn)) / (1 + z2 / nn);
  const double half = z / (1 + z2 / nn) * std::sqrt(p * (1 - p) / nn + z2 / (4 * nn * nn));
  // Clamped for rounding at the ends: 10 of 10 gives about 0.722 to 1.
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

double mcnemar_exact(long long b, long long c) {
  const long long n = b + c, k = std::min(b, c);
  if (n == 0) return 1.0;
  // The binomial tail P(X <= k) for X ~ B(n, 1/2), summed in logs so that large n cannot overflow.
  const double ln_half_n = -static_cast<double>(n) * std::log(2.0);
  const double lg_n1 = std::lgamma(static_cast<double>(n) + 1);
  double tail = 0;
  for (long long i = 0; i <= k; ++i)
    tail += std::exp(lg_n1 - std::lgamma(static_cast<double>(i) + 1) - std::lgamma(static_cast<double>(n - i) + 1) +
                     ln_half_n);
  // Doubling makes the test two-sided: b=1, c=5 gives 2 * 7/64 = 0.21875. An even split would
  // exceed 1.
  return std::min(1.0, 2 * tail);
}

}  // namespace gesture
