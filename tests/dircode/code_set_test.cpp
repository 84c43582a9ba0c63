// The hashed code sets that guessing and training look codes up in: they must answer exactly as
// a scan of the code list does, for every code, however long the list grows.
#include "code_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "dictionary.h"
#include "dircode_fixtures.h"
#include "gesture_builder.h"
#include "guessing.h"
#include "recognizer.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"

namespace {

std::uint32_t next_random(std::uint32_t* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state;
}

TEST(CodeSet, HoldsExactlyTheCodesAdded) {
  struct Case {
    const char* what;
    std::vector<UINT32> codes;
  };
  std::vector<UINT32> sequential, high_bits, scattered;
  for (UINT32 k = 1; k <= 300; ++k) sequential.push_back(k);
  // Codes that differ only above bit 24: they start their search in few slots of a small table.
  for (UINT32 k = 0; k < 64; ++k) high_bits.push_back((k << 26) | 5u);
  std::uint32_t state = 12345;
  for (int k = 0; k < 500; ++k) scattered.push_back(next_random(&state));
  scattered.push_back(0);
  const Case cases[] = {
      {"nothing", {}},
      {"code 0 alone, which takes no slot", {0}},
      {"code 0 after others and the highest codes", {7, 0xFFFFFFFFu, 0, 0x80000000u, 0x7FFFFFFFu}},
      {"a code added twice", {9, 9, 9}},
      {"300 codes in a row, through several growths", sequential},
      {"codes that differ only in their high bits", high_bits},
      {"500 scattered codes and 0", scattered},
  };
  for (const Case& c : cases) {
    CodeSet set{};
    std::set<UINT32> held;
    for (UINT32 code : c.codes) {
      code_set_add(&set, code);
      held.insert(code);
    }
    // Every code added, and its neighbours, 0 and the highest code, whether added or not.
    std::vector<UINT32> probes = {0, 1, 0xFFFFFFFFu};
    for (UINT32 code : c.codes) probes.insert(probes.end(), {code, code + 1, code - 1, code ^ 0x80000000u});
    for (UINT32 probe : probes)
      EXPECT_EQ(code_set_contains(set, probe), held.count(probe) == 1) << c.what << ": " << probe;
    code_set_release(&set);
    EXPECT_FALSE(code_set_contains(set, c.codes.empty() ? 1 : c.codes[0])) << c.what;
  }
}

// A wandering stroke of 3 to 30 points.
FixtureStroke wandering(std::uint32_t* state) {
  FixtureStroke s;
  int x = 200 + static_cast<int>(next_random(state) % 200), y = 200 + static_cast<int>(next_random(state) % 200);
  const int points = 3 + static_cast<int>(next_random(state) % 28);
  for (int k = 0; k < points; ++k) {
    x += static_cast<int>(next_random(state) % 61) - 30;
    y += static_cast<int>(next_random(state) % 61) - 30;
    s.push_back({x, y});
  }
  return s;
}

class CodeSets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_angle_table(); }
  void SetUp() override { dictionary_clear(); }
};

// match_strokes by scans of the code lists.
INT32 scanned_match(const StrokeAnalysis& cur, const StoredStroke& ref) {
  const bool ref_dot = static_cast<signed char>(ref.is_dot) != 0;
  if (ref_dot && cur.is_dot != 0) return DOT_SCORE;
  if (ref_dot != (cur.is_dot != 0)) return 0;
  INT32 score = 0;
  for (int c = 0; c < EDITION.num_coders; ++c) {
    if (list_contains(ref.codes[c], cur.code[c])) score += CODER_WEIGHT[c];
  }
  return score;
}

TEST_F(CodeSets, LongCodeListsScoreAsTheirScans) {
  // Three characters of many random two-stroke samples: their stored strokes collect hundreds of
  // codes per coder.
  std::uint32_t state = 99;
  for (int k = 0; k < 900; ++k) train(static_cast<INT16>('a' + k % 3), {wandering(&state), wandering(&state)});
  rec_EndTraining();
  std::size_t longest = 0;
  for (INT32 e = 0; e < dictionary_size(); ++e) {
    for (int c = 0; c < EDITION.num_coders; ++c) {
      longest = std::max(longest, static_cast<std::size_t>(dictionary_entry(e).strokes[1].codes[c]->num_items));
    }
  }
  EXPECT_GT(longest, 100u);
  for (int k = 0; k < 200; ++k) {
    guess({wandering(&state), wandering(&state)});
    EXPECT_EQ(candidates(0), expected_index_candidates()) << k;
    std::vector<std::pair<INT32, INT32>> expected;
    for (const auto& [entry, score] : candidates(0)) {
      const INT32 s = scanned_match(analysed_stroke(1), dictionary_entry(entry).strokes[1]);
      if (s != 0) expected.push_back({entry, score + s});
    }
    EXPECT_EQ(candidates(1), expected) << k;
  }
}

}  // namespace
