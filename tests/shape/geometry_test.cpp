// Plane geometry: the branch conventions that decide letters, splits and wraps, and list removal.
#include "geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "shape_test_util.h"

namespace {

VHPoint pt(int v, int h) { return VHPoint{static_cast<INT16>(v), static_cast<INT16>(h)}; }

TEST(Geometry, DirectionAngleUsesLibraryPiAndWrapsBelowTheAxis) {
  EXPECT_EQ(direction_angle(0, 0), 0.0);
  EXPECT_EQ(direction_angle(1, 0), 0.0);
  EXPECT_EQ(direction_angle(0, 1), 1.5707963267948966);
  EXPECT_EQ(direction_angle(-1, 0), 3.141592653589793);
  // 2*PI is the short constant, so straight down lands just below 3*PI/2.
  EXPECT_EQ(direction_angle(0, -1), 4.712388973205104);
  EXPECT_LT(direction_angle(0, -1), PI3_2);
  EXPECT_GT(direction_angle(-1, 0), PI);
}

TEST(Geometry, TurnAndMeanDirection) {
  struct Case {
    const char* what;
    VHPoint p1, p2, p3, p4;
    double turn, mean;
  };
  const VHPoint o = pt(100, 100);
  const Case cases[] = {
      // Both toward larger h, on opposite sides of the axis: measured across 0.
      {"up-right with down-right", o, pt(90, 110), o, pt(110, 110), M_PI / 2, 0.0},
      {"down-right with up-right", o, pt(110, 110), o, pt(90, 110), M_PI / 2, 0.0},
      {"left with up", o, pt(100, 90), o, pt(90, 100), M_PI / 2, 3 * M_PI / 4},
      // The second move points toward smaller h: the plain difference.
      {"right with left", o, pt(100, 110), o, pt(100, 90), M_PI, M_PI / 2},
      {"up-left with down-right: no wrap", o, pt(90, 90), o, pt(110, 110), 2 * PI - M_PI / 4 - 3 * M_PI / 4,
       (3 * M_PI / 4 + 2 * PI - M_PI / 4) / 2},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(turn_angle(c.p1, c.p2, c.p3, c.p4), c.turn, 1e-9) << c.what;
    EXPECT_NEAR(mean_direction(c.p1, c.p2, c.p3, c.p4), c.mean, 1e-9) << c.what;
  }
  // A right angle from down to right splits a stroke, from down to left it does not.
  EXPECT_EQ(turn_angle(o, pt(110, 100), o, pt(100, 110)), 1.5707963267948966);
  EXPECT_EQ(turn_angle(o, pt(110, 100), o, pt(100, 90)), 1.5707963196153107);
  // The wrapped mean may be negative.
  EXPECT_LT(mean_direction(o, pt(100, 110), o, pt(110, 110)), 0.0);
}

TEST(Geometry, LineDistance) {
  EXPECT_EQ(line_distance(pt(5, 3), pt(0, 0), pt(0, 10)), 5.0);  // equal v: vertical distance
  EXPECT_EQ(line_distance(pt(5, 3), pt(0, 0), pt(10, 0)), 3.0);  // equal h: horizontal distance
  EXPECT_EQ(line_distance(pt(5, 3), pt(2, 2), pt(2, 2)), 1.0);   // coinciding ends: horizontal only
  EXPECT_NEAR(line_distance(pt(0, 10), pt(0, 0), pt(10, 10)), std::sqrt(50.0), 1e-12);
}

TEST(Geometry, SegmentCrossing) {
  struct Case {
    const char* what;
    VHPoint p1, p2, p3, p4;
    bool crosses;
    VHPoint at;
  };
  const Case cases[] = {
      {"diagonals of a square", pt(100, 100), pt(110, 110), pt(100, 110), pt(110, 100), true, pt(105, 105)},
      {"overlapping pieces of one line", pt(100, 100), pt(110, 110), pt(105, 105), pt(120, 120), false, {}},
      {"touching ends", pt(100, 100), pt(110, 110), pt(110, 110), pt(120, 100), true, pt(110, 110)},
      {"vertical through horizontal", pt(100, 105), pt(110, 105), pt(105, 100), pt(105, 110), true, pt(105, 105)},
      {"horizontal through vertical", pt(105, 100), pt(105, 110), pt(100, 105), pt(110, 105), true, pt(105, 105)},
      {"two vertical", pt(100, 100), pt(110, 100), pt(100, 100), pt(110, 100), false, {}},
      {"two horizontal", pt(100, 100), pt(100, 110), pt(100, 105), pt(100, 120), false, {}},
      {"lines cross outside the segments", pt(100, 100), pt(110, 110), pt(130, 100), pt(120, 110), false, {}},
      {"crossing truncated toward zero", pt(100, 100), pt(101, 101), pt(100, 101), pt(101, 100), true, pt(100, 100)},
  };
  for (const Case& c : cases) {
    VHPoint x{-1, -1};
    EXPECT_EQ(segment_crossing(c.p1, c.p2, c.p3, c.p4, &x), c.crosses) << c.what;
    if (c.crosses) {
      EXPECT_EQ(x.v, c.at.v) << c.what;
      EXPECT_EQ(x.h, c.at.h) << c.what;
    }
  }
}

TEST(Geometry, RemoveItems) {
  lpList list = points_of({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  remove_item(&list, 1);
  EXPECT_EQ(vh_of(list), (std::vector<std::pair<int, int>>{{1, 1}, {3, 3}, {4, 4}}));
  remove_items(&list, 1, 5);  // beyond the end: nothing
  remove_items(&list, -1, 1);
  EXPECT_EQ(list->num_items, 3);
  remove_items(&list, 0, 3);  // emptied, still present
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->num_items, 0);
  std::free(list);
  lpList none = nullptr;
  remove_item(&none, 0);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
