#pragma once
// Two rules of the driver that gesturetool keeps too, without linking a driver variant: the
// character filter of version 1.1 (convert names the codes the programs never visit) and the
// credit of one answer (evaluate and report sum it as the driver sums its score). Defined once
// here, so that the driver and the tool cannot drift apart.

namespace harness_rules {

// The codes version 1.1 and the reduced variant hand to the recognizer: 47-57, 64-90, 94-110.
constexpr bool v11_visits(int code) {
  return (code >= 47 && code <= 57) || (code >= 64 && code <= 90) || (code >= 94 && code <= 110);
}

// What one answer earns for a sample of `code`: the weight of the first guess equal to the code
// over the sum of the three weights; 0 when no guess equals it or the weights sum to 0. The
// weights are 16-bit, so their sum, taken in 32 bits or more, cannot wrap.
constexpr double answer_credit(int code, int g1, int g2, int g3, int w1, int w2, int w3) {
  int weight = 0;
  if (g1 == code)
    weight = w1;
  else if (g2 == code)
    weight = w2;
  else if (g3 == code)
    weight = w3;
  else
    return 0.0;
  const long sum = static_cast<long>(w1) + w2 + w3;
  if (sum == 0) return 0.0;
  return static_cast<double>(weight) / static_cast<double>(sum);
}

}  // namespace harness_rules
