// The second edition (codetest2): 13 coders, a grid box that grows stroke by stroke, grid coders
// without the last reduced point, later strokes weighted by position, no shape rules and no
// start-up line.
#include <gtest/gtest.h>

#include <string>

#include "dictionary.h"
#include "dircode_fixtures.h"
#include "gesture_builder.h"
#include "guessing.h"
#include "recognizer.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"

namespace {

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

TEST_F(SecondEdition, PartialMatchesCountByPosition) {
  // The second and third strokes lean away from the trained ones and match only in part:
  // 39 + 2 x 18 + 3 x 27.
  train('E', {vbar(), hbar(), vbar(500)});
  rec_EndTraining();
  const Guess r = guess({vbar(), {{100, 300}, {300, 250}, {500, 150}}, {{500, 100}, {500, 300}, {420, 500}}});
  const CharEntry& e = dictionary_entry(0);
  ASSERT_EQ(match_strokes(analysed_stroke(1), e.strokes[1]), 18);
  ASSERT_EQ(match_strokes(analysed_stroke(2), e.strokes[2]), 27);
  EXPECT_EQ(r.g[0], 'E');
  EXPECT_EQ(r.w[0], 39 + 2 * 18 + 3 * 27);
}

TEST_F(SecondEdition, BothFirstStrokePaths) {
  const FixtureGesture shapes[] = {
      {vbar()}, {hbar()}, {{{100, 100}, {500, 100}, {500, 500}}}, {vbar(120)}, {dot(300, 300)}};
  for (int i = 0; i < 5; ++i) train(static_cast<INT16>('a' + i), shapes[i]);
  train('a', {{{100, 500}, {500, 500}, {500, 100}}});  // a second code for some coders of entry 0
  // Before the indexes exist every first stroke is matched directly, dot flags included.
  guess({vbar()});
  const auto direct = candidates(0);
  guess({dot(300, 300)});
  EXPECT_EQ(candidates(0), (std::vector<std::pair<INT32, INT32>>{{4, DOT_SCORE}}));
  // Through the indexes: 13 coders, at most 39, the last three compared directly; the dot is
  // found by its codes.
  rec_EndTraining();
  for (const FixtureGesture& shape : shapes) {
    guess(shape);
    EXPECT_EQ(candidates(0), expected_index_candidates());
  }
  guess({vbar()});
  EXPECT_EQ(candidates(0), (std::vector<std::pair<INT32, INT32>>{{0, 39}, {1, 12}, {2, 6}, {3, 39}, {4, 9}}));
  // The horizontal bar shares the 3x3 and quadrant cell of its first point, the only one these coders
  // see in a bar here.
  EXPECT_EQ(direct, (std::vector<std::pair<INT32, INT32>>{{0, 39}, {1, 12}, {2, 6}, {3, 39}}));
  const Guess r = guess({dot(300, 300)});
  EXPECT_EQ(r.g[0], 'e');
  EXPECT_EQ(r.w[0], 39);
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
