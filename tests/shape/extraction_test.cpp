// Loops and segments: crossing and closed loops, corner splits, and dropping.
#include "extraction.h"

#include <gtest/gtest.h>

#include "geometry.h"
#include "gesture_builder.h"
#include "shape_test_util.h"
#include "strokes.h"

namespace {

using VH = std::vector<std::pair<int, int>>;

// The points of each list as (v, h) pairs, that is (y, x), the reverse of the order in which
// GestureHolder takes them. A null |lists| gives an empty vector, the same as a list without
// items.
std::vector<VH> contents(const List* lists) {
  std::vector<VH> out;
  for (INT32 k = 0; lists != nullptr && k < lists->num_items; ++k) out.push_back(vh_of(list_at(lists, k)));
  return out;
}

// The functions under test add to the shared lists work_loops and work_segments, so each test
// starts with both null. A test leaves its own list in |working|, and TearDown releases all three
// with their items.
class Extraction : public testing::Test {
 protected:
  void SetUp() override {
    work_loops = work_segments = nullptr;
    gesture_width = gesture_height = 0;  // no thinning when a copy is smoothed again
  }
  void TearDown() override {
    release_owned_items(&work_loops);
    release_owned_items(&work_segments);
    release_owned_items(&working);
  }
  lpList working = nullptr;
};

TEST_F(Extraction, SelfCrossingStrokeGivesOneLoopFromTheCrossingPoint) {
  // (x, y): right, down, left, then up across the first move at (120, 110); the empty stroke
  // gives no copy.
  GestureHolder g({{{100, 110}, {140, 110}, {140, 130}, {120, 130}, {120, 90}}, {}});
  // The last move, up along x 120, meets the first, along y 110, at (120, 110). The loop starts
  // and ends with that point, so it appears twice: as (v, h), {110, 120}.
  working = cut_crossing_loops(g.get());
  EXPECT_EQ(contents(work_loops), (std::vector<VH>{{{110, 120}, {110, 140}, {130, 140}, {130, 120}, {110, 120}}}));
  // The copy keeps the crossing point in place of the loop and is smoothed again.
  EXPECT_EQ(contents(working), (std::vector<VH>{{{110, 100}, {95, 120}, {90, 120}}}));
  // The gesture itself is untouched.
  EXPECT_EQ(list_at(g.get(), 0)->num_items, 5);
}

TEST_F(Extraction, TwoCrossingsGiveTwoLoopsInPenOrder) {
  // (x, y): a loop up across the first move at (120, 100), then one down across the move at
  // y 120, at (180, 120); after the first cut the scan goes on and finds the second.
  GestureHolder g({{{100, 100},
                    {140, 100},
                    {140, 80},
                    {120, 80},
                    {120, 120},
                    {200, 120},
                    {200, 100},
                    {180, 100},
                    {180, 140},
                    {220, 140}}});
  working = cut_crossing_loops(g.get());
  EXPECT_EQ(contents(work_loops), (std::vector<VH>{{{100, 120}, {100, 140}, {80, 140}, {80, 120}, {100, 120}},
                                                   {{120, 180}, {120, 200}, {100, 200}, {100, 180}, {120, 180}}}));
  // Six points remain: the start, the first crossing, the corner (120, 120), the second crossing
  // and the last two points. Smoothing moves the inner four and leaves both ends in place.
  EXPECT_EQ(contents(working),
            (std::vector<VH>{{{100, 100}, {118, 146}, {127, 172}, {135, 195}, {140, 210}, {140, 220}}}));
}

TEST_F(Extraction, StrokeClosingOnItsStartIsOneLoopAndNoCopy) {
  working = list_of_refs({points_of(
      {{100, 100}, {100, 120}, {100, 140}, {120, 140}, {140, 140}, {140, 120}, {140, 100}, {120, 100}, {102, 100}})});
  // The last point, {102, 100}, lies 2 from the start and closes the stroke. It is not part of the
  // loop, which therefore has 8 of the 9 points.
  cut_closed_loops(&working);
  EXPECT_EQ(contents(work_loops),
            (std::vector<VH>{
                {{100, 100}, {100, 120}, {100, 140}, {120, 140}, {140, 140}, {140, 120}, {140, 100}, {120, 100}}}));
  // The list itself must remain, only empty; the assertion also guards the dereference below.
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->num_items, 0);
}

TEST_F(Extraction, LoopAtTheStartLeavesAOnePointCopyAndMovesTheRestToTheEnd) {
  working = list_of_refs({points_of({{100, 100},
                                     {100, 120},
                                     {100, 140},
                                     {120, 140},
                                     {140, 140},
                                     {140, 120},
                                     {140, 100},
                                     {120, 100},
                                     {102, 100},
                                     {110, 70},
                                     {120, 40},
                                     {130, 10}}),
                          points_of({{300, 300}})});
  // The loop takes the first 8 points and the closing point {102, 100} is dropped. Of the three
  // points left, the last stays alone in the stroke's place, and the other two form a new copy
  // after {300, 300}. Code that walks the list by index must expect it to grow and its order to
  // change.
  cut_closed_loops(&working);
  EXPECT_EQ(contents(work_loops),
            (std::vector<VH>{
                {{100, 100}, {100, 120}, {100, 140}, {120, 140}, {140, 140}, {140, 120}, {140, 100}, {120, 100}}}));
  EXPECT_EQ(contents(working), (std::vector<VH>{{{130, 10}}, {{300, 300}}, {{110, 70}, {120, 40}}}));
  // The one-point copies become segments of length 0, which any positive size drops.
  split_at_corners(working);
  // None of the copies has a corner, so each becomes one segment, in the same order, and |working|
  // keeps its contents.
  EXPECT_EQ(contents(work_segments), contents(working));
  drop_short_segments(&work_segments, 1);
  EXPECT_EQ(contents(work_segments), (std::vector<VH>{{{110, 70}, {120, 40}}}));
}

TEST_F(Extraction, CornersSplitAtMoreThanARightAngle) {
  const VH down_left = {{100, 100}, {110, 100}, {120, 100}, {120, 90}, {120, 80}};
  // The first two strokes differ only in the side to which they turn at {120, 100}, and only the
  // first is split there. The last one reverses at every inner point but is cut just once, at its
  // third point; the remaining five points stay together.
  working =
      list_of_refs({points_of({{100, 100}, {110, 100}, {120, 100}, {120, 110}, {120, 120}}),
                    points_of({{100, 100}, {110, 100}, {120, 100}, {120, 90}, {120, 80}}),
                    points_of({{100, 100}, {200, 100}, {100, 100}}),
                    points_of({{100, 100}, {120, 100}, {100, 100}, {120, 100}, {100, 100}, {120, 100}, {100, 100}})});
  split_at_corners(working);
  // Segments follow the order of the strokes, and the two parts of a split stroke are neighbours.
  EXPECT_EQ(contents(work_segments), (std::vector<VH>{
                                         {{100, 100}, {110, 100}, {120, 100}},
                                         {{120, 100}, {120, 110}, {120, 120}},  // shares the corner
                                         down_left,                             // exactly a right angle
                                         {{100, 100}, {200, 100}, {100, 100}},  // three points are never split
                                         {{100, 100}, {120, 100}, {100, 100}},
                                         {{100, 100}, {120, 100}, {100, 100}, {120, 100}, {100, 100}},
                                     }));
}

TEST_F(Extraction, DroppingAtTheThresholds) {
  // The lengths are 25, 24 and 25 against a limit of 100 / 4 = 25, so only the middle one is below
  // it.
  work_segments = list_of_refs({points_of({{100, 100}, {100, 125}}), points_of({{100, 100}, {100, 124}}),
                                points_of({{100, 100}, {100, 110}, {100, 125}})});
  drop_short_segments(&work_segments, 100);  // a quarter of 100 stays
  EXPECT_EQ(contents(work_segments), (std::vector<VH>{{{100, 100}, {100, 125}}, {{100, 100}, {100, 110}, {100, 125}}}));
  // The boxes measure 25 * 20 = 500 and twice 24 * 20 = 480, so a loop exactly at the limit stays.
  // The two small ones are neighbours: removing the first must not make the scan pass over the
  // second.
  work_loops = list_of_refs(
      {points_of({{100, 100}, {125, 120}}), points_of({{100, 100}, {124, 120}}), points_of({{100, 100}, {124, 120}})});
  drop_small_loops(&work_loops, 10000);  // 5 percent: 500
  EXPECT_EQ(contents(work_loops), (std::vector<VH>{{{100, 100}, {125, 120}}}));
}

TEST_F(Extraction, BoxCentreStartsItsMaximaAtZero) {
  lpList s = points_of({{100, 100}, {120, 90}, {110, 130}, {500, 500}});
  // The end index is exclusive: {500, 500} at index 3 does not count. v runs from 100 to 120 and h
  // from 90 to 130, so both centres are 110.
  const VHPoint c = box_centre(s, 0, 3);
  EXPECT_EQ(c.v, 110);
  EXPECT_EQ(c.h, 110);
  // With all coordinates below zero the maxima remain 0, so the result is half the minimum: -15
  // from -30 and -20 from -40, not the middle of the points.
  lpList negative = points_of({{-10, -20}, {-30, -40}});
  const VHPoint n = box_centre(negative, 0, 2);
  EXPECT_EQ(n.v, -15);  // (-30 + 0) / 2
  EXPECT_EQ(n.h, -20);
  // Puts both point lists where TearDown releases them.
  working = list_of_refs({s, negative});
}

}  // namespace
