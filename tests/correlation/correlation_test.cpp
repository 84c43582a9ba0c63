// The prototype-correlation recognizer: resampling, the coefficient, and the guess rule.
#include "correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "gesture_builder.h"
#include "recognizer.h"

namespace {

// A stroke of |n| points whose h is |h0| + index and whose v is |v0| + index.
FixtureStroke numbered(int n, int h0, int v0) {
  FixtureStroke s;
  for (int k = 0; k < n; ++k) s.push_back({h0 + k, v0 + k});
  return s;
}

// The plain computation that every shortcut of the recognizer must agree with: the means, then the
// sums of products in 64 bits, then the double root and division.
float reference_correlate(const INT16* x, const INT16* y) {
  std::int64_t ax = 0, ay = 0;
  for (int j = 0; j < 50; ++j) {
    ax += x[j];
    ay += y[j];
  }
  ax /= 50;
  ay /= 50;
  std::int64_t sxx = 0, syy = 0, sxy = 0;
  for (int j = 0; j < 50; ++j) {
    sxx += (x[j] - ax) * (x[j] - ax);
    syy += (y[j] - ay) * (y[j] - ay);
    sxy += (x[j] - ax) * (y[j] - ay);
  }
  if (sxx == 0 || syy == 0) return sxx == 0 && syy == 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy)));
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

// The recognizer keeps its prototypes for the whole process, so the guess rules are checked in
// one sequence, each case with its own stroke count (prototypes of other counts are passed over).
TEST(Guess, NearestPrototypeRules) {
  // Each call returns its trace.
  auto guess = [](const FixtureGesture& strokes, INT16& g1, INT16& w1) {
    GestureHolder g(strokes);
    INT16 g2 = -1, g3 = -1, w2 = 5, w3 = 5;
    g1 = -1;
    w1 = 0;
    testing::internal::CaptureStdout();
    rec_Guess(g.get(), &g1, &g2, &g3, &w1, &w2, &w3);
    EXPECT_EQ(g2 | g3 | w2 | w3, 0);
    return testing::internal::GetCapturedStdout();
  };
  auto train = [](const FixtureGesture& strokes, char code) {
    GestureHolder g(strokes);
    testing::internal::CaptureStdout();
    rec_Train(g.get(), code);
    return testing::internal::GetCapturedStdout();
  };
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

  // Against the reference computation, over pseudo-random three-stroke gestures.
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
  std::vector<std::pair<FixtureGesture, char>> prototypes;
  for (int p = 0; p < 60; ++p) {
    prototypes.push_back({random_gesture(), static_cast<char>('a' + p % 13)});
    train(prototypes.back().first, prototypes.back().second);
  }
  for (int t = 0; t < 60; ++t) {
    const FixtureGesture sample = random_gesture();
    Resampled s = resample(sample);
    INT16 want_g = 0, want_w = 0;
    for (const auto& [proto, code] : prototypes) {
      Resampled p = resample(proto);
      const float sum = correlate(s.xy[0], p.xy[0], 50) + correlate(s.xy[1], p.xy[1], 50);
      const float mean = static_cast<float>(sum / 2.0);
      if (mean * 100.0 > want_w) {
        want_w = static_cast<INT16>(mean * 100.0);
        want_g = code;
      }
    }
    guess(sample, g1, w1);
    EXPECT_EQ(g1, want_g);
    EXPECT_EQ(w1, want_w);
  }
}

// A start after an earlier one (only tests start twice) releases that one's prototypes.
TEST(Guess, StartingAgainForgetsThePrototypes) {
  const FixtureGesture sample = {numbered(30, 100, 100), numbered(5, 0, 0), numbered(5, 9, 9), numbered(7, 3, 3)};
  INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
  GestureHolder g(sample);
  testing::internal::CaptureStdout();
  rec_Train(g.get(), 'Q');
  rec_Guess(g.get(), &g1, &g2, &g3, &w1, &w2, &w3);
  EXPECT_EQ(g1, 'Q');
  rec_InitRecognizer();
  rec_Guess(g.get(), &g1, &g2, &g3, &w1, &w2, &w3);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g1, 0);
  EXPECT_EQ(w1, 0);
}

}  // namespace
