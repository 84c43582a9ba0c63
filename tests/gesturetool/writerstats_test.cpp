// The figures over writers against values worked out by hand, and the bootstrap against the
// exact distribution of a set small enough to enumerate.

#include "writerstats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "xml.h"

namespace gesture {
namespace {

// Five writers, two programs; {writer, samples, top-1, top-3} of each.
//   writer  samples  A top-1  A top-3  B top-1   d = A - B (share)
//   0       4        4        4        2         1 - 1/2   =  1/2
//   1       4        3        4        3         0
//   2       2        2        2        1         1 - 1/2   =  1/2
//   3       4        3        3        2         3/4 - 1/2 =  1/4
//   4       4        1        3        2         1/4 - 1/2 = -1/4
const std::vector<WriterFigures> kA = {{0, 4, 0, 4, 4}, {1, 4, 0, 3, 4}, {2, 2, 0, 2, 2}, {3, 4, 0, 3, 3}, {4, 4, 0, 1, 3}};
const std::vector<WriterFigures> kB = {{0, 4, 0, 2, 3}, {1, 4, 0, 3, 3}, {2, 2, 0, 1, 2}, {3, 4, 0, 2, 4}, {4, 4, 0, 2, 2}};

TEST(WriterStats, PerWriterFiguresGatherEachWritersOutcomes) {
  const std::vector<SampleOutcome> outcomes = {
      {7, 0.5, true, true}, {2, 0.25, false, true}, {7, 0.0, false, false}, {2, 1.0, true, true}, {7, 1.0, true, true},
  };
  const std::vector<WriterFigures> w = per_writer(outcomes);
  ASSERT_EQ(w.size(), 2u);  // only writers that have a sample, in index order
  EXPECT_EQ(w[0].writer, 2u);
  EXPECT_EQ(w[0].samples, 2);
  EXPECT_EQ(w[0].credit, 1.25);
  EXPECT_EQ(w[0].top1, 1);
  EXPECT_EQ(w[0].top3, 2);
  EXPECT_EQ(w[1].writer, 7u);
  EXPECT_EQ(w[1].samples, 3);
  EXPECT_EQ(w[1].credit, 1.5);
  EXPECT_EQ(w[1].top1, 2);
  EXPECT_EQ(w[1].top3, 2);
  EXPECT_TRUE(per_writer({}).empty());
}

// The paired test enumerated by hand. The nonzero differences are 1/2, 1/2, 1/4, -1/4, their sum
// 1. Of the 16 sign flips the two halves give +-1 (1 way each) or 0 (2 ways), the quarters +-1/2
// (1 way each) or 0 (2 ways); |sum| >= 1 takes a half sum of +-1 with a quarter sum of the same
// sign (1 way) or 0 (2 ways): 2 * 3 = 6 of 16, p = 3/8. Writer 1's zero would double both counts.
TEST(WriterStats, PairedSignFlipTestWorkedByHand) {
  const PairedWriters q = paired_writers(kA, kB);
  EXPECT_EQ(q.writers, 5u);
  EXPECT_EQ(q.nonzero, 4u);
  EXPECT_TRUE(q.exact);
  EXPECT_EQ(q.p, 3.0 / 8);
  EXPECT_DOUBLE_EQ(q.mean_difference, 1.0 / 5);
  EXPECT_DOUBLE_EQ(q.difference, 13.0 / 18 - 10.0 / 18);  // pooled top-1: 13 and 10 of 18
  EXPECT_LE(q.difference_ci.low, q.difference);
  EXPECT_GE(q.difference_ci.high, q.difference);
  // The other way round the differences change sign and the test does not.
  const PairedWriters r = paired_writers(kB, kA);
  EXPECT_EQ(r.p, 3.0 / 8);
  EXPECT_DOUBLE_EQ(r.mean_difference, -1.0 / 5);
  // Only writers both programs answered count: B without writers 0 and 2 leaves d = 0, 1/4, -1/4,
  // whose flips all reach |sum| >= 0.
  const std::vector<WriterFigures> b_part = {kB[1], kB[3], kB[4]};
  const PairedWriters s = paired_writers(kA, b_part);
  EXPECT_EQ(s.writers, 3u);
  EXPECT_EQ(s.p, 1.0);
  // No writer in common: nothing to test.
  const PairedWriters none = paired_writers(kA, {});
  EXPECT_EQ(none.writers, 0u);
  EXPECT_EQ(none.p, 1.0);
  EXPECT_TRUE(std::isnan(none.difference) && std::isnan(none.difference_ci.low));
}

// Writers of one sample each: d = +1 (A right, B wrong) or -1. With m writers of which j have
// d = -1 the sum is m - 2j, and a flip gives m - 2J with J ~ B(m, 1/2): p = 2 P(J <= j) for j < m/2.
std::vector<WriterFigures> signs(int m, int negative, bool program_a) {
  std::vector<WriterFigures> w;
  for (int i = 0; i < m; ++i) {
    const bool a_right = i >= negative;
    w.push_back({static_cast<std::uint32_t>(i), 1, 0, (a_right == program_a) ? 1 : 0, 1});
  }
  return w;
}

TEST(WriterStats, SignFlipTestExactUpToTwentyWritersAndDrawnAbove) {
  // m = 20, j = 6: C(20, 0..6) = 1, 20, 190, 1140, 4845, 15504, 38760, summing to 60460.
  const PairedWriters exact = paired_writers(signs(20, 6, true), signs(20, 6, false));
  EXPECT_TRUE(exact.exact);
  EXPECT_EQ(exact.p, 2.0 * 60460 / 1048576);
  // m = 25, j = 8: C(25, 0..8) = 1, 25, 300, 2300, 12650, 53130, 177100, 480700, 1081575, summing
  // to 1807781; p = 2 * 1807781 / 2^25 = 0.10775. 100,000 draws: standard error 0.00098.
  const PairedWriters drawn = paired_writers(signs(25, 8, true), signs(25, 8, false));
  EXPECT_FALSE(drawn.exact);
  EXPECT_NEAR(drawn.p, 2.0 * 1807781 / 33554432, 4 * 0.00098);
  EXPECT_EQ(paired_writers(signs(25, 8, true), signs(25, 8, false)).p, drawn.p);  // seeded
  // All 25 one way: only the observed flip and its mirror are as extreme (2^-24 each time), so
  // the drawn p is (0 + 1) / (100000 + 1), never 0.
  EXPECT_EQ(paired_writers(signs(25, 0, true), signs(25, 0, false)).p, 1.0 / 100001);
}

// Differences in tenths (writers of 10 samples, the better program right on |d| of them, the
// other on none) whose flips reach the observed |sum| exactly, which rounding puts a hair on
// either side of the observed sum, summed in another order: the tolerance counts them all.
TEST(WriterStats, SignFlipTiesInMagnitudeCountAsExtreme) {
  const struct {
    std::vector<int> tenths;
    double p;
  } cases[] = {
      // sum 0.5; flipping a subset F gives 0.5 - 2 sum(F), as extreme when sum(F) <= 0 or
      // sum(F) >= 0.5: {}, {-.3}, {.5}, {.1,-.3}, {.2,-.3}, {.1,.5}, {.2,.5}, {.1,.2,-.3},
      // {.1,.2,.5} and all four, 10 of 16
      {{1, 2, -3, 5}, 10.0 / 16},
      // sum 0.8, all of one sign: only the observed flip and its mirror, 2 of 8 (summed in
      // halves, both come out below the observed 0.8 without the tolerance)
      {{1, 5, 2}, 2.0 / 8},
      // sum 0.1, the least any flip can reach: all 16
      {{1, 2, -5, 3}, 1.0},
  };
  for (const auto& c : cases) {
    std::vector<WriterFigures> a, b;
    for (std::size_t i = 0; i < c.tenths.size(); ++i) {
      const auto w = static_cast<std::uint32_t>(i);
      const int t = c.tenths[i];
      a.push_back({w, 10, 0, std::max(t, 0), 10});
      b.push_back({w, 10, 0, std::max(-t, 0), 10});
    }
    EXPECT_EQ(paired_writers(a, b).p, c.p) << c.tenths.size() << " writers, first " << c.tenths[0];
  }
}

TEST(WriterStats, HolmWorkedByHand) {
  const struct {
    std::vector<double> p, adjusted;
  } cases[] = {
      // sorted .005 .01 .03 .04 times 4 3 2 1: .02 .03 .06 .04, the last raised to .06
      {{0.01, 0.04, 0.03, 0.005}, {0.03, 0.06, 0.06, 0.02}},
      // capped at 1; a NaN is no member of the family (m = 2)
      {{0.5, 0.6, NAN}, {1.0, 1.0, NAN}},
      // ties: .02 * 3 and .02 * 2, the running maximum keeps both at .06
      {{0.02, 0.2, 0.02}, {0.06, 0.2, 0.06}},
      {{0.3}, {0.3}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<double> got = holm_adjusted(c.p);
    ASSERT_EQ(got.size(), c.adjusted.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(c.adjusted[i]))
        EXPECT_TRUE(std::isnan(got[i])) << i;
      else
        EXPECT_DOUBLE_EQ(got[i], c.adjusted[i]) << i;
    }
  }
}

TEST(WriterStats, ChiSquareUpperTailAtTableValues) {
  const struct {
    double x;
    int df;
    double p;
  } cases[] = {
      {3.841458820694124, 1, 0.05},  // the 95% points of the standard table
      {5.991464547107979, 2, 0.05},
      {7.814727903251178, 3, 0.05},
      {11.070497693516351, 5, 0.05},
      {16.918977604620448, 9, 0.05},
      {4.0, 4, 3 * std::exp(-2.0)},  // e^(-x/2) (1 + x/2) for 4 degrees
      {0.0, 3, 1.0},
      {2000.0, 1, 0.0},  // far out: underflows to 0 rather than failing
  };
  for (const auto& c : cases) EXPECT_NEAR(chi_square_upper(c.x, c.df), c.p, 1e-12) << c.x << " " << c.df;
}

// N = 4 blocks, k = 3 programs, higher is better:
//   block  A    B    C     ranks
//   1      .9   .8   .7    1    2    3
//   2      .9   .7   .8    1    3    2
//   3      .8   .8   .6    1.5  1.5  3     (a tie of 2: t^3 - t = 6)
//   4      .95  .9   .85   1    2    3
// Mean ranks 4.5/4 = 1.125, 8.5/4 = 2.125, 11/4 = 2.75. Sum of their squares 13.34375, less
// k(k+1)^2/4 = 12 gives 1.34375, times 12N/(k(k+1)) = 4: 5.375. The tie correction
// 1 - 6/(N k (k^2 - 1)) = 1 - 6/96 = 15/16 makes it 86/15. With 2 degrees of freedom
// p = e^(-43/15) = 0.05689. CD = 2.343 sqrt(3 * 4 / (6 * 4)) = 2.343 / sqrt(2) = 1.65675.
TEST(WriterStats, FriedmanAndCriticalDifferenceWorkedByHand) {
  const Friedman f = friedman_test({{0.9, 0.8, 0.7}, {0.9, 0.7, 0.8}, {0.8, 0.8, 0.6}, {0.95, 0.9, 0.85}});
  EXPECT_EQ(f.blocks, 4u);
  EXPECT_EQ(f.programs, 3u);
  ASSERT_EQ(f.mean_ranks.size(), 3u);
  EXPECT_EQ(f.mean_ranks[0], 1.125);
  EXPECT_EQ(f.mean_ranks[1], 2.125);
  EXPECT_EQ(f.mean_ranks[2], 2.75);
  EXPECT_DOUBLE_EQ(f.chi_square, 86.0 / 15);
  EXPECT_NEAR(f.p, std::exp(-43.0 / 15), 1e-12);
  EXPECT_NEAR(f.critical_difference, 2.343 / std::sqrt(2.0), 1e-12);
  // Every block a tie of all: the mean rank for each, nothing to test.
  const Friedman tied = friedman_test({{0.5, 0.5}, {0.7, 0.7}});
  EXPECT_EQ(tied.mean_ranks, (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(tied.chi_square, 0.0);
  EXPECT_EQ(tied.p, 1.0);
  EXPECT_NEAR(tied.critical_difference, 1.960 / std::sqrt(2.0), 1e-12);  // k = 2: 1.96 sqrt(6/12)
  // Tables it cannot rank.
  EXPECT_EQ(friedman_test({}).blocks, 0u);
  EXPECT_EQ(friedman_test({{0.5, 0.6}, {0.5}}).blocks, 0u);
  EXPECT_EQ(friedman_test({{0.5}, {0.7}}).blocks, 0u);
  EXPECT_EQ(friedman_test({{0.5, NAN}}).blocks, 0u);
  // Outside the table of q: no critical difference.
  EXPECT_TRUE(std::isnan(nemenyi_cd(11, 5)));
  EXPECT_TRUE(std::isnan(nemenyi_cd(1, 5)));
  EXPECT_NEAR(nemenyi_cd(10, 10), 3.164 * std::sqrt(110.0 / 60), 1e-12);
}

// The percentile interval of the pooled top-1 / top-3 against its exact value: all 5^5 resamples
// of the five writers, each of probability 5^-5. The Monte Carlo quantile at level a from R draws
// lies between the exact quantiles at a -+ 4 sqrt(a (1 - a) / R), four standard errors.
struct Exact {
  std::vector<double> values;  // sorted
  double quantile(double level) const {  // the smallest value whose share at or below reaches level
    const double at = std::ceil(std::max(0.0, level) * static_cast<double>(values.size()));
    return values[std::clamp(static_cast<std::size_t>(at), std::size_t{1}, values.size()) - 1];
  }
  void expect_near(Interval got, int resamples) const {
    const double lo = 0.025, hi = 0.975;
    const double e_lo = 4 * std::sqrt(lo * (1 - lo) / resamples), e_hi = 4 * std::sqrt(hi * (1 - hi) / resamples);
    EXPECT_GE(got.low, quantile(lo - e_lo));
    EXPECT_LE(got.low, quantile(lo + e_lo));
    EXPECT_GE(got.high, quantile(hi - e_hi));
    EXPECT_LE(got.high, quantile(hi + e_hi));
  }
};

Exact enumerate(std::size_t n, const std::function<double(const std::vector<std::size_t>&)>& figure) {
  Exact e;
  std::vector<std::size_t> pick(n, 0);
  for (;;) {
    e.values.push_back(figure(pick));
    std::size_t i = 0;
    while (i < n && ++pick[i] == n) pick[i++] = 0;
    if (i == n) break;
  }
  std::sort(e.values.begin(), e.values.end());
  return e;
}

TEST(WriterStats, BootstrapIntervalsAgreeWithTheEnumeratedOnes) {
  auto pooled = [](const std::vector<WriterFigures>& w, long long WriterFigures::*right) {
    return [&w, right](const std::vector<std::size_t>& pick) {
      long long n = 0, k = 0;
      for (const std::size_t i : pick) n += w[i].samples, k += w[i].*right;
      return static_cast<double>(k) / static_cast<double>(n);
    };
  };
  const Exact top1 = enumerate(5, pooled(kA, &WriterFigures::top1)), top3 = enumerate(5, pooled(kA, &WriterFigures::top3));
  ASSERT_EQ(top1.values.size(), 3125u);
  const WriterIntervals got = bootstrap_writers(kA);
  top1.expect_near(got.top1, kBootstrapResamples);
  top3.expect_near(got.top3, kBootstrapResamples);
  // The interval over writers is wider than the one over the 18 samples would be: writer 4 is
  // the weak one, and a resample of it alone has top-1 1/4.
  EXPECT_LT(got.top1.low, 13.0 / 18);
  EXPECT_GT(got.top1.high, 13.0 / 18);
  // The pooled difference of two programs, writers drawn jointly.
  const Exact difference = enumerate(5, [](const std::vector<std::size_t>& pick) {
    long long n = 0, ka = 0, kb = 0;
    for (const std::size_t i : pick) n += kA[i].samples, ka += kA[i].top1, kb += kB[i].top1;
    return static_cast<double>(ka) / static_cast<double>(n) - static_cast<double>(kb) / static_cast<double>(n);
  });
  difference.expect_near(paired_writers(kA, kB).difference_ci, kBootstrapResamples);
  // The same seed gives the same interval; the seed is what it depends on.
  const WriterIntervals again = bootstrap_writers(kA);
  EXPECT_EQ(again.top1.low, got.top1.low);
  EXPECT_EQ(again.top1.high, got.top1.high);
}

TEST(WriterStats, BootstrapOfNothingOrOfOneWriter) {
  const WriterIntervals none = bootstrap_writers({});
  EXPECT_TRUE(std::isnan(none.top1.low) && std::isnan(none.top3.high));
  const std::vector<WriterFigures> empty_writer = {{3, 0, 0, 0, 0}};
  EXPECT_TRUE(std::isnan(bootstrap_writers(empty_writer).top1.low));
  const std::vector<WriterFigures> one = {kA[3]};  // every resample is writer 3 again: 3/4 both ends
  const WriterIntervals i = bootstrap_writers(one);
  EXPECT_EQ(i.top1.low, 0.75);
  EXPECT_EQ(i.top1.high, 0.75);
  EXPECT_TRUE(std::isnan(bootstrap_writers(kA, 0).top1.low));
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

void collect_text(const XmlElement& e, std::vector<std::string>& texts) {
  if (local_name(e.name) == "text") texts.push_back(e.text);
  for (const XmlElement& c : e.children) collect_text(c, texts);
}

TEST(WriterStats, CriticalDifferenceDiagramJoinsGroupsAndEscapesNames) {
  // Mean ranks 1, 1.5, 3, 3.8 with CD 1.2: 1 and 1.5 lie within it, 3 and 3.8 too, 1.5 and 3 not.
  const std::vector<std::string> names = {"C", "a<b&\"c\"", "D", "B"};
  const std::vector<double> ranks = {3.0, 1.0, 3.8, 1.5};
  const std::string svg = cd_diagram_svg(names, ranks, 1.2);
  EXPECT_EQ(count(svg, "class=\"group\""), 2u);
  EXPECT_EQ(count(svg, "class=\"cd\""), 1u);
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
  XmlElement root;
  int line = 0;
  std::string error;
  ASSERT_TRUE(parse_xml(svg, root, line, error)) << line << ": " << error;
  EXPECT_EQ(root.name, "svg");
  std::vector<std::string> texts;
  collect_text(root, texts);
  // The axis' numbers, the CD, then the names with their mean ranks from the best (the two best
  // are named on the left).
  const std::vector<std::string> expected = {"1", "2", "3", "4", "CD 1.200", "a<b&\"c\" 1.00", "B 1.50", "C 3.00", "D 3.80"};
  EXPECT_EQ(texts, expected);
  // No CD (k outside the table): no bars, no scale.
  const std::string plain = cd_diagram_svg(names, ranks, NAN);
  EXPECT_EQ(count(plain, "class=\"group\""), 0u);
  EXPECT_EQ(count(plain, "class=\"cd\""), 0u);
  // One group of all when the CD covers the whole spread.
  EXPECT_EQ(count(cd_diagram_svg(names, ranks, 5.0), "class=\"group\""), 1u);
  EXPECT_EQ(cd_diagram_svg(names, {1.0}, 1.0), "");
  EXPECT_EQ(cd_diagram_svg({}, {}, 1.0), "");
  EXPECT_EQ(cd_diagram_svg({"a", "b", "c"}, {1.0, NAN, 2.0}, 1.0), "");
}

}  // namespace
}  // namespace gesture
