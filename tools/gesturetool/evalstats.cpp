/*
 * Turns the text of an answers log into checked records and works out the figures of an evaluation
 * from them. The predicates and the credit look at one answer at a time; the interval and the
 * exact test need counts alone, so a caller first tallies the answers and then asks for those.
 * Nothing here keeps state between calls.
 */
#include "evalstats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "textscan.h"

namespace gesture {

std::string parse_answers(std::string_view text, std::vector<AnswerLine>& lines) {
  std::size_t pos = 0;
  std::string_view line;
  for (long long n = 1; next_line(text, pos, line); ++n) {
    auto fail = [&](const std::string& what) { return "line " + std::to_string(n) + ": " + what; };
    if (pos > text.size()) return fail("cut short (no line end)");
    AnswerLine a;
    a.text = line;
    // The data file's name may hold tabs: the nine numbers are taken from the right.
    std::string_view fields[9];
    std::string_view rest = line;
    for (int k = 8; k >= 0; --k) {
      const std::size_t tab = rest.rfind('\t');
      if (tab == std::string_view::npos) return fail("expected 10 fields separated by tabs");
      fields[k] = rest.substr(tab + 1);
      rest = rest.substr(0, tab);
    }
    a.file = rest;
    long long v[8];
    for (int k = 0; k < 8; ++k)
      if (!parse_integer(fields[k], v[k]) || v[k] < -32768 || v[k] > 32767)
        return fail("field " + std::to_string(k + 2) + ": expected a 16-bit integer, got '" + std::string(fields[k]) +
                    "'");
    // Checked but not kept: AnswerLine has no field for it, and answer_credit works the credit out
    // again from the weights.
    double credit = 0;
    if (!parse_real(fields[8], credit)) return fail("credit: expected a number, got '" + std::string(fields[8]) + "'");
    a.code = static_cast<int>(v[0]);
    a.column = static_cast<int>(v[1]);
    // After code and column the numbers alternate, guess then weight: the second guess (k = 1) is
    // v[4] and its weight v[5].
    for (int k = 0; k < 3; ++k) a.guess[k] = static_cast<int>(v[2 + 2 * k]), a.weight[k] = static_cast<int>(v[3 + 2 * k]);
    // Lines read before a bad one stay in `lines`, so the returned text decides whether they
    // count.
    lines.push_back(std::move(a));
  }
  return "";
}

bool is_no_guess(int guess, int weight) { return (guess == -1 || guess == 0) && weight == 0; }

bool top1_right(const AnswerLine& a) { return a.guess[0] == a.code && !is_no_guess(a.guess[0], a.weight[0]); }

bool top3_right(const AnswerLine& a) {
  for (int k = 0; k < 3; ++k)
    if (a.guess[k] == a.code && !is_no_guess(a.guess[k], a.weight[k])) return true;
  return false;
}

// A code guessed twice earns its first weight alone. Code 65 with guesses 65, 66, 67 and weights
// 60, 30, 10 earns 60 / 100 = 0.6.
double answer_credit(const AnswerLine& a) {
  int weight = 0;
  if (a.guess[0] == a.code)
    weight = a.weight[0];
  else if (a.guess[1] == a.code)
    weight = a.weight[1];
  else if (a.guess[2] == a.code)
    weight = a.weight[2];
  else
    return 0.0;
  const long sum = static_cast<long>(a.weight[0]) + a.weight[1] + a.weight[2];
  if (sum == 0) return 0.0;
  return static_cast<double>(weight) / static_cast<double>(sum);
}

std::vector<AnswerLine> merge_shards(const std::vector<std::vector<AnswerLine>>& shards) {
  std::vector<AnswerLine> all;
  for (const auto& s : shards) all.insert(all.end(), s.begin(), s.end());
  std::stable_sort(all.begin(), all.end(), [](const AnswerLine& a, const AnswerLine& b) { return a.code < b.code; });
  return all;
}

std::string score_text(double right, double total) {
  char s[128];
  std::snprintf(s, sizeof s, "Score: %.0lf/%.0lf = %.1lf%%", right, total, total != 0.0 ? 100.0 * right / total : 0.0);
  return s;
}

// For 8 of 10 the centre is about 0.717 and the half width 0.227, which gives 0.490 to 0.943. The
// bounds are clamped so that rounding cannot leave 0 to 1.
Interval wilson95(long long k, long long n) {
  if (n <= 0) return {};
  constexpr double z = 1.959963984540054;
  const double nn = static_cast<double>(n), p = static_cast<double>(k) / nn, z2 = z * z;
  const double centre = (p + z2 / (2 * nn)) / (1 + z2 / nn);
  const double half = z / (1 + z2 / nn) * std::sqrt(p * (1 - p) / nn + z2 / (4 * nn * nn));
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// With b = 1 and c = 5 the tail is (1 + 6) / 64 and the result 0.21875. An even split counts its
// middle term twice when doubled, hence the cap at 1: b = c = 1 would give 1.5.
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
  return std::min(1.0, 2 * tail);
}

}  // namespace gesture
