// Extent, smoothing and thinning, and the three direction strings.
#include "strokes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "gesture_builder.h"
#include "shape_test_util.h"

namespace {

std::string letters(double theta) {
  char l[3];
  direction_letters(theta, l);
  return std::string(l, 3);
}

TEST(DirectionStrings, LetterTableAtTheSectorBounds) {
  struct Case {
    double theta;
    const char* expected;  // compass, quadrant, octant
  };
  const Case cases[] = {
      {0.0, "EA0"},
      {0.7853981625, "EA0"},  // each sector is closed above
      {std::nextafter(0.7853981625, 1.0), "NA1"},
      {M_PI / 2, "NB2"},  // the library's pi/2 lies above PI/2
      {3.14159265, "WB3"},
      {M_PI, "WC4"},               // a move toward smaller h lies above PI
      {4.712388973205104, "SC5"},  // a move toward larger v lies below 3*PI/2
      {4.7123889750000005, "SC5"},
      {std::nextafter(4.7123889750000005, 5.0), "SD6"},
      {5.4977871375000005, "SD6"},
      {6.0, "ED7"},
  };
  for (const Case& c : cases) EXPECT_EQ(letters(c.theta), c.expected) << c.theta;
}

struct Strings {
  std::string compass, quadrant, octant;
  bool operator==(const Strings&) const = default;
};

Strings strings_of(const FixtureGesture& strokes, int width, int height) {
  GestureHolder g(strokes);
  gesture_width = static_cast<INT16>(width);
  gesture_height = static_cast<INT16>(height);
  clear_direction_strings();
  make_direction_strings(g.get());
  return {compass, quadrant, octant};
}

// FixturePoint is {x, y}: x is h, y is v.
TEST(DirectionStrings, Paths) {
  const FixtureStroke east = {{100, 100}, {110, 100}, {120, 100}, {130, 100}, {140, 100}};
  // A square: right, down (larger v), left, up.
  const FixtureStroke square = {{100, 100}, {100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}, {100, 100}};
  FixtureStroke winding;
  for (int k = 0; k < 40; ++k) winding.push_back({100 + 10 * (k % 2), 100 + 20 * (k / 2)});
  EXPECT_EQ(strings_of({east}, 40, 0), (Strings{"E", "A", "0"}));
  EXPECT_EQ(strings_of({square}, 100, 100), (Strings{"ESWN", "ACB", "0542"}));
  // The first letter of a stroke is written even when it repeats the last one of the stroke before.
  EXPECT_EQ(strings_of({east, east}, 40, 0), (Strings{"EE", "AA", "00"}));
  // Four points: only the move from the second to the third point counts.
  EXPECT_EQ(strings_of({{{100, 100}, {100, 150}, {150, 150}, {150, 100}}}, 50, 50), (Strings{"E", "A", "0"}));
  // Three points: every move counts; moves shorter than the threshold join the next one.
  EXPECT_EQ(strings_of({{{100, 100}, {101, 100}, {100, 130}}}, 30, 30), (Strings{"S", "C", "5"}));
  // Below 12 units the threshold is 0 and even a zero move counts, as a move toward larger h.
  EXPECT_EQ(strings_of({{{100, 100}, {100, 100}, {100, 105}}}, 0, 5), (Strings{"ES", "AC", "05"}));
  // A long winding path fills the strings and stops there.
  EXPECT_EQ(strings_of({winding}, 10, 0), (Strings{"SESESESE", "CACACACA", "50505050"}));
  EXPECT_EQ(strings_of({{}, {}}, 0, 0), (Strings{"", "", ""}));
}

TEST(Smoothing, AveragesTwiceAndThins) {
  struct Case {
    const char* what;
    int larger_side;
    std::vector<int> h_in, h_out;
  };
  const Case cases[] = {
      {"passes only", 16, {100, 110, 120, 130}, {100, 121, 127, 130}},
      // T = 10: 127 goes, and the last pair is never examined although only 9 apart.
      {"thinned", 170, {100, 110, 120, 130}, {100, 121, 130}},
      {"two points untouched", 1000, {100, 300}, {100, 300}},
      {"one point", 1000, {100}, {100}},
      {"truncates toward zero", 0, {-3, -2, 0}, {-3, 0, 0}},
  };
  for (const Case& c : cases) {
    lpList s = nullptr;
    for (int h : c.h_in) {
      GenericT item{};
      item.pt = VHPoint{50, static_cast<INT16>(h)};
      append_item(&s, item);
    }
    gesture_width = static_cast<INT16>(c.larger_side);
    gesture_height = 0;
    smooth_stroke(&s);
    std::vector<int> out;
    for (const auto& [v, h] : vh_of(s)) {
      EXPECT_EQ(v, 50) << c.what;
      out.push_back(h);
    }
    EXPECT_EQ(out, c.h_out) << c.what;
    std::free(s);
  }
}

TEST(Measure, ExtentOfAllPoints) {
  {
    GestureHolder g({{}, {{150, 120}, {130, 180}}, {{140, 110}}});
    measure_gesture(g.get());  // minima start at the first point there is
    EXPECT_EQ(gesture_width, 20);
    EXPECT_EQ(gesture_height, 70);
  }
  {
    GestureHolder g({{}, {}});
    gesture_width = gesture_height = 9;
    measure_gesture(g.get());
    EXPECT_EQ(gesture_width, 0);
    EXPECT_EQ(gesture_height, 0);
  }
}

}  // namespace
