// The numbers of gesturetool evaluate against values worked out by hand.

#include "evalstats.h"

#include <gtest/gtest.h>

namespace gesture {
namespace {

TEST(EvalStats, WilsonIntervalsWorkedByHand) {
  // p = k/n, z = 1.96: centre (p + z²/2n) / (1 + z²/n), half-width z/(1 + z²/n) sqrt(p(1-p)/n + z²/4n²).
  const struct {
    long long k, n;
    double low, high;
  } cases[] = {
      {8, 10, 0.490162, 0.943318},  // the textbook case
      {0, 5, 0.0, 0.434482},        // none right: the interval still has width
      {5, 5, 0.565518, 1.0},        // all right
      {4, 6, 0.299993, 0.903229},
  };
  for (const auto& c : cases) {
    const Interval i = wilson95(c.k, c.n);
    EXPECT_NEAR(i.low, c.low, 1e-6) << c.k << "/" << c.n;
    EXPECT_NEAR(i.high, c.high, 1e-6) << c.k << "/" << c.n;
  }
  EXPECT_EQ(wilson95(0, 0).low, 0.0);
  EXPECT_EQ(wilson95(0, 0).high, 0.0);
}

TEST(EvalStats, ExactMcNemarWorkedByHand) {
  // p = 2 · sum_{i <= min(b, c)} C(b + c, i) / 2^(b + c), at most 1.
  const struct {
    long long b, c;
    double p;
  } cases[] = {
      {1, 6, 2.0 * (1 + 7) / 128},        // 0.125
      {0, 5, 2.0 / 32},                   // one-sided all the way
      {3, 1, 2.0 * (1 + 4) / 16},         // order of the two does not matter
      {1, 3, 2.0 * (1 + 4) / 16},
      {2, 2, 1.0},                        // an even split: the sum passes 1/2 and is capped
      {0, 0, 1.0},                        // no disagreement at all
      {10, 0, 2.0 / 1024},
  };
  for (const auto& c : cases) EXPECT_NEAR(mcnemar_exact(c.b, c.c), c.p, 1e-12) << c.b << " " << c.c;
  // Large tables stay finite and tiny instead of overflowing: 2 · 2^-2000.
  EXPECT_GE(mcnemar_exact(2000, 0), 0.0);
  EXPECT_LT(mcnemar_exact(2000, 0), 1e-300);
  EXPECT_NEAR(mcnemar_exact(5000, 5000), 1.0, 1e-9);
}

std::vector<AnswerLine> parsed(const std::string& text) {
  std::vector<AnswerLine> lines;
  EXPECT_EQ(parse_answers(text, lines), "");
  return lines;
}

TEST(EvalStats, CreditAndCorrectnessAsTheHarnessCountsThem) {
  const auto a = parsed(
      "t.dat\t65\t1\t65\t60\t66\t40\t-1\t0\t0.600000\n"   // first guess right: 60/100
      "t.dat\t65\t2\t66\t60\t65\t40\t-1\t0\t0.400000\n"   // second guess: top-3 only
      "t.dat\t65\t3\t65\t0\t-1\t0\t-1\t0\t0.000000\n"     // right with weight 0: no credit, a top-1 hit
      "t.dat\t0\t4\t0\t0\t0\t0\t0\t0\t0.000000\n"         // code 0 guessed 0 with weight 0 is no guess
      "a\tb.dat\t66\t5\t66\t3\t66\t3\t66\t3\t0.333333\n"); // a tab in the file name; three equal guesses
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[4].file, "a\tb.dat");
  const double credit[] = {0.6, 0.4, 0.0, 0.0, 1.0 / 3};
  const bool top1[] = {true, false, true, false, true}, top3[] = {true, true, true, false, true};
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(answer_credit(a[k]), credit[k]) << k;
    EXPECT_EQ(top1_right(a[k]), top1[k]) << k;
    EXPECT_EQ(top3_right(a[k]), top3[k]) << k;
  }
  EXPECT_TRUE(is_no_guess(-1, 0));
  EXPECT_TRUE(is_no_guess(0, 0));
  EXPECT_FALSE(is_no_guess(0, 5));
  EXPECT_EQ(score_text(2.5, 3), "Score: 2/3 = 83.3%");
}

TEST(EvalStats, MalformedLogsNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"t\t65\t1\t65\t100\t-1\t0\t-1\t0\t1.0", "line 1: cut short (no line end)"},
      {"t\t65\t1\t65\t100\t-1\t0\t1.0\n", "line 1: expected 10 fields separated by tabs, got 8"},
      {"t\t65\t1\t65\t100\t-1\t0\t-1\t0\t1.000000\nt\t65\t2\t65\t99999\t-1\t0\t-1\t0\t1.000000\n",
       "line 2: w1: expected a 16-bit integer, got '99999'"},
      {"t\t65\t1\t65\t100\t-1\t0\t-1\t0\t1.0\n", "line 1: credit 1.0 where the weights give 1.000000"},
      {"t\t65\t1\t65\t100\t-1\t0\t-1\t0\tx\n", "line 1: credit: expected a number, got 'x'"},
  };
  for (const auto& c : cases) {
    std::vector<AnswerLine> lines;
    EXPECT_EQ(parse_answers(c.text, lines), c.error) << c.text;
  }
}

TEST(EvalStats, ShardsMergeIntoTheHarnessVisitingOrder) {
  // Columns 1-2 and 3-4 of codes 48 and 65: the unsharded order is by code, then column.
  const auto first = parsed("t\t48\t1\t48\t1\t-1\t0\t-1\t0\t1.000000\nt\t48\t2\t48\t1\t-1\t0\t-1\t0\t1.000000\n"
                            "t\t65\t1\t65\t1\t-1\t0\t-1\t0\t1.000000\n");
  const auto second = parsed("t\t48\t3\t48\t1\t-1\t0\t-1\t0\t1.000000\nt\t65\t3\t65\t1\t-1\t0\t-1\t0\t1.000000\n"
                             "t\t65\t4\t65\t1\t-1\t0\t-1\t0\t1.000000\n");
  const auto merged = merge_shards({first, second, {}});
  std::vector<std::pair<int, int>> order;
  for (const AnswerLine& a : merged) order.emplace_back(a.code, a.column);
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{48, 1}, {48, 2}, {48, 3}, {65, 1}, {65, 3}, {65, 4}}));
}

}  // namespace
}  // namespace gesture
