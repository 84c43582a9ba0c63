// Feature extraction: the stroke-geometry rules on gestures where a rule shows, and the moments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "feature_extraction.h"
#include "gesture_builder.h"

namespace {

FeatureRecord features_of(const FixtureGesture& strokes, INT16 code = 0) {
  GestureHolder g(strokes);
  FeatureRecord r;
  std::memset(&r, 0x55, sizeof r);  // garbage, to see that every feature is written
  extract_features(g.get(), code, r);
  return r;
}

void expect_zero(const FeatureRecord& r, int from, int to) {
  for (int i = from; i <= to; ++i) EXPECT_EQ(r.features[i], 0.0f) << "feature " << i;
}

TEST(Features, OneStrokeLeavesLaterStrokeFeaturesZero) {
  const FeatureRecord r = features_of({line_gesture(100, 100, 3, 2, 40)[0]}, 'A');
  EXPECT_EQ(r.char_code, 'A');
  EXPECT_EQ(r.features[0], 1.0f);
  EXPECT_EQ(r.features[2], 0.4f);
  expect_zero(r, 19, 38);
  expect_zero(r, 70, 85);
  expect_zero(r, 110, 133);
  // Box 117 x 78 centred at (158.5, 139): the first and last resampled points are the ends.
  EXPECT_EQ(r.features[3], static_cast<float>((100 - 158.5) / 300));
  EXPECT_EQ(r.features[4], static_cast<float>((100 - 139.0) / 300));
  EXPECT_EQ(r.features[17], static_cast<float>((217 - 158.5) / 300));
  EXPECT_EQ(r.features[18], static_cast<float>((178 - 139.0) / 300));
  EXPECT_EQ(r.features[1], static_cast<float>(78.0 / 117));
}

TEST(Features, ShortStrokeRepeatsResampledPointsAndChords) {
  // Three points: resampled indices 0,0,1,1,1,1,2,2; chord ends 0,0,0,1,1,1,1,2.
  const FixtureStroke s = {{100, 100}, {130, 100}, {130, 140}};
  const FeatureRecord r = features_of({s});
  const std::size_t resampled[8] = {0, 0, 1, 1, 1, 1, 2, 2};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(r.features[3 + 2 * k], static_cast<float>((s[resampled[k]].x - 115.0) / 300)) << k;
    EXPECT_EQ(r.features[4 + 2 * k], static_cast<float>((s[resampled[k]].y - 120.0) / 300)) << k;
  }
  const double diagonal = 50.0;  // 30 x 40
  for (int k : {1, 2, 3, 5, 6, 7}) expect_zero(r, 86 + 3 * (k - 1), 88 + 3 * (k - 1));
  EXPECT_EQ(r.features[86 + 9], 1.0f);  // chord 4: right
  EXPECT_EQ(r.features[86 + 10], -0.0f);
  EXPECT_TRUE(std::signbit(r.features[86 + 10]));  // a zero component that is not positive
  EXPECT_EQ(r.features[86 + 11], static_cast<float>(30 / diagonal));
  EXPECT_EQ(r.features[86 + 21], -0.0f);  // chord 8: up in v
  EXPECT_EQ(r.features[86 + 22], 1.0f);
  EXPECT_EQ(r.features[86 + 23], static_cast<float>(40 / diagonal));
}

TEST(Features, AspectRatio) {
  struct Case {
    const char* what;
    FixtureStroke stroke;
    float aspect;
  } cases[] = {
      {"taller than 7 widths is clamped", {{100, 100}, {110, 200}}, 7.0f},
      {"exactly 7 widths", {{100, 100}, {110, 170}}, 7.0f},
      {"one point column divides by 1", {{100, 100}, {100, 105}}, 5.0f},
      {"flat", {{100, 100}, {200, 100}}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(features_of({c.stroke}).features[1], c.aspect) << c.what;
}

TEST(Features, GridCountsEdgePointsInTheLastCell) {
  const FeatureRecord r = features_of({{{100, 100}, {130, 100}, {115, 115}, {100, 130}, {130, 130}}});
  const float cells[9] = {0.2f, 0, 0.2f, 0, 0.2f, 0, 0.2f, 0, 0.2f};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.features[39 + i], cells[i]) << "cell " << i;
  EXPECT_EQ(r.features[48], 0.4f);
  EXPECT_EQ(r.features[49], 0.2f);
  EXPECT_EQ(r.features[50], 0.4f);
  EXPECT_EQ(r.features[51], 0.4f);
  EXPECT_EQ(r.features[52], 0.2f);
  EXPECT_EQ(r.features[53], 0.4f);
}

TEST(Features, GridOfZeroWidthOrHeightUsesTheFirstCell) {
  const FeatureRecord column = features_of({{{100, 100}, {100, 160}, {100, 190}}});
  EXPECT_EQ(column.features[51], 1.0f);  // every point in column 0
  EXPECT_NEAR(column.features[39] + column.features[42] + column.features[45], 1.0f, 1e-6);
  const FeatureRecord row = features_of({{{100, 100}, {160, 100}}});
  EXPECT_EQ(row.features[48], 1.0f);  // every point in row 0
  EXPECT_EQ(row.features[39], 0.5f);
  EXPECT_EQ(row.features[41], 0.5f);
}

TEST(Features, DirectionSlots) {
  // A segment toward growing h (dh < 0) has theta = -pi/2, step 8: windows 5 to 8.
  // Toward growing v (dv < 0) theta = pi, step 0 mod 16: windows 0, 13, 14 (15 is never counted).
  struct Case {
    const char* what;
    FixtureStroke stroke;
    std::vector<int> slots;  // the slots holding 1.0 (each listed once per count)
  } cases[] = {
      {"inner segment of exactly 90 counts, closing of exactly 90 does not",
       {{100, 100}, {190, 100}, {280, 100}},
       {5, 6, 7, 8}},
      {"inner segment and a closing segment of 91", {{100, 100}, {190, 100}, {281, 100}}, {5, 6, 7, 8, 5, 6, 7, 8}},
      {"inner segment of 89 fails; the closing segment from the first point counts",
       {{100, 100}, {189, 100}, {200, 100}},
       {5, 6, 7, 8}},
      {"closing segment alone, toward growing v", {{100, 100}, {100, 300}}, {0, 13, 14}},
      {"short stroke counts nothing", {{100, 100}, {150, 100}}, {}},
      {"one point", {{100, 100}}, {}},
  };
  for (const Case& c : cases) {
    float expected[16] = {};
    for (int s : c.slots) expected[s] += 1.0f;
    const FeatureRecord r = features_of({c.stroke});
    for (int s = 0; s < 16; ++s) EXPECT_EQ(r.features[54 + s], expected[s]) << c.what << ", slot " << s;
  }
}

TEST(Features, FirstSegmentMustSpanAQuarterOfTheBox) {
  // Box 400 x 400: W4 = H4 = 100. Point 1 is 95 from the start, too short for a first segment;
  // point 2 (190) is accepted and becomes the anchor, then point 3 (95 further) is accepted too.
  // The closing segment to (500, 500) has step 1: windows 14, 0 and 1.
  const FeatureRecord r = features_of({{{100, 100}, {195, 100}, {290, 100}, {385, 100}, {500, 500}}});
  EXPECT_EQ(r.features[54 + 8], 2.0f);
  EXPECT_EQ(r.features[54 + 1], 1.0f);
  EXPECT_EQ(r.features[54 + 14], 1.0f);
}

TEST(Features, EachStrokeStartsItsOwnAnchor) {
  // Had stroke 1 kept stroke 0's anchor (100, 100), its inner point would count as a segment.
  const FeatureRecord r = features_of({{{100, 100}, {300, 100}}, {{300, 300}, {310, 300}, {320, 300}}});
  EXPECT_EQ(r.features[54 + 8], 1.0f);
  expect_zero(r, 70, 85);
}

TEST(Moments, OnePoint) {
  const FeatureRecord r = features_of({{{100, 200}}});
  expect_zero(r, 134, 136);  // second-order central moments of one point are 0
  const double x = 100, y = 200;
  EXPECT_FLOAT_EQ(r.features[138], static_cast<float>((-2 * x * x * x + 2 / x) / 1e6));
  EXPECT_FLOAT_EQ(r.features[137], static_cast<float>((-2 * y * y * y + 2 / y) / 1e6));
  EXPECT_FLOAT_EQ(r.features[139], static_cast<float>((-2 * x * y * y + 2 * x / (y * y)) / 640000));
  EXPECT_FLOAT_EQ(r.features[140], static_cast<float>((-2 * x * x * y + 2 * y / (x * x)) / 640000));
}

TEST(Moments, StrokeOrderAndDivisionDoNotMatter) {
  // Small coordinates keep every float32 sum exact, so the features must agree exactly.
  const FixtureStroke a = {{100, 100}, {103, 107}, {106, 101}};
  const FixtureStroke b = {{110, 104}, {101, 109}};
  const FeatureRecord one = features_of({a, b});
  const FeatureRecord swapped = features_of({b, a});
  FixtureStroke joined = a;
  joined.insert(joined.end(), b.begin(), b.end());
  const FeatureRecord merged = features_of({joined});
  for (int i = 134; i < 148; ++i) {
    EXPECT_EQ(one.features[i], swapped.features[i]) << i;
    EXPECT_EQ(one.features[i], merged.features[i]) << i;
  }
  EXPECT_NE(one.features[136], 0.0f);
}

TEST(Features, GesturesWithoutPointsGiveZeros) {
  const FeatureRecord none = features_of({});
  expect_zero(none, 0, 147);
  const FeatureRecord empty_stroke = features_of({{}});
  EXPECT_EQ(empty_stroke.features[0], 1.0f);
  expect_zero(empty_stroke, 1, 147);
  // An empty first stroke: the second still counts in the box, grid and moments.
  const FeatureRecord later = features_of({{}, {{100, 100}, {200, 200}}});
  EXPECT_EQ(later.features[0], 2.0f);
  expect_zero(later, 2, 18);
  EXPECT_EQ(later.features[19], 0.02f);
  EXPECT_EQ(later.features[39], 0.5f);
  EXPECT_NE(later.features[136], 0.0f);
}

TEST(FeatureRecordLayout, CodeThenLittleEndianSingles) {
  FeatureRecord r{};
  r.char_code = 0x0141;
  r.features[0] = 1.0f;
  r.features[147] = -2.0f;
  BYTE bytes[FEATURE_RECORD_BYTES];
  encode_record(r, bytes);
  EXPECT_EQ(FEATURE_RECORD_BYTES, 594);
  EXPECT_EQ(bytes[0], 0x41);
  EXPECT_EQ(bytes[1], 0x01);
  const BYTE one[4] = {0x00, 0x00, 0x80, 0x3F};
  const BYTE minus_two[4] = {0x00, 0x00, 0x00, 0xC0};
  EXPECT_EQ(std::memcmp(bytes + 2, one, 4), 0);
  EXPECT_EQ(std::memcmp(bytes + 590, minus_two, 4), 0);
  FeatureRecord back{};
  decode_record(bytes, back);
  EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

}  // namespace
