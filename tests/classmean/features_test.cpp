// The class-mean recognizer's description of a gesture: thinning, path lengths, the walk in
// pieces split at half the length, and the feature values where a width or a rounding shows.
#include <gtest/gtest.h>

#include <vector>

#include "gesture_builder.h"
#include "sample_features.h"

namespace {

// The straight stroke of 11 points from h 100 to h 200 at v 100, 10 apart; reversed when
// |right_to_left|.
FixtureStroke eleven_points(bool right_to_left) {
  FixtureStroke s;
  for (int k = 0; k <= 10; ++k) s.push_back({right_to_left ? 200 - 10 * k : 100 + 10 * k, 100});
  return s;
}

// Thinning, extents, lengths and the walk of one stroke, as the description sees it.
struct Measured {
  explicit Measured(const FixtureStroke& points) : holder({points}), info(new_stroke_info()) {
    thin_stroke(list_at(holder.get(), 0), &info);
    measure_extent(&info);
    length = stroke_length(&info);
    for (INT32 i = 0; i < info.num_pts; ++i) {
      h.push_back(info.pts[i].h);
      cum.push_back(info.cum_len[i]);
    }
  }
  ~Measured() { free_stroke_info(&info); }
  // The walk within the stroke's own box plus 1, the box of a one-stroke gesture.
  stroke_walk walk() const {
    gesture_box box{info.min_h, info.max_h, info.min_v, info.max_v, info.min_d, info.max_d, info.min_s,
                    info.max_s, 0,          0,          0,          0,          length};
    box.ext_v = static_cast<INT16>(info.ext_v + 1);
    box.ext_h = static_cast<INT16>(info.ext_h + 1);
    box.ext_s = static_cast<INT16>(info.ext_s + 1);
    box.ext_d = static_cast<INT16>(info.ext_d + 1);
    stroke_walk w;
    walk_stroke(info, box, &w);
    return w;
  }
  GestureHolder holder;
  stroke_info info;
  INT16 length = 0;
  std::vector<int> h, cum;
};

// Copies of one gesture's vectors.
struct Described {
  explicit Described(const FixtureGesture& strokes) {
    GestureHolder g(strokes);
    const feature_set* set = compute_features(g.get());
    num_strokes = set->num_strokes;
    gesture.assign(set->gesture_vec, set->gesture_vec + NUM_GESTURE_FEATURES);
    for (int s = 0; s < set->num_strokes; ++s) {
      stroke.emplace_back(set->stroke_vecs[s], set->stroke_vecs[s] + NUM_STROKE_FEATURES);
    }
  }
  int num_strokes;
  std::vector<int> gesture;
  std::vector<std::vector<int>> stroke;
};

TEST(ElevenPointStroke, ThinningLengthsAndSplit) {
  const Measured m(eleven_points(false));
  // The last point lies exactly 20 from h 180 and takes its place.
  EXPECT_EQ(m.h, (std::vector<int>{100, 120, 140, 160, 200}));
  EXPECT_EQ(m.cum, (std::vector<int>{0, 20, 40, 60, 100}));
  EXPECT_EQ(m.length, 100);
  EXPECT_EQ(half_length(m.length), 51);
  const stroke_walk w = m.walk();
  // Forward cells: 1 + 20 + 20 + 11 before the split at h 151, 1 + 9 + 40 after it.
  EXPECT_EQ(w.mot_h[1][0], 52);
  EXPECT_EQ(w.mot_h[1][1], 50);
  EXPECT_EQ(w.mot_h[0][0], 1);
  EXPECT_EQ(w.mot_h[0][1], 1);
  EXPECT_EQ(w.mot_v[1][0] + w.mot_v[1][1] + w.mot_v[0][0] + w.mot_v[0][1], 4);
  EXPECT_EQ(w.mot_d[1][0], 52);  // h - v moves with h
  EXPECT_EQ(w.mot_s[1][1], 50);
  EXPECT_EQ(w.mid.h, 151);
  EXPECT_EQ(w.mid.v, 100);
}

TEST(ElevenPointStroke, Features) {
  const Described d({eleven_points(false)});
  ASSERT_EQ(d.num_strokes, 1);
  // The box: W = 101, H = 1, Wd = Ws = 101, total_len 100.
  EXPECT_EQ(d.gesture, (std::vector<int>{
                           50,  // trunc(100 * 100 / (sqrt(101^2 + 1) + 100)) = trunc(49.75), plus 1
                           1,   // 100 * 1 / 102
                           51,  // 100 * 101 / 202
                       }));
  struct Expect {
    int index;
    int value;
  };
  const Expect rows[] = {
      {0, 101},   // 100 * sqrt(100^2 + 0) / 100
      {1, 1},     // no height
      {2, 51},    // the diagonals share equally
      {3, 1},     // starts at the left edge of the box
      {5, 100},   // ends at 100 of 101
      {11, 100},  // net forward motion 102 - 2 over W
      {15, 99},   // 100 * 102 / 104
      {16, 51},   // no vertical motion: 2 of 4
      {27, 51},   // backward cells hold 1 each
      {31, 51},   // 100 * 52 / 102
      {32, 50},   // 100 * 50 / 102
      {51, 51},   // the middle at h 151
      {52, 1},
  };
  for (const Expect& r : rows)
    EXPECT_EQ(d.stroke[0][static_cast<std::size_t>(r.index)], r.value) << "feature " << r.index;
}

TEST(ElevenPointStroke, DrawnRightToLeftSplitsAtTheMirrorPoint) {
  // The piece ends are single precision: 160 + (-20) * 0.55f is 149, where double arithmetic on
  // the same t gives 148.99999976 and a split one unit off the mirror of h 151.
  const Measured m(eleven_points(true));
  EXPECT_EQ(m.h, (std::vector<int>{200, 180, 160, 140, 100}));
  const stroke_walk w = m.walk();
  EXPECT_EQ(w.mot_h[0][0], 52);
  EXPECT_EQ(w.mot_h[0][1], 50);
  EXPECT_EQ(w.mot_h[1][0], 1);
  EXPECT_EQ(w.mot_h[1][1], 1);
  EXPECT_EQ(w.mid.h, 149);
}

TEST(Thinning, KeptPoints) {
  struct Case {
    const char* what;
    FixtureStroke points;
    std::vector<int> h;  // h of the thinned points
  };
  const Case cases[] = {
      {"last point 21 from the last kept one is added", {{100, 100}, {120, 100}, {141, 100}}, {100, 120, 141}},
      {"last point 20 from it replaces it", {{100, 100}, {120, 100}, {130, 110}}, {100, 130}},
      {"inner points nearer than 20 are dropped, 20 kept",
       {{100, 100}, {110, 109}, {110, 110}, {150, 100}},
       {100, 110, 150}},
      {"everything near the first point: the last alone", {{100, 100}, {105, 105}, {110, 108}, {112, 100}}, {112}},
      {"one point", {{300, 100}}, {300}},
      {"no point", {}, {}},
  };
  for (const Case& c : cases) {
    const Measured m(c.points);
    EXPECT_EQ(m.h, c.h) << c.what;
  }
}

TEST(Degenerate, StrokeOfNoLength) {
  // The last point is 20 from the kept h 120 and replaces it on top of the first point.
  const Measured m({{100, 100}, {120, 100}, {100, 100}});
  EXPECT_EQ(m.h, (std::vector<int>{100, 100}));
  EXPECT_EQ(m.length, 0);
  const stroke_walk w = m.walk();
  EXPECT_EQ(w.mot_h[0][0] + w.mot_h[0][1] + w.mot_h[1][0] + w.mot_h[1][1], 4);
  EXPECT_EQ(w.sweep_v_hi[0][0] + w.sweep_v_hi[1][1], 2);

  // Beside a real stroke, so that the box has room: features 0 to 2 are 0 + 1, the walk
  // collected nothing, the middle is the first point.
  const Described d({eleven_points(false), {{100, 100}, {120, 100}, {100, 100}}});
  const std::vector<int>& f = d.stroke[1];
  EXPECT_EQ((std::vector<int>{f[0], f[1], f[2]}), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(f[15], 51);  // 2 of 4
  EXPECT_EQ(f[11], 1);
  EXPECT_EQ(f[51], 1);   // the middle at the left edge
  EXPECT_EQ(f[35], 51);  // a sweep cell of 1 in a total of 2
}

TEST(Degenerate, StrokesWithoutPoints) {
  // A stroke without points leaves the box and the length as they are, and is all 1s.
  const Described one({eleven_points(false)});
  const Described with_empty({{}, eleven_points(false), {}});
  EXPECT_EQ(with_empty.gesture, one.gesture);
  EXPECT_EQ(with_empty.stroke[1], one.stroke[0]);
  EXPECT_EQ(with_empty.stroke[0], std::vector<int>(NUM_STROKE_FEATURES, 1));
  EXPECT_EQ(with_empty.stroke[2], std::vector<int>(NUM_STROKE_FEATURES, 1));

  // No point at all: the box keeps its starting values, whose extents wrap to 3.
  const Described none({{}, {}});
  EXPECT_EQ(none.gesture, (std::vector<int>{1, 51, 51}));
  EXPECT_EQ(none.stroke[1], std::vector<int>(NUM_STROKE_FEATURES, 1));
}

TEST(Widths, SweptAreasAreThirtyTwoBits) {
  // A point at v 400 raises the box: each forward unit of the line sweeps 2 * 400 - 2 * 100 under
  // the top, 60000 in all, beyond 16 bits.
  const Described d({eleven_points(false), {{100, 400}}});
  const std::vector<int>& f = d.stroke[0];
  EXPECT_EQ(f[19], 198);  // (100 * 60000 / 101) / 301, plus 1
  EXPECT_EQ(f[23], 100);  // 100 * 60002 / 60004, plus 1
  EXPECT_EQ(f[37], 51);   // 100 * 30601 / 60002: the first half holds 51 of the 100 units
  EXPECT_EQ(f[38], 50);   // 100 * 29401 / 60002
  EXPECT_EQ(f[4], 1);
  EXPECT_EQ(d.stroke[1][0], 1);    // a single point spans no length
  EXPECT_EQ(d.stroke[1][4], 100);  // 100 * 300 / 301, plus 1
}

TEST(Widths, StrokesBeyondAHundredThinnedPoints) {
  FixtureStroke zigzag;
  for (int k = 0; k < 300; ++k) zigzag.push_back({100 + 20 * k, 100 + (k % 2) * 2});
  const Measured m(zigzag);
  ASSERT_EQ(m.info.num_pts, 300);
  EXPECT_EQ(m.length, 299 * 20);  // each step sqrt(404) = 20.1, truncated in the running sum
  const Described d({zigzag});
  EXPECT_EQ(d.stroke[0][3], 1);
}

TEST(Description, IndependentOfThePreviousSample) {
  // The vectors of a guess are reused by the next sample: a smaller gesture after a larger one.
  const FixtureGesture small = {eleven_points(true)};
  const Described fresh(small);
  const Described larger({eleven_points(false), {{150, 300}, {160, 350}}, {{100, 100}}});
  const Described again(small);
  EXPECT_EQ(again.num_strokes, 1);
  EXPECT_EQ(again.gesture, fresh.gesture);
  EXPECT_EQ(again.stroke, fresh.stroke);
  // Handed over, the description keeps no vector beyond its own strokes (the leak check sees it).
  feature_set* taken = take_features();
  EXPECT_EQ(taken->num_strokes, 1);
  free_feature_set(taken);
}

}  // namespace
