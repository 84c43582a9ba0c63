// The second edition (codetest2): 13 coders, a grid box that grows stroke by stroke, grid coders
// without the last reduced point, later strokes weighted by position, no shape rules and no
// start-up line.
#include <gtest/gtest.h>

#include <string>

#include "dictionary.h"
#include "gesture_builder.h"
#include "guessing.h"
#include "recognizer.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"

namespace {

FixtureStroke vbar(int x = 300) { return {{x, 100}, {x, 300}, {x, 500}}; }
FixtureStroke hbar(int y = 300) { return {{100, y}, {300, y}, {500, y}}; }
FixtureStroke dot(int x, int y) { return {{x, y}}; }

UINT32 pack(const std::string& s, int bits) { return pack_symbols(s.data(), static_cast<INT32>(s.size()), bits); }

struct Guess {
  INT16 g[3] = {-1, -1, -1};
  INT16 w[3] = {0, 0, 0};
};

Guess guess(const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  Guess r;
  rec_Guess(g.get(), &r.g[0], &r.g[1], &r.g[2], &r.w[0], &r.w[1], &r.w[2]);
  return r;
}

void train(INT16 char_code, const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  rec_Train(g.get(), char_code);
}

class SecondEdition : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_angle_table(); }
  void SetUp() override { dictionary_clear(); }
};

TEST_F(SecondEdition, NoStartUpLine) {
  testing::internal::CaptureStdout();
  rec_InitRecognizer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(SecondEdition, GridBoxGrowsStrokeByStroke) {
  // The second stroke extends the writing to the right.
  GestureHolder g({{{0, 0}, {300, 0}, {300, 300}}, {{200, 100}, {900, 100}, {900, 300}}});
  analyse_gesture(g.get());
  const StrokeAnalysis& first = analysed_stroke(0);
  const StrokeAnalysis& second = analysed_stroke(1);
  EXPECT_EQ(first.box_max_h, 300);
  EXPECT_EQ(first.box_width, 301);
  EXPECT_EQ(second.box_min_h, 0);
  EXPECT_EQ(second.box_max_h, 900);
  EXPECT_EQ(second.box_width, 901);
  EXPECT_EQ(second.box_height, 301);
  // Against its own box the first stroke runs over the top row into the right column.
  EXPECT_EQ(first.code[10], pack("03", 2));
  // The second against the union: from column 0 (200 of 901) to column 3.
  EXPECT_EQ(second.code[10], pack("03", 2));
  EXPECT_EQ(second.code[8], pack("02", 3));  // cells 0, 2; the last point is left out
}

TEST_F(SecondEdition, GridCodersLeaveOutTheLastPoint) {
  // Reduced points p0, p1, p2: the 3x3 and quadrant coders see p0 and p1 only.
  GestureHolder g({{{0, 0}, {600, 0}, {600, 600}}});
  analyse_gesture(g.get());
  const StrokeAnalysis& rec = analysed_stroke(0);
  ASSERT_EQ(rec.num_reduced, 3);
  EXPECT_EQ(rec.code[8], pack("02", 3));
  EXPECT_EQ(rec.code[9], pack("01", 2));
  EXPECT_EQ(rec.code[10], pack("03", 2));
  EXPECT_EQ(rec.code[11], pack("03", 2));
  EXPECT_EQ(rec.code[CENTROID_CODER], 0u);  // no centroid coder in this edition
  // A stroke of one reduced point has no 3x3 or quadrant symbol at all.
  GestureHolder one({{{50, 50}}});
  analyse_gesture(one.get());
  EXPECT_EQ(analysed_stroke(0).code[8], EMPTY_CODE);
  EXPECT_EQ(analysed_stroke(0).code[9], EMPTY_CODE);
  EXPECT_EQ(analysed_stroke(0).code[10], pack("0", 2));
}

TEST_F(SecondEdition, LaterStrokesCountByPosition) {
  const FixtureGesture three = {vbar(), hbar(), vbar(500)};
  const FixtureGesture dotted = {vbar(), hbar(), dot(300, 50)};
  train('E', three);
  train('j', dotted);
  rec_EndTraining();
  Guess r = guess(three);
  EXPECT_EQ(r.g[0], 'E');
  EXPECT_EQ(r.w[0], 39 + 2 * 39 + 3 * 39);  // 13 coders of weight 3, the first stroke once
  r = guess(dotted);
  EXPECT_EQ(r.g[0], 'j');
  EXPECT_EQ(r.w[0], 39 + 2 * 39 + 3 * DOT_SCORE);
}

TEST_F(SecondEdition, ManyDotsSaturateTheWeight) {
  // Seven later dots add (2 + 3 + ... + 8) x 1000 = 35000 to the first stroke's 39.
  FixtureGesture dots;
  for (int k = 0; k < 8; ++k) dots.push_back(dot(100 + 10 * k, 100));
  train('A', dots);
  rec_EndTraining();
  const Guess r = guess(dots);
  EXPECT_EQ(r.g[0], 'A');
  EXPECT_EQ(r.w[0], 32767);
  EXPECT_EQ(analysed_stroke(7).cand_score[0], 39 + 35 * DOT_SCORE);
}

TEST_F(SecondEdition, NoShapeRules) {
  // A one-stroke gesture in the top half may be a 'b' here.
  const FixtureGesture top_hook = {{{100, 100}, {500, 100}, {500, 500}}};
  GestureHolder g(top_hook);
  analyse_gesture(g.get());
  EXPECT_TRUE(shape_plausible('b'));
  train('b', top_hook);
  rec_EndTraining();
  const Guess r = guess(top_hook);
  EXPECT_EQ(r.g[0], 'b');
  EXPECT_EQ(r.w[0], 39);
}

}  // namespace
