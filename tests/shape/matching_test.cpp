// Shape descriptions and the matching score.
#include "matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "extraction.h"
#include "geometry.h"
#include "gesture_builder.h"
#include "h_mem.h"
#include "recog.h"
#include "shape_test_util.h"

namespace {

TEST(StringSimilarity, Cases) {
  struct Case {
    const char* p;
    const char* q;
    int expected;
  };
  const Case cases[] = {
      {"ENW", "EW", 2},  // a letter skipped in p
      {"EW", "ENW", 2},  // ... or in q
      {"AB", "BA", 1},     {"", "ESWN", 0}, {"ESWN", "", 0}, {"ESWNESWN", "ESWNESWN", 8},
      {"ABCD", "DCBA", 1},  // only B against B, by skipping C in q
      {"AXB", "AYB", 2},    // a mismatch advances both
  };
  for (const Case& c : cases) EXPECT_EQ(string_similarity(c.p, c.q), c.expected) << c.p << " / " << c.q;
}

// Empty strings, equal regions, both boxes 100 by 100: 20 + 14 + 1 points before the counts.
constexpr int BASE = 35;

TEST(MatchShapes, StrokeCountsAndProportions) {
  Desc a(100, 100), b(100, 100);
  std::strcpy(a.d.compass, "ESW");
  std::strcpy(b.d.compass, "ESW");
  EXPECT_EQ(match_shapes(a.d, b.d), BASE + 6 + 3);  // 2 x 3 letters, and both counts agree
  b.d.num_strokes = 2;
  EXPECT_EQ(match_shapes(a.d, b.d), 0);
  Desc square(100, 100), tall(100, 300), wide(140, 100), near_square(100, 119);
  EXPECT_EQ(match_shapes(square.d, tall.d), -1 + 3);        // 200 > 60% of 300: all gathered is lost
  EXPECT_EQ(match_shapes(square.d, wide.d), BASE - 1 + 3);  // 40 is neither within a fifth nor beyond 60%
  EXPECT_EQ(match_shapes(square.d, near_square.d), BASE + 3);
}

TEST(MatchShapes, LoopWalk) {
  struct Case {
    const char* what;
    double x, y;
    int points;
  };
  const Case cases[] = {
      {"same direction: the pair counts twice", 1.0, 1.0, 2 + 20},
      {"sum near 2 PI across 0", 6.1, 0.1, 2 + 20},
      {"wide circular gap, sum near 2 PI", 5.6, 0.7, 2 + 20},
      {"across 0, sum too far from 2 PI: area and position only", 5.6, -0.5, 2 + 10},
      {"apart: nothing", 1.0, 2.0, 2},
  };
  for (const Case& c : cases) {
    Desc a(100, 100), b(100, 100);
    a.loop(c.x);
    b.loop(c.y);
    EXPECT_EQ(match_shapes(a.d, b.d), BASE + 1 + c.points) << c.what;
  }
  // Two loops against one, one good pair: 5 x 2 / 2 + 5 x 2 / 1.
  Desc a(100, 100), b(100, 100);
  a.loop(1.0).loop(3.0);
  b.loop(1.0);
  EXPECT_EQ(match_shapes(a.d, b.d), BASE + 1 + 15);
  // Position: near by distance, or at twice the distance seen in the same direction.
  Desc far_a(100, 100), far_b(100, 100), off_b(100, 100);
  far_a.loop(1.0, 20, 0, 20);
  far_b.loop(1.0, 20, 0, 44);  // 24 from it, in the same direction
  off_b.loop(1.0, 20, 0, -4);  // 24 from it, the other way
  EXPECT_EQ(match_shapes(far_a.d, far_b.d), BASE + 1 + 2 + 20);
  EXPECT_EQ(match_shapes(far_a.d, off_b.d), BASE + 1 + 2);
}

TEST(MatchShapes, SegmentWalk) {
  // Chords 5 apart earn 1 point, the positions 2: the direction decides whether a pair counts.
  struct Case {
    const char* what;
    double dir_a, dir_b;
    int pct_b;
    double bulge_b;
    int points;
  };
  const Case cases[] = {
      {"alike", 1.0, 1.0, 55, 0, 10},
      {"close in direction, far from 2 PI in sum", 1.0, 1.3, 55, 0, 10},
      {"apart in direction", 1.0, 2.0, 55, 0, 0},
      {"across 0, sum within PI/8 of 2 PI", 6.0, 0.2, 55, 0, 10},
      {"across 0, sum too far from 2 PI", 5.5, 0.3, 55, 0, 0},
      {"bulges 10 apart: no direction points", 1.0, 1.0, 55, 10, 0},
      {"chords 4 apart", 2.0, 1.0, 54, 0, 10},
      {"chords 30 apart", 1.0, 1.0, 80, 0, 10},
      {"chords 31 apart lose a point", 1.0, 1.0, 81, 0, 0},
  };
  for (const Case& c : cases) {
    Desc a(100, 100), b(100, 100);
    a.seg(c.dir_a, 50, 0.0);
    b.seg(c.dir_b, c.pct_b, c.bulge_b);
    EXPECT_EQ(match_shapes(a.d, b.d), BASE + 3 + c.points) << c.what;
  }
  // A curved segment is compared by its end direction, not its chord.
  Desc curved_a(100, 100), curved_b(100, 100);
  curved_a.seg(1.0, 50, 20.0, 3.0);
  curved_b.seg(2.0, 55, 20.0, 3.0);
  EXPECT_EQ(match_shapes(curved_a.d, curved_b.d), BASE + 3 + 10);
  // An entry of A without a partner holds back those behind it.
  Desc a(100, 100), b(100, 100), a_swapped(100, 100);
  a.seg(3.0, 55).seg(1.0, 55);
  a_swapped.seg(1.0, 55).seg(3.0, 55);
  b.seg(1.0).seg(1.5);
  EXPECT_EQ(match_shapes(a.d, b.d), BASE + 3);
  EXPECT_EQ(match_shapes(a_swapped.d, b.d), BASE + 3 + 2 + 2);
}

// The description of a real gesture: an O and a bar.
class Described : public testing::Test {
 protected:
  void describe(const FixtureGesture& strokes) {
    GestureHolder g(strokes);
    extract_shape(g.get());
    describe_extracted(g.get(), &d);
    EXPECT_EQ(work_loops, nullptr);
    EXPECT_EQ(work_segments, nullptr);
  }
  void TearDown() override { release_feats(&d); }
  shape_desc d{};
};

FixtureStroke ring(int cx, int cy, int r) {
  FixtureStroke s;
  for (int k = 0; k <= 36; ++k) {
    const double a = k * 2 * M_PI / 36;
    s.push_back({cx + static_cast<int>(r * std::cos(a)), cy + static_cast<int>(r * std::sin(a))});
  }
  return s;
}

TEST_F(Described, MatchesItselfWithEveryBonus) {
  FixtureStroke bar;
  for (int y = 100; y <= 300; y += 10) bar.push_back({400, y});
  describe({ring(200, 200, 100), bar});
  ASSERT_NE(d.loop_feats, nullptr);
  ASSERT_NE(d.seg_feats, nullptr);
  EXPECT_EQ(d.num_strokes, 2);
  const int letters = 2 * static_cast<int>(std::strlen(d.compass)) + 2 * static_cast<int>(std::strlen(d.quadrant)) +
                      static_cast<int>(std::strlen(d.octant));
  EXPECT_EQ(match_shapes(d, d), letters + 38 + 20 + 10);
}

TEST(Describe, RegionsOfTheFirstAndLastPoint) {
  // Feature box v 100..400, h 100..300: centre h 200, thresholds 500 / 3 = 166 and 1000 / 3 = 333.
  struct Case {
    int v, h;
    int region;
  };
  const Case cases[] = {
      {150, 201, 1}, {200, 250, 2}, {350, 250, 3}, {150, 200, 4},  // on the centre line: the left half
      {166, 100, 5},                                               // on the first threshold: the next region
      {333, 100, 6},
  };
  lpList segments = list_of_refs({points_of({{100, 100}, {400, 300}})});
  for (const Case& c : cases) {
    GestureHolder g({{{c.h, c.v}}, {{0, 0}, {c.h, c.v}}});
    shape_desc d{};
    describe_shape(g.get(), nullptr, segments, &d);
    EXPECT_EQ(d.centre_h, 200);
    EXPECT_EQ(d.start_region, c.region) << c.v << "," << c.h;
    EXPECT_EQ(d.end_region, c.region) << c.v << "," << c.h;
    release_feats(&d);
  }
  release_owned_items(&segments);
}

TEST(Describe, QuotientsOfEmptyBoxesAreZero) {
  // One point: a feature box of no area and no side, and a segment of length 0.
  lpList segments = list_of_refs({points_of({{100, 100}})});
  lpList loops = list_of_refs({points_of({{100, 100}, {100, 100}})});
  GestureHolder g({{{100, 100}}});
  shape_desc d{};
  describe_shape(g.get(), loops, segments, &d);
  const loop_feat& l = *static_cast<const loop_feat*>(d.loop_feats->items[0].ptr);
  const seg_feat& s = *static_cast<const seg_feat*>(d.seg_feats->items[0].ptr);
  EXPECT_EQ(l.area_pct, 0);
  EXPECT_EQ(s.chord_pct, 0);
  EXPECT_EQ(s.bulge, 0.0);
  release_feats(&d);
  release_owned_items(&loops);
  release_owned_items(&segments);
  // No stroke, or strokes without points: the regions are 0.
  for (const FixtureGesture& strokes : {FixtureGesture{}, FixtureGesture{{}, {}}}) {
    GestureHolder empty(strokes);
    shape_desc e{};
    describe_shape(empty.get(), nullptr, nullptr, &e);
    EXPECT_EQ(e.start_region, 0);
    EXPECT_EQ(e.end_region, 0);
    EXPECT_EQ(e.max_h, 0);
  }
}

TEST(Describe, SegmentBulge) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> vh;
    double expected;
  };
  const Case cases[] = {
      // Half the length is used up exactly at the middle point: the walk stops one pair later.
      {"tent", {{100, 100}, {90, 110}, {100, 120}}, 5.0 * 100.0 / (2 * std::sqrt(200.0))},
      {"straight", {{100, 100}, {100, 110}, {100, 120}}, 0.0},
      {"closed", {{100, 100}, {100, 120}, {100, 100}}, 10.0 * 100.0 / 40.0},  // F and L coincide: h only
  };
  for (const Case& c : cases) {
    lpList s = points_of(c.vh);
    EXPECT_DOUBLE_EQ(segment_bulge(s), c.expected) << c.what;
    std::free(s);
  }
}

}  // namespace
