// Stroke analysis and stroke codes: the direction table, turns, the point filter, the reduced
// polyline and boxes of a gesture, the sector and grid coders, the dot flag and the packing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dircode_fixtures.h"
#include "gesture_builder.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"

namespace {

class Analysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_angle_table(); }
};

// Analyses |strokes|; the holder keeps the gesture alive while the records point into it.
const StrokeAnalysis& analyse(const GestureHolder& g, INT32 stroke = 0) {
  analyse_gesture(g.get());
  return analysed_stroke(stroke);
}

// (x, y) pairs print readably in a failure message.
using Points = std::vector<std::pair<int, int>>;

Points reduced_points(const StrokeAnalysis& rec) {
  Points out;
  for (INT32 i = 0; i < rec.num_reduced; ++i) out.push_back({rec.reduced[i].h, rec.reduced[i].v});
  return out;
}

TEST_F(Analysis, DirectionTable) {
  struct Case {
    INT16 dv, dh, degrees;
  };
  const Case cases[] = {
      {0, 5, 0},
      {0, -5, -180},
      {5, 0, 91},
      {-5, 0, -91},
      {7, 7, 44},
      {7, -7, 136},
      {-7, 7, -44},
      {-7, -7, -136},
      {0, 0, -180},
      {1, 2, 26},
      {2, 1, 63},
      {1, 10, 5},
      {10, 1, 84},
      {3, 4, 36},
      {4, 3, 53},
      {-3, 4, -36},
      {3, -4, 144},
      {-3, -4, -144},
      {40, 2, 91},  // halved twice to (10, 0)
      {-11, 0, -91},
      {11, 0, 91},           // -11 halves to -6, 11 to 5
      {-32768, 32767, -48},  // halved twelve times to (-8, 7)
  };
  for (const Case& c : cases) EXPECT_EQ(direction_of(c.dv, c.dh), c.degrees) << c.dv << "," << c.dh;
}

TEST_F(Analysis, TurnBetween) {
  struct Case {
    INT16 a, b, turn;
  };
  const Case cases[] = {
      {170, -170, 20}, {-170, 170, -20}, {-90, 90, 180}, {90, -90, 180}, {10, 50, 40},
      {50, 10, -40},   {0, 180, 180},    {-180, 180, 0}, {180, -180, 0}, {-91, 136, -133},
  };
  for (const Case& c : cases) EXPECT_EQ(turn_between(c.a, c.b), c.turn) << c.a << "," << c.b;
}

TEST_F(Analysis, PointFilter) {
  struct Case {
    const char* what;
    FixtureStroke src;
    INT16 min_dh, min_dv, first_dh, first_dv;
    Points kept;
  };
  const Case cases[] = {
      {"inner point at exactly 90 is kept", {{0, 0}, {90, 0}, {300, 0}}, 0, 0, 0, 0, {{0, 0}, {90, 0}, {300, 0}}},
      {"inner point at 89 is dropped", {{0, 0}, {45, 44}, {300, 0}}, 0, 0, 0, 0, {{0, 0}, {300, 0}}},
      {"last point at exactly 90 replaces the last kept one",
       {{0, 0}, {100, 0}, {190, 0}},
       0,
       0,
       0,
       0,
       {{0, 0}, {190, 0}}},
      {"last point at 91 is added", {{0, 0}, {100, 0}, {150, 41}}, 0, 0, 0, 0, {{0, 0}, {100, 0}, {150, 41}}},
      {"last point near the start replaces it", {{0, 0}, {10, 0}, {50, 0}}, 0, 0, 0, 0, {{50, 0}}},
      {"both steps below their minimum", {{0, 0}, {60, 60}, {400, 400}}, 61, 61, 0, 0, {{0, 0}, {400, 400}}},
      {"one step at its minimum", {{0, 0}, {60, 60}, {400, 400}}, 61, 60, 0, 0, {{0, 0}, {60, 60}, {400, 400}}},
      {"only the first kept point must clear a quarter",
       {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {500, 0}},
       0,
       0,
       150,
       1000,
       {{0, 0}, {200, 0}, {300, 0}, {500, 0}}},
      {"one point", {{7, 9}}, 0, 0, 0, 0, {{7, 9}}},
      {"no point reads as (0, 0)", {}, 0, 0, 0, 0, {{0, 0}}},
  };
  for (const Case& c : cases) {
    GestureHolder g({c.src});
    std::vector<VHPoint> dst(c.src.size() + 1);
    const List* stroke = list_at(g.get(), 0);
    const INT32 n =
        filter_points(dst.data(), stroke->items, stroke->num_items, c.min_dh, c.min_dv, c.first_dh, c.first_dv);
    Points kept;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) kept.push_back({dst[i].h, dst[i].v});
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST_F(Analysis, ReducedPolyline) {
  {
    // 100 wide and 10 high: a bar, whatever lies between its ends.
    GestureHolder g({{{0, 0}, {30, 9}, {60, 0}, {99, 5}}});
    EXPECT_EQ(reduced_points(analyse(g)), (Points{{0, 0}, {99, 5}}));
  }
  {
    // 5 wide and 1 high is exactly 0.2, not a bar: the filter keeps only the last point.
    GestureHolder g({{{0, 0}, {4, 0}}});
    const StrokeAnalysis& rec = analyse(g);
    EXPECT_EQ(reduced_points(rec), (Points{{4, 0}}));
    EXPECT_EQ(rec.dir[0], 1);
    EXPECT_EQ(rec.turn[0], 0);
    EXPECT_EQ(rec.is_dot, 1);
  }
  {
    // Right, then down: one right-angle turn.
    GestureHolder g({{{0, 0}, {100, 0}, {200, 0}, {200, 100}, {200, 200}}});
    const StrokeAnalysis& rec = analyse(g);
    EXPECT_EQ(reduced_points(rec), (Points{{0, 0}, {100, 0}, {200, 0}, {200, 100}, {200, 200}}));
    EXPECT_EQ(std::vector<INT16>(rec.dir, rec.dir + 4), (std::vector<INT16>{0, 0, 91, 91}));
    EXPECT_EQ(std::vector<INT16>(rec.turn, rec.turn + 3), (std::vector<INT16>{0, 91, 0}));
  }
}

TEST_F(Analysis, LongStrokesKeepEveryPoint) {
  // 300 points swinging 1000 units left and right: every point is kept.
  FixtureStroke zigzag;
  for (int k = 0; k < 300; ++k) zigzag.push_back({k % 2 == 0 ? 0 : 1000, 10 * k});
  GestureHolder g({zigzag});
  const StrokeAnalysis& rec = analyse(g);
  ASSERT_EQ(rec.num_reduced, 300);
  EXPECT_EQ(reduced_points(rec).back(), (std::pair<int, int>{1000, 2990}));
  EXPECT_EQ(rec.dir[298], direction_of(10, 1000));
  EXPECT_EQ(rec.turn[297], turn_between(direction_of(10, -1000), direction_of(10, 1000)));
}

TEST_F(Analysis, EveryStrokeCarriesTheGestureBox) {
  // The empty stroke reads as the point (0, 0), a dot that widens the box.
  GestureHolder g({{{100, 120}, {300, 200}}, {{250, 400}, {500, 410}}, {}});
  analyse_gesture(g.get());
  ASSERT_EQ(analysed_strokes(), 3);
  for (INT32 i = 0; i < 3; ++i) {
    const StrokeAnalysis& rec = analysed_stroke(i);
    EXPECT_EQ(rec.box_min_h, 0) << i;
    EXPECT_EQ(rec.box_max_h, 500) << i;
    EXPECT_EQ(rec.box_min_v, 0) << i;
    EXPECT_EQ(rec.box_max_v, 410) << i;
    EXPECT_EQ(rec.box_width, 501) << i;
    EXPECT_EQ(rec.box_height, 411) << i;
  }
  const StrokeAnalysis& first = analysed_stroke(0);
  EXPECT_EQ(first.width, 201);
  EXPECT_EQ(first.height, 81);
  const StrokeAnalysis& empty = analysed_stroke(2);
  EXPECT_EQ(reduced_points(empty), (Points{{0, 0}}));
  EXPECT_EQ(empty.is_dot, 1);
  // A gesture without strokes leaves no analysis.
  GestureHolder none({});
  analyse_gesture(none.get());
  EXPECT_EQ(analysed_strokes(), 0);
}

// Sectors of the direction coders 0..7 and the turn coder as (last degree, symbol), from -180 up.
struct Sector {
  int last;
  int symbol;
};
const std::vector<Sector> SECTORS[MAX_CODERS] = {
    {{-146, 0}, {-56, 1}, {34, 2}, {124, 3}, {180, 0}},
    {{-101, 0}, {-11, 1}, {79, 2}, {169, 3}, {180, 0}},
    {{-123, 0}, {-33, 1}, {57, 2}, {147, 3}, {180, 0}},
    {{-79, 0}, {11, 1}, {101, 2}, {180, 3}},
    {{-121, 0}, {-1, 1}, {119, 2}, {180, 0}},
    {{-91, 0}, {29, 1}, {149, 2}, {180, 0}},
    {{-31, 0}, {89, 1}, {180, 2}},
    {{-168, 0}, {-123, 1}, {-78, 2}, {-33, 3}, {12, 4}, {57, 5}, {102, 6}, {147, 7}, {180, 0}},
    {},
    {},
    {},
    {},
    {{-136, 0}, {-46, 1}, {44, 2}, {134, 3}, {180, 0}},
};

UINT32 sector_code(int coder, int degrees) {
  for (const Sector& s : SECTORS[coder]) {
    if (degrees <= s.last) return pack(std::string(1, static_cast<char>('0' + s.symbol)), CODER_BITS[coder]);
  }
  ADD_FAILURE() << degrees;
  return 0;
}

TEST_F(Analysis, DirectionSectors) {
  // One segment in many directions: each direction coder yields the symbol of its sector.
  int covered = 0;
  for (int dv = -300; dv <= 300; dv += 23) {
    for (int dh = -300; dh <= 300; dh += 23) {
      if ((dv < 0 ? -dv : dv) + (dh < 0 ? -dh : dh) <= 90) continue;
      GestureHolder g({{{400, 400}, {400 + dh, 400 + dv}}});
      const StrokeAnalysis& rec = analyse(g);
      ASSERT_EQ(rec.num_reduced, 2);
      const int d = rec.dir[0];
      ASSERT_EQ(d, direction_of(static_cast<INT16>(dv), static_cast<INT16>(dh)));
      for (int c = 0; c < 8; ++c) EXPECT_EQ(rec.code[c], sector_code(c, d)) << "coder " << c << " at " << d;
      EXPECT_EQ(rec.code[12], sector_code(12, 0));  // no turn: the fresh 0
      ++covered;
    }
  }
  EXPECT_GT(covered, 600);
}

TEST_F(Analysis, TurnSectors) {
  int covered = 0;
  for (int dv = -900; dv <= 900; dv += 60) {
    for (int dh = -900; dh <= 900; dh += 60) {
      GestureHolder g({{{0, 1000}, {1000, 1000}, {1000 + dh, 1000 + dv}}});
      const StrokeAnalysis& rec = analyse(g);
      if (rec.num_reduced != 3) continue;
      EXPECT_EQ(rec.code[12], sector_code(12, turn_between(rec.dir[0], rec.dir[1]))) << dv << "," << dh;
      ++covered;
    }
  }
  EXPECT_GT(covered, 500);
}

TEST_F(Analysis, SectorSymbolsCollapse) {
  // Directions 0, 0, 91: "223" collapses to "23"; turns 0, 91 give "23" too.
  GestureHolder g({{{0, 0}, {300, 0}, {600, 0}, {600, 600}}});
  const StrokeAnalysis& rec = analyse(g);
  ASSERT_EQ(rec.num_reduced, 4);
  EXPECT_EQ(rec.code[0], pack("23", 2));
  EXPECT_EQ(rec.code[12], pack("23", 2));
}

TEST_F(Analysis, GridCoders) {
  {
    // Corners clockwise from the top left, then the centre; the edges fall into the last cells.
    GestureHolder g({{{0, 0}, {600, 0}, {600, 600}, {0, 600}, {300, 300}}});
    const StrokeAnalysis& rec = analyse(g);
    ASSERT_EQ(rec.num_reduced, 5);
    EXPECT_EQ(rec.code[8], pack("0275", 3));
    EXPECT_EQ(rec.code[9], pack("0132", 2));
    EXPECT_EQ(rec.code[10], pack("0301", 2));
    EXPECT_EQ(rec.code[11], pack("031", 2));
    EXPECT_EQ(rec.code[13], pack("5", 4));
  }
  {
    // A first stroke wholly in the centre cell of the gesture box has no 3x3 or quadrant symbol.
    GestureHolder g({{{280, 280}, {320, 320}}, {{0, 0}, {600, 0}, {600, 600}, {0, 600}}});
    const StrokeAnalysis& rec = analyse(g);
    EXPECT_EQ(rec.code[8], EMPTY_CODE);
    EXPECT_EQ(rec.code[9], EMPTY_CODE);
    EXPECT_EQ(rec.code[10], pack("2", 2));
    EXPECT_EQ(rec.code[13], pack(std::string(1, '0' + 10), 4));  // column 2, row 2
  }
}

TEST_F(Analysis, DotFlag) {
  struct Case {
    const char* what;
    FixtureStroke stroke;
    INT16 is_dot;
  };
  const Case cases[] = {
      {"one point", {{5, 5}}, 1},
      {"39 x 5 bar", {{0, 0}, {38, 4}}, 1},
      {"40 x 5 bar", {{0, 0}, {39, 4}}, 0},
      {"39 wide, 300 high", {{0, 0}, {38, 299}}, 0},
      {"61 x 61, reduced to one point", {{0, 0}, {60, 0}, {0, 60}}, 1},
  };
  for (const Case& c : cases) {
    GestureHolder g({c.stroke});
    EXPECT_EQ(analyse(g).is_dot, c.is_dot) << c.what;
  }
}

TEST(PackSymbols, Codes) {
  struct Case {
    std::string s;
    int bits;
    UINT32 code;
  };
  const Case cases[] = {
      {"0123", 2, 996},
      {"2", 2, 10},
      {"21", 2, 22},
      {"212", 2, 166},
      {"5", 4, 85},
      {"07", 3, 504},
      {"0", 2, 0},
      {"00", 2, 0},
      {std::string(20, '3'), 2, 4294967295u},
      {std::string(16, '0') + "3", 2, 0},            // the 17th symbol is shifted out whole
      {std::string(10, '0') + "7", 3, 0xC0000000u},  // the 11th only in part
      {std::string(8, '0') + "?", 4, 0},             // symbol 15 after eight others
      {"", 2, EMPTY_CODE},
  };
  for (const Case& c : cases) EXPECT_EQ(pack(c.s, c.bits), c.code) << c.s << "/" << c.bits;
}

}  // namespace
