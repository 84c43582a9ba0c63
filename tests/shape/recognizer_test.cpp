// The recognizer's entry points: traces, the guess rule, and what they do to the gesture.
#include "recognizer.h"

#include <gtest/gtest.h>

#include <string>

#include "gesture_builder.h"

namespace {

// (x, y) strokes: a bar across, a bar down, and a bar across of two strokes.
const FixtureGesture ACROSS = {{{100, 100}, {120, 100}, {140, 100}, {160, 100}, {180, 100}, {200, 100}}};
const FixtureGesture DOWN = {{{100, 100}, {100, 120}, {100, 140}, {100, 160}, {100, 180}, {100, 200}}};
const FixtureGesture ACROSS_TWICE = {ACROSS[0], ACROSS[0]};

// The presets differ from one another so that a value written to the wrong output shows up. g1 and
// w1 start at -1 and 0, which is also what a guess with nothing stored leaves in them.
struct Answer {
  INT16 g1 = -1, g2 = 77, g3 = 78, w1 = 0, w2 = 79, w3 = 80;
  std::string out;
};

// Builds a new gesture for each call because rec_Guess smooths the strokes in place; a second
// guess on the same gesture would start from altered points.
Answer guess(const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  Answer a;
  testing::internal::CaptureStdout();
  rec_Guess(g.get(), &a.g1, &a.g2, &a.g3, &a.w1, &a.w2, &a.w3);
  a.out = testing::internal::GetCapturedStdout();
  // The other guesses and weights are never written.
  EXPECT_EQ(a.g2, 77);
  EXPECT_EQ(a.g3, 78);
  EXPECT_EQ(a.w2, 79);
  EXPECT_EQ(a.w3, 80);
  return a;
}

std::string train(const FixtureGesture& strokes, INT16 code) {
  GestureHolder g(strokes);
  testing::internal::CaptureStdout();
  rec_Train(g.get(), code);
  return testing::internal::GetCapturedStdout();
}

class Recognizer : public testing::Test {
 protected:
  // Trained samples stay stored until the recognizer is initialised again, so the reset before and
  // after keeps them from answering another test's guess.
  void SetUp() override { rec_InitRecognizer(); }
  void TearDown() override { rec_InitRecognizer(); }
};

TEST_F(Recognizer, NothingStoredKeepsThePresets) {
  rec_EndTraining();
  const Answer a = guess(ACROSS);
  // The end line prints the three guesses as the caller's variables hold them, hence the presets
  // 77 and 78.
  EXPECT_EQ(a.out, "\nGuess: start\nGuess: end -1 77 78");
  EXPECT_EQ(a.g1, -1);
  EXPECT_EQ(a.w1, 0);
}

TEST_F(Recognizer, BestScoreWinsAndTheEarliestOfEqualScores) {
  EXPECT_EQ(train(ACROSS_TWICE, 'Z'), "\nTrain: code=90");
  EXPECT_EQ(train(DOWN, '1'), "\nTrain: code=49");
  EXPECT_EQ(train(ACROSS, '-'), "\nTrain: code=45");
  EXPECT_EQ(train(ACROSS, '_'), "\nTrain: code=95");
  const Answer across = guess(ACROSS);
  EXPECT_EQ(across.g1, '-');  // '_' scores the same but comes later; 'Z' has two strokes
  EXPECT_GT(across.w1, 0);
  EXPECT_EQ(across.out, "\nGuess: start\nGuess: end 45 77 78");
  EXPECT_EQ(guess(DOWN).g1, '1');
}

TEST_F(Recognizer, NoScoreAboveZeroAnswersTheFirstTrainedSample) {
  train(ACROSS_TWICE, 'Z');
  train(ACROSS_TWICE, 'Y');
  const Answer a = guess(ACROSS);  // other stroke count: every score is 0
  EXPECT_EQ(a.g1, 'Z');
  EXPECT_EQ(a.w1, 0);
}

TEST_F(Recognizer, GestureComesBackSmoothedWithItsEnds) {
  FixtureStroke wobbly;
  // h runs from 100 to 100 + 5 * 29 = 245 while v switches between 100 and 106; k = 29 is odd, so
  // the last point has v = 106. Smoothing has to keep both ends exactly.
  for (int k = 0; k < 30; ++k) wobbly.push_back({100 + 5 * k, 100 + (k % 2) * 6});
  GestureHolder g({wobbly, {}, {{300, 300}}});
  INT16 g1 = -1, g2 = -1, g3 = -1, w1 = 0, w2 = 0, w3 = 0;
  testing::internal::CaptureStdout();
  rec_Guess(g.get(), &g1, &g2, &g3, &w1, &w2, &w3);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(g.get()->num_items, 3);
  const List* s = list_at(g.get(), 0);
  EXPECT_LT(s->num_items, 30);
  EXPECT_EQ(s->items[0].pt.h, 100);
  EXPECT_EQ(s->items[0].pt.v, 100);
  EXPECT_EQ(s->items[s->num_items - 1].pt.h, 245);
  EXPECT_EQ(s->items[s->num_items - 1].pt.v, 106);
  // Strokes of no point and of one point come back with their counts unchanged.
  EXPECT_EQ(list_at(g.get(), 1)->num_items, 0);
  EXPECT_EQ(list_at(g.get(), 2)->num_items, 1);
}

}  // namespace
