#include "synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "box.h"
#include "h_main.h"

namespace gesture {
namespace {

const Record& record(const std::vector<Record>& recs, char code) {
  return *std::find_if(recs.begin(), recs.end(), [&](const Record& r) { return r.code == code; });
}

// Read back from the file bytes, so the checks see what the programs will see.
std::vector<Record> written(int writers, std::uint64_t seed) {
  const Contents c = parse(encode(Header{}, synthesize(writers, seed)));
  EXPECT_FALSE(c.damage);
  return c.records;
}

TEST(Synth, SameSeedSameBytesOtherSeedOtherBytes) {
  const auto a = encode(Header{}, synthesize(4, 7));
  EXPECT_EQ(a, encode(Header{}, synthesize(4, 7)));
  EXPECT_NE(a, encode(Header{}, synthesize(4, 8)));
}

TEST(Synth, BytesArePinned) {
  // Any machine or library must give exactly these bytes: FNV-1a of the default seed's file.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : encode(Header{}, synthesize(3, 1))) h = (h ^ b) * 0x100000001b3ULL;
  EXPECT_EQ(h, 0xeb0187252fec7d55ULL);
}

TEST(Synth, RecordsInstancesStrokesAndPoints) {
  std::vector<int> codes;
  for (int c = 0; c <= 255; ++c)
    if (harness_visits(c)) codes.push_back(c);
  EXPECT_EQ(synth_codes(), codes);
  const auto recs = written(20, 1);
  ASSERT_EQ(recs.size(), 55u);
  for (std::size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(code_name(recs[i].code));
    EXPECT_EQ(recs[i].code, codes[i]);
    ASSERT_EQ(recs[i].instances.size(), 20u);
    for (const Instance& inst : recs[i].instances) {
      EXPECT_GE(inst.size(), 1u);
      EXPECT_LE(inst.size(), 4u);
      for (const Stroke& s : inst) {
        EXPECT_GE(s.size(), 10u);
        EXPECT_LE(s.size(), 80u);  // no stroke needed extra points for long steps
      }
      // Tablet-sized, away from the origin, so normalisation has work to do.
      const Box<int> b = box_of(inst);
      EXPECT_LE(std::max(b.width(), b.height()), 800);
      EXPECT_GE(std::max(b.width(), b.height()), 60);  // '`' is the smallest
      EXPECT_GE(std::min(b.x0, b.y0), 700);
      EXPECT_LE(std::max(b.x1, b.y1), 4500);
    }
  }
}

TEST(Synth, YGrowsDownwardAsInEveryDataFile) {
  const auto recs = written(20, 1);
  for (const Instance& inst : record(recs, '7').instances) {
    const Box<int> b = box_of(inst);
    const Stroke& s = inst.at(0);  // the bar at the top, then down to the foot
    EXPECT_LT(s.front().y, b.y0 + b.height() / 4);
    EXPECT_GT(s.back().y, b.y1 - b.height() / 4);
  }
  for (const Instance& inst : record(recs, 'L').instances) {
    const Stroke& s = inst.at(0);
    EXPECT_LT(s.front().y, s.back().y);
    EXPECT_LT(s.front().x, s.back().x);
  }
  for (const Instance& inst : record(recs, '^').instances) {  // apex above both ends: smaller y
    const Stroke& s = inst.at(0);
    EXPECT_LT(s[s.size() / 2].y, std::min(s.front().y, s.back().y));
  }
}

TEST(Synth, WritersDifferInStrokeCount) {
  const auto recs = written(20, 1);
  for (char c : {'4', 'A', 'E', 'k', '1'}) {
    SCOPED_TRACE(c);
    std::set<std::size_t> counts;
    for (const Instance& inst : record(recs, c).instances) counts.insert(inst.size());
    EXPECT_GE(counts.size(), 2u);
  }
}

TEST(Synth, WritersDifferInStrokeOrder) {
  const auto recs = written(20, 1);
  std::set<bool> bar_first;
  for (const Instance& inst : record(recs, 'T').instances) {
    const Box<int> first = box_of(inst.at(0));
    bar_first.insert(first.width() > first.height());
  }
  EXPECT_EQ(bar_first.size(), 2u);
}

}  // namespace
}  // namespace gesture
