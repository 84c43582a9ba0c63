// The prototype-correlation recognizer: resampling, the coefficient, and the guess rule.
#include "correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "gesture_builder.h"
#include "recognizer.h"
#include "reference_guess.h"

namespace {

// A stroke of |n| points whose h is |h0| + index and whose v is |v0| + index.
FixtureStroke numbered(int n, int h0, int v0) {
  FixtureStroke s;
  for (int k = 0; k < n; ++k) s.push_back({h0 + k, v0 + k});
  return s;
}

struct Resampled {
  GestureXY xy;
};

Resampled resample(const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  Resampled r;
  resample_gesture(g.get(), r.xy);
  return r;
}

TEST(Resample, SharesFollowPointCounts) {
  // 30 and 10 points: shares 37.5 and 12.5 become 38 and 13; the second stroke is cut at 12.
  const Resampled r = resample({numbered(30, 0, 0), numbered(10, 1000, 0)});
  for (int k = 0; k < 38; ++k) EXPECT_EQ(r.xy[0][k], static_cast<int>(30.0 / 38 * k)) << k;
  for (int k = 0; k < 12; ++k) EXPECT_EQ(r.xy[0][38 + k], 1000 + static_cast<int>(10.0 / 13 * k)) << k;
  EXPECT_EQ(r.xy[1][49], static_cast<int>(10.0 / 13 * 11));
}

TEST(Resample, OneStroke) {
  const Resampled fifty = resample({numbered(50, 0, 7)});
  const Resampled hundred = resample({numbered(100, 0, 0)});
  const Resampled twenty = resample({numbered(20, 0, 0)});
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(fifty.xy[0][k], k);
    EXPECT_EQ(fifty.xy[1][k], 7 + k);
    EXPECT_EQ(hundred.xy[0][k], 2 * k);
    EXPECT_EQ(twenty.xy[0][k], (2 * k) / 5);  // trunc(20/50 k): each point two or three times
  }
}

TEST(Resample, SharesAddingUpToOtherThanFifty) {
  // 17 + 17 + 17: the third stroke is cut at 16.
  const Resampled over = resample({numbered(10, 0, 0), numbered(10, 100, 0), numbered(10, 200, 0)});
  EXPECT_EQ(over.xy[0][33], 100 + static_cast<int>(10.0 / 17 * 16));
  EXPECT_EQ(over.xy[0][34], 200);
  EXPECT_EQ(over.xy[0][49], 200 + static_cast<int>(10.0 / 17 * 15));
  // 8 + 8 + 33 = 49: the last entry repeats the last stored point.
  const Resampled under = resample({numbered(6, 0, 0), numbered(6, 100, 0), numbered(24, 200, 50)});
  EXPECT_EQ(under.xy[0][48], 200 + static_cast<int>(24.0 / 33 * 32));
  EXPECT_EQ(under.xy[0][49], under.xy[0][48]);
  EXPECT_EQ(under.xy[1][49], under.xy[1][48]);
  // Strokes without any point: 50 entries of 0.
  const Resampled none = resample({{}, {}});
  for (int k = 0; k < 50; ++k) EXPECT_EQ(none.xy[0][k] | none.xy[1][k], 0);
}

// Regression: the point total was summed in 16 bits, so three strokes of 21,846 points (65,538 in
// all) counted as 2 points and the first stroke took all 50 entries.
TEST(Resample, PointTotalBeyond16Bits) {
  const Resampled r = resample({numbered(21846, 0, 0), numbered(21846, 5000, 0), numbered(21846, 10000, 0)});
  // Shares 16.67 become 17, 17 and 17; the third stroke is cut at 16. Steps 21846 / 17.
  const double step = 21846.0 / 17;
  for (int k = 0; k < 17; ++k) {
    EXPECT_EQ(r.xy[0][k], static_cast<int>(step * k)) << k;
    EXPECT_EQ(r.xy[0][17 + k], 5000 + static_cast<int>(step * k)) << k;
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r.xy[0][34 + k], 10000 + static_cast<int>(step * k)) << k;
}

TEST(RoundShare, HalfUpFromTheTruncation) {
  EXPECT_EQ(round_share(37.5f), 38);
  EXPECT_EQ(round_share(12.5f), 13);
  EXPECT_EQ(round_share(12.49f), 12);
  EXPECT_EQ(round_share(-0.7f), 0);
  EXPECT_EQ(round_share(1e9f), 32767);
}

TEST(Correlate, Coefficients) {
  INT16 up[50], down[50], flat[50], other_flat[50], bumpy[50];
  for (int j = 0; j < 50; ++j) {
    up[j] = static_cast<INT16>(100 + 3 * j);
    down[j] = static_cast<INT16>(400 - 2 * j);
    flat[j] = 120;
    other_flat[j] = 300;
    bumpy[j] = static_cast<INT16>(100 + (j % 2) * 10);
  }
  EXPECT_FLOAT_EQ(correlate(up, up, 50), 1.0f);
  EXPECT_NEAR(correlate(up, down, 50), -0.9999333f, 1e-6);  // the truncated mean 173 of 173.5 shows
  EXPECT_EQ(correlate(flat, other_flat, 50), 1.0f);         // both constant
  EXPECT_EQ(correlate(flat, up, 50), 0.0f);                 // one constant
  // Means are truncated integers: x = 0 0 1, y = 0 1 1 with means 0 and 0 give 1 / sqrt(1 * 2).
  const INT16 x[] = {0, 0, 1};
  const INT16 y[] = {0, 1, 1};
  EXPECT_FLOAT_EQ(correlate(x, y, 3), static_cast<float>(1.0 / std::sqrt(2.0)));
  EXPECT_NEAR(correlate(bumpy, up, 50), 0.0346f, 1e-3);
}

// Regression: deviations of some 6,500 units and more wrapped the 32-bit sums; a row spanning
// 31,600 units gave a coefficient near 10 against a small one.
TEST(Correlate, SumsBeyond32Bits) {
  INT16 small[50], wide[50], wide_down[50], steps[50];
  for (int j = 0; j < 50; ++j) {
    small[j] = static_cast<INT16>(100 + 2 * j);
    wide[j] = static_cast<INT16>(100 + 645 * j);
    wide_down[j] = static_cast<INT16>(32000 - 640 * j);
    steps[j] = static_cast<INT16>(j < 25 ? 100 : 30000);  // deviations of 14,950: 32 bits wrap
  }
  const struct {
    const INT16* x;
    const INT16* y;
  } rows[] = {{small, wide}, {wide, small}, {wide, wide}, {wide, wide_down}, {steps, wide}, {steps, small}};
  for (const auto& r : rows) {
    const float want = reference_correlate(r.x, r.y);
    EXPECT_EQ(correlate(r.x, r.y, 50), want) << &r - rows;
    EXPECT_LE(std::fabs(want), 1.0f);
  }
}

// The recognizer keeps its prototypes in module state: every test starts it afresh, with the
// kernel this processor would use.
class GuessTest : public testing::Test {
 protected:
  void SetUp() override {
    rec_InitRecognizer();
    ASSERT_TRUE(select_dot_kernel(best_dot_kernel()));
  }
  void TearDown() override { rec_InitRecognizer(); }

  // Trains the recognizer and the reference alike; returns the trace.
  std::string train(const FixtureGesture& strokes, char code) {
    GestureHolder g(strokes);
    reference_.train(g.get(), code);
    testing::internal::CaptureStdout();
    rec_Train(g.get(), code);
    return testing::internal::GetCapturedStdout();
  }

  // Guesses into |g1| and |w1|; checks the other results are 0 and returns the trace.
  std::string guess(const FixtureGesture& strokes, INT16& g1, INT16& w1) {
    GestureHolder g(strokes);
    INT16 g2 = -1, g3 = -1, w2 = 5, w3 = 5;
    g1 = -1;
    w1 = 0;
    testing::internal::CaptureStdout();
    rec_Guess(g.get(), &g1, &g2, &g3, &w1, &w2, &w3);
    EXPECT_EQ(g2 | g3 | w2 | w3, 0);
    return testing::internal::GetCapturedStdout();
  }

  // Whether the recognizer's guess and weight for |strokes| are the reference's.
  void expect_reference(const FixtureGesture& strokes, const std::string& what) {
    INT16 g1, w1;
    guess(strokes, g1, w1);
    GestureHolder g(strokes);
    const auto [want_g, want_w] = reference_.guess(g.get());
    EXPECT_EQ(g1, want_g) << what;
    EXPECT_EQ(w1, want_w) << what;
  }

  ReferenceModel reference_;
};

TEST_F(GuessTest, NearestPrototypeRules) {
  INT16 g1, w1;

  // Nothing trained with one stroke: the presets become 0.
  EXPECT_EQ(guess({numbered(30, 100, 100)}, g1, w1), std::string("\n### CHAR finally evaluated as \0 with prob 0", 44));
  EXPECT_EQ(g1, 0);
  EXPECT_EQ(w1, 0);

  // Two identical prototypes of different characters: the earlier wins.
  EXPECT_EQ(train({numbered(30, 100, 100)}, 'A'), "\n>For char 65 (A), number strokes = 1");
  train({numbered(30, 100, 100)}, 'B');
  EXPECT_EQ(guess({numbered(30, 100, 100)}, g1, w1), "\n### CHAR finally evaluated as A with prob 100");
  EXPECT_EQ(g1, 'A');
  EXPECT_EQ(w1, 100);

  // Only similarities above 0 win: an anti-correlated prototype leaves 0.
  FixtureStroke rising = numbered(50, 100, 100);
  const FixtureStroke reversed(rising.rbegin(), rising.rend());
  train({rising, rising}, 'C');
  guess({reversed, reversed}, g1, w1);
  EXPECT_EQ(g1, 0);
  EXPECT_EQ(w1, 0);
}

// A start after an earlier one (only tests start twice) releases that one's prototypes.
TEST_F(GuessTest, StartingAgainForgetsThePrototypes) {
  const FixtureGesture sample = {numbered(30, 100, 100), numbered(5, 0, 0), numbered(5, 9, 9), numbered(7, 3, 3)};
  train(sample, 'Q');
  INT16 g1, w1;
  guess(sample, g1, w1);
  EXPECT_EQ(g1, 'Q');
  rec_InitRecognizer();
  guess(sample, g1, w1);
  EXPECT_EQ(g1, 0);
  EXPECT_EQ(w1, 0);
}

// A one-stroke gesture of 50 points, which resampling takes point for point: row 0 is |xs|, row 1
// |ys|.
FixtureGesture rows(const std::vector<int>& xs, const std::vector<int>& ys) {
  FixtureStroke s;
  for (std::size_t j = 0; j < 50; ++j) s.push_back({xs[j], ys[j]});
  return {s};
}

// 50 values: |base| + |step| * j, then the given values over the first ones.
std::vector<int> ramp(int base, int step, std::vector<int> first = {}) {
  std::vector<int> v(50);
  for (int j = 0; j < 50; ++j) v[static_cast<std::size_t>(j)] = base + step * j;
  for (std::size_t j = 0; j < first.size(); ++j) v[j] = first[j];
  return v;
}

// 50 values: the given ones, then 0.
std::vector<int> lead(std::vector<int> first) {
  first.resize(50, 0);
  return first;
}

// Crafted prototypes and samples at the edge of each shortcut of the guess (blocks of 16
// prototypes, the bound from the leading transform coefficients and its margin, the seed of the
// best weight, rows without spread, sums beyond 32 bits), run with each kernel: the guess and
// weight must be those of the plain reference loop. A failing row means a shortcut changed a result.
class ShortcutTest : public GuessTest, public testing::WithParamInterface<DotKernel> {
 protected:
  void SetUp() override {
    GuessTest::SetUp();
    if (!select_dot_kernel(GetParam())) GTEST_SKIP() << "this processor lacks the kernel";
  }
};

TEST_P(ShortcutTest, SameGuessAsThePlainLoop) {
  const std::vector<int> up = ramp(100, 3);
  const std::vector<int> flat = ramp(250, 0);
  std::vector<std::pair<FixtureGesture, char>> near_best = {{rows(up, lead({1500, 1500, 0, 0, -3000})), 'h'}};
  for (int p = 1; p < 16; ++p) near_best.push_back({rows(ramp(400, -3), lead({-1500, 1500})), 'z'});
  near_best.push_back({rows(up, lead({1500, 1500, 1, 0, -3001})), 'i'});
  near_best.push_back({rows(up, lead({1500, 1500, -1, 0, -2999})), 'j'});
  near_best.push_back({rows(ramp(107, 3), lead({1500, 1500, 1, 0, -3001})), 'k'});
  for (int p = 19; p < 32; ++p) near_best.push_back({rows(ramp(400, -3), lead({-1500, 1500})), 'z'});
  // Alone in the next block: x rows that correlate only at 0.076 with the first sample's and its
  // very y rows, a mean of 0.538. Its block passes the test of the x rows alone only by the bound
  // of 1 on the y rows' coefficient.
  std::vector<int> zigzag = ramp(100, 1);
  for (std::size_t j = 1; j < 50; j += 2) zigzag[j] += 700;
  near_best.push_back({rows(zigzag, lead({1500, -1500, 1, -1})), 'y'});
  struct Case {
    const char* what;
    std::vector<std::pair<FixtureGesture, char>> prototypes;
    std::vector<FixtureGesture> samples;
  };
  // Rows made of the kept frequencies alone (the bound's rest is then only its cushion) and the
  // same rows with a zigzag of the highest frequency on top, which the bound sees only through
  // the rest: the sample's bound against its own row is 1 up to rounding.
  const auto wave = [](int k, int amplitude, int ripple) {
    std::vector<int> v(50);
    for (std::size_t j = 0; j < 50; ++j) {
      const double c = std::cos(3.14159265358979 * (static_cast<double>(j) + 0.5) * k / 50);
      v[j] = 2000 + static_cast<int>(std::lround(amplitude * c)) + (j % 2 == 0 ? ripple : -ripple);
    }
    return v;
  };
  const Case cases[] = {
      {"rows of the kept frequencies alone and with a zigzag on top",
       {{rows(wave(1, 900, 0), wave(2, 700, 0)), 'p'},
        {rows(wave(1, 900, 40), wave(2, 700, 0)), 'q'},
        {rows(wave(1, 900, 0), wave(2, 700, -40)), 'r'},
        {rows(wave(6, 900, 0), wave(3, 700, 0)), 's'},
        {rows(wave(7, 900, 0), wave(3, 700, 0)), 't'}},
       {rows(wave(1, 900, 0), wave(2, 700, 0)), rows(wave(1, 900, 40), wave(2, 700, -40)),
        rows(wave(1, 900, 20), wave(2, 700, 20)), rows(wave(7, 900, 0), wave(3, 700, 5)),
        rows(wave(6, 900, 300), wave(3, 700, 0))}},
      {"a prototype without spread in one row or both",
       {{rows(flat, up), 'a'}, {rows(up, flat), 'b'}, {rows(flat, flat), 'c'}, {rows(up, ramp(90, 2)), 'd'}},
       {rows(ramp(300, 0), up), rows(up, ramp(7, 0)), rows(ramp(1, 0), ramp(2, 0)), rows(up, up)}},
      {"a flat sample against prototypes with and without spread",
       {{rows(up, ramp(400, -1)), 'e'}, {rows(flat, up), 'f'}, {rows(up, flat), 'g'}},
       {rows(ramp(120, 0), ramp(130, 0)), rows(ramp(120, 0), up), rows(up, ramp(130, 0))}},
      // x rows alike (coefficient 1); y rows of cross sum 0, then 1, then -1, with spreads near
      // 4.5e6 and 1.35e7: means of exactly 0.5, 0.5 + 6e-8 (which replaces the best of 50) and
      // just below 0.5; the estimates lie well inside the margin. Then a shifted copy: equal, it
      // does not replace.
      {"estimates inside the margin of the best",
       near_best,
       {rows(up, lead({1500, -1500, 1, -1})), rows(ramp(100, 3), lead({1500, 1500, 1, 0, -3001}))}},
      // Deviations of 15,800 and 20,000 units: 32-bit sums of squares wrap, and cross sums with
      // samples of deviations of 5,000 exceed 32 bits (the exact path forms them in 64 bits). A
      // sample or prototype whose deviations need more than 16 bits (49 values at -32,000, one at
      // 32,000: a deviation of 62,720) always takes the exact path.
      {"sums beyond 32 bits and deviations beyond 16",
       {{rows(ramp(100, 645), ramp(100, 645)), 'l'},
        {rows(ramp(-20000, 816), ramp(20000, -816)), 'm'},
        {rows(ramp(-32000, 0, {32000}), up), 'n'},
        {rows(ramp(100, 2), ramp(100, 1)), 'o'}},
       {rows(ramp(100, 2), ramp(100, 1)), rows(ramp(-5000, 204), ramp(5000, -204)), rows(ramp(-32000, 0, {32000}), up),
        rows(ramp(-32000, 0, {0, 32000}), ramp(32767, -1337))}},
  };
  for (const Case& c : cases) {
    rec_InitRecognizer();
    reference_ = ReferenceModel();
    for (const auto& [gesture, code] : c.prototypes) train(gesture, code);
    for (const FixtureGesture& sample : c.samples) expect_reference(sample, c.what);
  }

  // Across blocks: 40 prototypes (two whole blocks and part of a third), identical ones on both
  // sides of a block edge, and pseudo-random three-stroke gestures among them.
  rec_InitRecognizer();
  reference_ = ReferenceModel();
  std::uint32_t state = 12345;
  auto next = [&state](int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  };
  auto random_gesture = [&]() {
    FixtureGesture g(3);
    for (FixtureStroke& s : g) {
      const int n = 1 + next(40);
      for (int k = 0; k < n; ++k) s.push_back({100 + next(400), 100 + next(400)});
    }
    return g;
  };
  const FixtureGesture twin = random_gesture();
  for (int p = 0; p < 40; ++p)
    train(p == 15 || p == 16 || p == 33 ? twin : random_gesture(), static_cast<char>('a' + p % 13));
  expect_reference(twin, "identical prototypes at a block edge");
  for (int t = 0; t < 60; ++t) expect_reference(random_gesture(), "pseudo-random");

  // 300 jittered copies of one two-stroke gesture, and samples jittered alike: similarities crowd
  // within a few hundredths of each other, so that many prototypes share the best integer weight
  // and the answer rests on which of them beats its truncation last (a best of 97.9 held as 97
  // and a later 97.5 that replaces it), with the largest bound often not on the best prototype.
  rec_InitRecognizer();
  reference_ = ReferenceModel();
  FixtureGesture base(2);
  for (FixtureStroke& s : base) {
    for (int k = 0; k < 30; ++k) s.push_back({100 + 10 * k + next(30), 300 + next(200)});
  }
  auto jittered = [&](int amount) {
    FixtureGesture g = base;
    for (FixtureStroke& s : g) {
      for (FixturePoint& point : s) point = {point.x + next(amount), point.y + next(amount)};
    }
    return g;
  };
  for (int p = 0; p < 300; ++p) train(jittered(25), static_cast<char>('a' + p % 26));
  for (int t = 0; t < 60; ++t) expect_reference(jittered(25), "jittered copies");
}

INSTANTIATE_TEST_SUITE_P(Kernels, ShortcutTest,
                         testing::Values(DotKernel::portable, DotKernel::avx2, DotKernel::avx512),
                         [](const testing::TestParamInfo<DotKernel>& kernel) {
                           switch (kernel.param) {
                             case DotKernel::avx2:
                               return std::string("avx2");
                             case DotKernel::avx512:
                               return std::string("avx512");
                             default:
                               return std::string("portable");
                           }
                         });

}  // namespace
