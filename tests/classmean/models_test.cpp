// Class-mean models and the nearest-class rule. The recognizer keeps its models for the whole
// process; every test starts it afresh (FreshRecognizer), so the tests pass in any order and all in
// one process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arith16.h"
#include "classmean.h"
#include "gesture_builder.h"
#include "h_mem.h"
#include "recognizer.h"

namespace {

using Vec = std::vector<int>;

struct Description {
  int num_strokes = 0;
  Vec gesture;
  std::vector<Vec> stroke;
};

Description copy_of(const feature_set* set) {
  Description d;
  d.num_strokes = set->num_strokes;
  d.gesture.assign(set->gesture_vec, set->gesture_vec + NUM_GESTURE_FEATURES);
  for (int s = 0; s < set->num_strokes; ++s)
    d.stroke.emplace_back(set->stroke_vecs[s], set->stroke_vecs[s] + NUM_STROKE_FEATURES);
  return d;
}

Description describe(const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  return copy_of(compute_features(g.get()));
}

std::string train(const FixtureGesture& strokes, int code) {
  GestureHolder g(strokes);
  testing::internal::CaptureStdout();
  rec_Train(g.get(), static_cast<INT16>(code));
  return testing::internal::GetCapturedStdout();
}

struct Answer {
  INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
};

// The guess for |strokes|, with the presets the harness sets; prints nothing.
Answer guess(const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  Answer a;
  testing::internal::CaptureStdout();
  rec_Guess(g.get(), &a.g1, &a.g2, &a.g3, &a.w1, &a.w2, &a.w3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(a.g2, -1);
  EXPECT_EQ(a.g3, -1);
  EXPECT_EQ(a.w2 | a.w3, 0);
  return a;
}

// A pseudo-random pen path of |num_strokes| strokes, the same for the same seed.
FixtureGesture scribble(std::uint32_t seed, int num_strokes) {
  std::uint32_t state = seed * 2654435761u + 7u;
  auto next = [&state](int range) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
  };
  FixtureGesture g(static_cast<std::size_t>(num_strokes));
  for (FixtureStroke& s : g) {
    const int n = 2 + next(30);
    int x = 100 + next(300), y = 100 + next(300);
    for (int k = 0; k < n; ++k) {
      x += next(31) - 15;
      y += next(31) - 15;
      s.push_back({x, y});
    }
  }
  return g;
}

Vec mean_of(const std::vector<const Vec*>& vecs) {
  Vec m(vecs[0]->size(), 0);
  for (std::size_t i = 0; i < m.size(); ++i) {
    int sum = 0;
    for (const Vec* v : vecs) sum += (*v)[i];
    m[i] = sum / static_cast<int>(vecs.size());
  }
  return m;
}

// Starts the recognizer afresh: the models and samples of an earlier test are released.
class FreshRecognizer : public testing::Test {
 protected:
  void SetUp() override { rec_InitRecognizer(); }
};
using Models = FreshRecognizer;
using Guess = FreshRecognizer;
using Memory = FreshRecognizer;

TEST_F(Models, MeansOfTheSamplesOfEachCode) {
  const FixtureGesture a1 = scribble(1, 1), a2 = scribble(2, 1);
  const FixtureGesture c1 = scribble(3, 2), c2 = scribble(4, 1), c3 = scribble(5, 2);
  const Description da1 = describe(a1), da2 = describe(a2), dc1 = describe(c1), dc2 = describe(c2), dc3 = describe(c3),
                    db = describe(scribble(6, 3));
  EXPECT_EQ(train(a1, 'A'), "\nTrain: 65");
  train(a2, 'A');
  train(scribble(6, 3), 'B');
  // 'C' mixes stroke counts: the first sample's count holds, and its second stroke is the mean of
  // the samples that have one.
  train(c1, 'C');
  train(c2, 'C');
  train(c3, 'C');
  // Codes beyond the tables are announced and not trained.
  EXPECT_EQ(train(a1, 200), "\nTrain: 200");
  EXPECT_EQ(train(a1, -3), "\nTrain: -3");
  rec_EndTraining();

  const Description ma = copy_of(class_model('A'));
  EXPECT_EQ(ma.num_strokes, 1);
  EXPECT_EQ(ma.gesture, mean_of({&da1.gesture, &da2.gesture}));
  EXPECT_EQ(ma.stroke[0], mean_of({&da1.stroke[0], &da2.stroke[0]}));
  // A single sample is its own model.
  const Description mb = copy_of(class_model('B'));
  EXPECT_EQ(mb.gesture, db.gesture);
  EXPECT_EQ(mb.stroke, db.stroke);
  const Description mc = copy_of(class_model('C'));
  EXPECT_EQ(mc.num_strokes, 2);
  EXPECT_EQ(mc.gesture, mean_of({&dc1.gesture, &dc2.gesture, &dc3.gesture}));
  EXPECT_EQ(mc.stroke[0], mean_of({&dc1.stroke[0], &dc2.stroke[0], &dc3.stroke[0]}));
  EXPECT_EQ(mc.stroke[1], mean_of({&dc1.stroke[1], &dc3.stroke[1]}));
  EXPECT_EQ(class_model('D'), nullptr);
  EXPECT_EQ(class_model(200), nullptr);
}

// A start after an earlier one (only tests start twice) releases that one's models and the
// samples still waiting for the end of training.
TEST_F(Models, StartingAgainForgetsModelsAndSamples) {
  train(scribble(1, 1), 'A');
  rec_EndTraining();
  ASSERT_NE(class_model('A'), nullptr);
  train(scribble(2, 1), 'B');
  rec_InitRecognizer();
  EXPECT_EQ(class_model('A'), nullptr);
  rec_EndTraining();
  EXPECT_EQ(class_model('B'), nullptr);
}

// Regression: the sums of the mean were 16-bit, and a class of a few hundred samples wrapped.
TEST_F(Models, LargeClassMeanDoesNotWrap) {
  const FixtureGesture g = scribble(9, 1);
  const Description d = describe(g);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1000; ++i) {
    GestureHolder h(g);
    rec_Train(h.get(), 'x');
  }
  testing::internal::GetCapturedStdout();
  rec_EndTraining();
  const Description m = copy_of(class_model('x'));
  EXPECT_EQ(m.gesture, d.gesture);
  EXPECT_EQ(m.stroke, d.stroke);
}

TEST_F(Guess, NearestModelOfTheSameStrokeCount) {
  const FixtureGesture across = line_gesture(100, 100, 10, 0, 30);
  const FixtureGesture down = line_gesture(100, 100, 0, 10, 30);
  const FixtureGesture cross = {across[0], {{250, 0}, {250, 300}}};
  train(down, 'P');
  train(across, 'Q');
  train(cross, 'R');
  // Identical models of two codes: the lower code, though trained later.
  train(scribble(20, 4), 'Z');
  train(scribble(20, 4), 'Y');
  rec_EndTraining();

  Answer a = guess(line_gesture(100, 100, 10, 1, 30));
  EXPECT_EQ(a.g1, 'Q');
  EXPECT_EQ(a.w1, 100);
  EXPECT_EQ(guess(down).g1, 'P');
  // The only two-stroke model, however far.
  EXPECT_EQ(guess({down[0], down[0]}).g1, 'R');
  EXPECT_EQ(guess(scribble(20, 4)).g1, 'Y');
  // No model of three strokes: the preset guess stays, with weight 100.
  a = guess(scribble(21, 3));
  EXPECT_EQ(a.g1, -1);
  EXPECT_EQ(a.w1, 100);
}

TEST_F(Guess, SmallestWeightedDistance) {
  // Against the rule written out: stroke distances plus 4 times the gesture distance, ties to the
  // lower code, over pseudo-random two-stroke samples and 40 classes of 3 samples.
  testing::internal::CaptureStdout();
  for (int c = 0; c < 40; ++c) {
    for (int j = 0; j < 3; ++j) {
      GestureHolder g(scribble(static_cast<std::uint32_t>(100 + 3 * c + j), 2));
      rec_Train(g.get(), static_cast<INT16>(48 + c));
    }
  }
  testing::internal::GetCapturedStdout();
  rec_EndTraining();
  auto l1 = [](const Vec& a, const Vec& b) {
    int sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return sum;
  };
  for (std::uint32_t t = 0; t < 50; ++t) {
    const FixtureGesture sample = scribble(5000 + t, 2);
    const Description d = describe(sample);
    int want = -1, best = 0;
    for (int c = 48; c < 88; ++c) {
      const Description m = copy_of(class_model(static_cast<INT16>(c)));
      const int dist = 4 * l1(d.gesture, m.gesture) + l1(d.stroke[0], m.stroke[0]) + l1(d.stroke[1], m.stroke[1]);
      if (want < 0 || dist < best) want = c, best = dist;
    }
    EXPECT_EQ(guess(sample).g1, want) << t;
  }
}

TEST_F(Guess, NoHeapOperationOnceTheWorkRecordsHaveGrown) {
  testing::internal::CaptureStdout();
  for (int c = 0; c < 20; ++c) {
    GestureHolder g(scribble(static_cast<std::uint32_t>(700 + c), 1 + c % 3));
    rec_Train(g.get(), static_cast<INT16>(48 + c));
  }
  testing::internal::GetCapturedStdout();
  rec_EndTraining();
  // A guess of three strokes of 40 points grows the work records and the vectors; every later guess
  // of as many strokes and points or fewer reuses them.
  const FixtureStroke long_stroke = line_gesture(100, 100, 3, 2, 40)[0];
  guess({long_stroke, long_stroke, long_stroke});
  // Each sample is built from the counted heap before its guess: only the guess is counted.
  for (std::uint32_t t = 0; t < 30; ++t) {
    GestureHolder g(scribble(801 + t, 1 + static_cast<int>(t % 3)));
    Answer a;
    const INT32 before = num_operations;
    rec_Guess(g.get(), &a.g1, &a.g2, &a.g3, &a.w1, &a.w2, &a.w3);
    EXPECT_EQ(num_operations, before) << "guess " << t;
  }
}

TEST(Distance, SixteenBitSums) {
  struct Case {
    Vec a, b;
    int want;
  };
  const Case cases[] = {
      {{5, 1, 200}, {1, 5, 100}, 108},
      {{20000, 20000, 1}, {0, 0, 1}, 40000 - 65536},  // the sum wraps
      {{30000, 0, 0}, {-30000, 0, 0}, 5536},          // so does the difference
  };
  for (const Case& c : cases) {
    const std::vector<INT16> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
    EXPECT_EQ(l1_distance(3, a.data(), b.data()), c.want);
  }
}

// The sums are formed eight values at a time: every length, lane edges and the wrapping
// differences give what one value at a time in 16-bit arithmetic gives.
TEST(Distance, EightAtATimeAsOneAtATime) {
  struct Case {
    const char* what;
    std::vector<INT16> a, b;
    int want;
  };
  const std::vector<INT16> ramp16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::vector<INT16> ramp17 = ramp16;
  ramp17.push_back(1000);
  const Case cases[] = {
      {"two whole lanes", ramp16, std::vector<INT16>(16, 0), 120},
      {"and one value after them", ramp17, std::vector<INT16>(17, 0), 1120},
      // 32767 - -1 is -32768 in 16 bits, whose magnitude is itself; 55 of them sum to -32768.
      {"every difference wraps", std::vector<INT16>(55, 32767), std::vector<INT16>(55, -1), -32768},
      {"none", {}, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l1_distance(static_cast<int>(c.a.size()), c.a.data(), c.b.data()), c.want) << c.what;
  }
  std::uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<INT16>(static_cast<std::uint16_t>(state >> 16));
  };
  for (int n = 0; n <= 64; ++n) {
    std::vector<INT16> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
    INT16 want = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      a[i] = next(), b[i] = next();
      want = add16(want, abs16(sub16(a[i], b[i])));
    }
    EXPECT_EQ(l1_distance(n, a.data(), b.data()), want) << n << " values";
  }
}

// Each counted heap operation of training two samples and building their model fails in turn:
// an allocation that fails ends the run with its message and status 2, never a crash; a release
// (which cannot fail) lets the run complete.
TEST_F(Memory, EveryFailedAllocationEndsTheRun) {
  // The samples come from the counted heap too; built here, they are no steps of the run.
  const GestureHolder first(scribble(30, 2)), second(scribble(30, 2));
  // Runs in a child that ends with _exit or exit: an output capture begun there would never be
  // ended, and its file would stay behind, so the child's traces go to /dev/null instead.
  auto steps = [&first, &second]() {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::_Exit(3);
    rec_Train(first.get(), 'A');
    rec_Train(second.get(), 'A');
    rec_EndTraining();
  };
  // The run's count of operations, learnt in a child so that this process stays untrained.
  int num_steps = 0;
  EXPECT_EXIT(
      {
        const INT32 before = num_operations;
        steps();
        std::_Exit(static_cast<int>(num_operations - before));
      },
      [&num_steps](int status) { return WIFEXITED(status) && (num_steps = WEXITSTATUS(status)) > 0; }, "");
  ASSERT_GT(num_steps, 10);
  int failed = 0;
  for (int k = 1; k <= num_steps; ++k) {
    int code = -1;
    EXPECT_EXIT(
        {
          mem_FailAtOperation(num_operations + k);
          steps();
          std::_Exit(0);
        },
        [&code](int status) { return WIFEXITED(status) && ((code = WEXITSTATUS(status)) == 0 || code == 2); },
        "^(\n\\*\\*\\*Mem alloc #[0-9]+ failed on [0-9]+ bytes\\*\\*\\*)?$")
        << "operation " << k;
    failed += code == 2;
  }
  EXPECT_GT(failed, num_steps / 2);
}

}  // namespace
