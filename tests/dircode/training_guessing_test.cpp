// The dictionary, its code indexes and guessing, first edition: merging, index order, scoring on
// both first-stroke paths, later strokes and dots, shape rules, the tie rule and 32-bit scores.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dictionary.h"
#include "dircode_fixtures.h"
#include "gesture_builder.h"
#include "guessing.h"
#include "h_mem.h"
#include "recognizer.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"

namespace {

// Right along the top, then down the right side: centre of mass in the top half.
FixtureStroke top_hook() { return {{100, 100}, {500, 100}, {500, 500}}; }
// Along the bottom, then up the right side: centre of mass in the bottom half.
FixtureStroke bottom_hook() { return {{100, 500}, {500, 500}, {500, 100}}; }

UINT32 code_of(const FixtureGesture& strokes, int coder, INT32 stroke = 0) {
  GestureHolder g(strokes);
  analyse_gesture(g.get());
  return analysed_stroke(stroke).code[coder];
}

std::vector<UINT32> codes(const List* list) {
  std::vector<UINT32> out;
  for (INT32 j = 0; list != nullptr && j < list->num_items; ++j) out.push_back(list->items[j].code);
  return out;
}

class Recognizer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { build_angle_table(); }
  void SetUp() override { dictionary_clear(); }
};

TEST_F(Recognizer, StartUpLineAndAnEmptyDictionary) {
  train('A', {vbar(), hbar()});
  rec_EndTraining();
  testing::internal::CaptureStdout();
  rec_InitRecognizer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nVoskar recog: PRE_ABS=90");
  // A start after an earlier one (only tests start twice) forgets what that one learned.
  EXPECT_EQ(dictionary_size(), 0);
  EXPECT_TRUE(index_stale());
}

TEST_F(Recognizer, SamplesMergeByCharacterAndStrokeCount) {
  train('A', {vbar(), hbar()});
  train('A', {hbar(), hbar()});
  train('A', {vbar(), hbar()});
  ASSERT_EQ(dictionary_size(), 1);
  train('A', {vbar(), hbar(), hbar()});
  train('B', {vbar(), hbar()});
  ASSERT_EQ(dictionary_size(), 3);
  const CharEntry& a2 = dictionary_entry(0);
  EXPECT_EQ(a2.char_code, 'A');
  EXPECT_EQ(a2.num_strokes, 2);
  EXPECT_EQ(dictionary_entry(1).num_strokes, 3);
  EXPECT_EQ(dictionary_entry(2).char_code, 'B');
  // Distinct codes in the order they first appeared; the second stroke was always the same.
  const UINT32 down = code_of({vbar(), hbar()}, 0);
  const UINT32 right = code_of({hbar(), hbar()}, 0);
  ASSERT_NE(down, right);
  EXPECT_EQ(codes(a2.strokes[0].codes[0]), (std::vector<UINT32>{down, right}));
  EXPECT_EQ(codes(a2.strokes[1].codes[0]), (std::vector<UINT32>{right}));
  for (int c = 0; c < MAX_CODERS; ++c) EXPECT_NE(a2.strokes[1].codes[c], nullptr) << c;
  EXPECT_TRUE(index_stale());
  // A gesture without strokes trains nothing but still marks the indexes stale.
  rec_EndTraining();
  train('C', {});
  EXPECT_EQ(dictionary_size(), 3);
  EXPECT_TRUE(index_stale());
}

TEST_F(Recognizer, IndexesAreSortedByCodeThenEntry) {
  rec_EndTraining();  // empty dictionary: empty indexes, yet current
  EXPECT_FALSE(index_stale());
  for (int t = 0; t < NUM_INDEXED; ++t) EXPECT_EQ(code_index(t).count, 0);

  // Entry 1's first stroke lies in the centre cell: its 3x3 code is the empty code 0xFFFFFFFF,
  // which sorts after every other code.
  const FixtureGesture centred = {{{280, 280}, {320, 320}}, {{0, 0}, {600, 0}, {600, 600}, {0, 600}}};
  train('B', {vbar()});
  train('C', centred);
  train('B', {hbar()});
  train('D', {vbar()});
  rec_EndTraining();
  EXPECT_FALSE(index_stale());
  auto records = [](int t) {
    std::vector<std::pair<UINT32, INT32>> out;
    const CodeIndex& index = code_index(t);
    for (INT32 k = 0; k < index.count; ++k) out.push_back({index.records[k].code, index.records[k].entry});
    return out;
  };
  // Entry 0 has two first-stroke codes per coder; entries 0 and 2 share the bar's codes.
  for (int t : {0, 8}) {
    const UINT32 down = code_of({vbar()}, t);
    const UINT32 right = code_of({hbar()}, t);
    std::vector<std::pair<UINT32, INT32>> want = {{down, 0}, {right, 0}, {code_of(centred, t), 1}, {down, 2}};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(records(t), want) << t;
  }
  EXPECT_EQ(records(8).back(), (std::pair<UINT32, INT32>{EMPTY_CODE, 1}));
}

TEST_F(Recognizer, UniqueBestAndTies) {
  train('A', {vbar()});
  train('B', {hbar()});
  rec_EndTraining();
  // 'B' shares two coders (the 120-degree sector and the turn) with a vertical bar: named, no weight.
  Guess r = guess({vbar()});
  EXPECT_EQ(r.g[0], 'A');
  EXPECT_EQ(r.g[1], 'B');
  EXPECT_EQ(r.w[0], 42);
  EXPECT_EQ(r.w[1], 0);
  EXPECT_EQ(r.w[2], 0);
  EXPECT_EQ(candidates(0), (std::vector<std::pair<INT32, INT32>>{{0, 42}, {1, 6}}));

  train('C', {vbar()});
  rec_EndTraining();
  r = guess({vbar()});
  EXPECT_EQ(std::vector<INT16>(r.g, r.g + 3), (std::vector<INT16>{'A', 'C', 'B'}));
  EXPECT_EQ(std::vector<INT16>(r.w, r.w + 3), (std::vector<INT16>{42, 42, 0}));
}

TEST_F(Recognizer, OnlyEntriesOfTheSameStrokeCount) {
  train('D', {vbar(), hbar()});
  train('B', {hbar()});
  train('E', {vbar(), hbar(), hbar()});
  rec_EndTraining();
  // 'D' and 'E' match the first stroke better, but have more strokes.
  Guess r = guess({vbar()});
  EXPECT_EQ(r.g[0], 'B');
  EXPECT_EQ(r.g[1], -1);
  // At the second stroke 'B' drops out (too few strokes); at the end 'E' has too many.
  r = guess({vbar(), hbar()});
  EXPECT_EQ(r.g[0], 'D');
  EXPECT_EQ(r.g[1], -1);
  EXPECT_EQ(r.w[0], 84);
}

TEST_F(Recognizer, BothFirstStrokePaths) {
  const FixtureGesture shapes[] = {{vbar()}, {hbar()}, {top_hook()}, {bottom_hook()}, {vbar(120)}, {dot(300, 300)}};
  for (int i = 0; i < 6; ++i) train(static_cast<INT16>('a' + i), shapes[i]);
  train('a', {top_hook()});  // a second code for some coders of entry 0
  // Before the indexes exist every entry's first stroke is matched directly, dot flags included.
  Guess r = guess({vbar()});
  EXPECT_EQ(candidates(0), (std::vector<std::pair<INT32, INT32>>{{0, 42}, {1, 6}, {2, 6}, {4, 42}}));
  r = guess({dot(300, 300)});
  EXPECT_EQ(r.g[0], 'f');
  EXPECT_EQ(r.w[0], DOT_SCORE);
  EXPECT_EQ(candidates(0), (std::vector<std::pair<INT32, INT32>>{{5, DOT_SCORE}}));

  // Through the indexes: only entries found by an indexed coder, and a dot is judged by its codes.
  rec_EndTraining();
  for (const FixtureGesture& shape : shapes) {
    guess(shape);
    EXPECT_EQ(candidates(0), expected_index_candidates());
  }
  guess({vbar()});
  EXPECT_EQ(candidates(0), (std::vector<std::pair<INT32, INT32>>{{0, 42}, {1, 6}, {2, 6}, {4, 42}, {5, 9}}));
  r = guess({dot(300, 300)});
  EXPECT_EQ(r.g[0], 'f');
  EXPECT_EQ(r.w[0], 42);
}

TEST_F(Recognizer, EntriesBeyond128) {
  // 200 entries of one shape: the later ones are found by scanning the candidate list and must
  // collect their weights exactly as the first 128 do.
  for (int e = 0; e < 200; ++e) train(static_cast<INT16>(1000 + e), {vbar()});
  rec_EndTraining();
  const Guess r = guess({vbar()});
  const std::vector<std::pair<INT32, INT32>> got = candidates(0);
  ASSERT_EQ(got.size(), 200u);
  for (INT32 e = 0; e < 200; ++e) EXPECT_EQ(got[static_cast<std::size_t>(e)], (std::pair<INT32, INT32>{e, 42}));
  EXPECT_EQ(std::vector<INT16>(r.g, r.g + 3), (std::vector<INT16>{1000, 1001, 1002}));
  EXPECT_EQ(std::vector<INT16>(r.w, r.w + 3), (std::vector<INT16>{42, 42, 42}));
}

TEST_F(Recognizer, LaterStrokesAndDots) {
  train('i', {vbar(), dot(300, 50)});
  train('j', {vbar(), dot(300, 50), dot(320, 40)});
  rec_EndTraining();
  Guess r = guess({vbar(), dot(300, 50)});
  EXPECT_EQ(r.g[0], 'i');
  EXPECT_EQ(r.w[0], 42 + DOT_SCORE);
  r = guess({vbar(), dot(300, 50), dot(320, 40)});
  EXPECT_EQ(r.g[0], 'j');
  EXPECT_EQ(r.w[0], 42 + 2 * DOT_SCORE);
  // A dot against a stroke that is none removes the candidate.
  r = guess({vbar(), hbar(50)});
  EXPECT_EQ(r.g[0], -1);
  EXPECT_EQ(r.w[0], 0);
  EXPECT_TRUE(candidates(1).empty());
}

TEST_F(Recognizer, ScoresBeyond16Bits) {
  // 39 later dots add 39000: both candidates pass 32767. They are ranked and compared in 32 bits,
  // so the better one alone keeps the weight, handed back as 32767.
  FixtureGesture a = {vbar()};
  FixtureGesture b = {vbar()};
  for (int k = 0; k < 39; ++k) {
    a.push_back(dot(300, 50));
    b.push_back(dot(300, 900));
  }
  train('A', a);
  train('B', b);
  rec_EndTraining();
  const Guess r = guess(a);
  EXPECT_EQ(r.g[0], 'A');
  EXPECT_EQ(r.g[1], 'B');
  EXPECT_EQ(r.w[0], 32767);
  EXPECT_EQ(r.w[1], 0);
  const std::vector<std::pair<INT32, INT32>> last = candidates(39);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].second, 42 + 39 * DOT_SCORE);
  EXPECT_GT(last[0].second, last[1].second);
  EXPECT_GT(last[1].second, 32767);
}

TEST_F(Recognizer, ShapeRules) {
  struct Case {
    const char* what;
    FixtureGesture gesture;
    INT16 char_code;
    bool plausible;
  };
  const Case cases[] = {
      {"b, one stroke in the top half", {top_hook()}, 'b', false},
      {"b, one stroke in the bottom half", {bottom_hook()}, 'b', true},
      {"p, one stroke in the bottom half", {bottom_hook()}, 'p', false},
      {"p, one stroke in the top half", {top_hook()}, 'p', true},
      {"b, two strokes", {top_hook(), top_hook()}, 'b', true},
      {"F, a stroke in the bottom row", {vbar(), hbar(500)}, 'F', false},
      {"F, nothing in the bottom row", {vbar(), hbar(100)}, 'F', true},
      {"H, a stroke in the top row", {vbar(), hbar(100)}, 'H', false},
      {"H, a stroke in the bottom row", {vbar(), hbar(500)}, 'H', false},
      {"H, strokes in the middle rows", {vbar(), hbar(300)}, 'H', true},
      {"I, three strokes, one in the left column", {hbar(100), vbar(120), hbar(500)}, 'I', false},
      {"I, three strokes in the middle columns", {hbar(100), vbar(300), hbar(500)}, 'I', true},
      {"I, two strokes, one in the left column", {hbar(100), vbar(120)}, 'I', true},
      {"other characters", {top_hook()}, 'B', true},
  };
  for (const Case& c : cases) {
    GestureHolder g(c.gesture);
    analyse_gesture(g.get());
    EXPECT_EQ(shape_plausible(c.char_code), c.plausible) << c.what;
  }
  // An implausible candidate scores 0 and is no guess at all.
  train('b', {top_hook()});
  train('q', {top_hook()});
  rec_EndTraining();
  Guess r = guess({top_hook()});
  EXPECT_EQ(r.g[0], 'q');
  EXPECT_EQ(r.g[1], -1);
  EXPECT_EQ(r.w[0], 42);
}

TEST_F(Recognizer, EmptyGestureOrDictionary) {
  Guess r = guess({vbar()});
  EXPECT_EQ(r.g[0], -1);
  EXPECT_EQ(r.w[0], 0);
  train('A', {vbar()});
  rec_EndTraining();
  r = guess({});
  EXPECT_EQ(r.g[0], -1);
  EXPECT_EQ(r.w[0], 0);
}

TEST_F(Recognizer, StrokesOfManyPoints) {
  // More than 200 points and more than 50 reduced points, in training and guessing alike.
  FixtureStroke zigzag;
  for (int k = 0; k < 300; ++k) zigzag.push_back({k % 2 == 0 ? 0 : 1000, 10 * k});
  train('Z', {zigzag});
  rec_EndTraining();
  const Guess r = guess({zigzag});
  EXPECT_EQ(r.g[0], 'Z');
  EXPECT_EQ(r.w[0], 42);
}

}  // namespace

TEST_F(Recognizer, EveryFailedAllocationEndsTheRunWithItsMessage) {
  // Training makes entries, code lists and indexes; guessing grows the analysis records and the
  // candidate lists. Failing any one allocation must end the run with the message of exactly that
  // operation; a failed release is no failure and the run goes on.
  auto scenario = [] {
    train('A', {vbar(), hbar()});
    train('A', {hbar(), hbar()});
    train('B', {vbar(), dot(300, 50), dot(320, 40)});
    rec_EndTraining();
    FixtureStroke zigzag;
    for (int k = 0; k < 80; ++k) zigzag.push_back({k % 2 == 0 ? 0 : 1000, 10 * k});
    guess({zigzag, vbar(), hbar(), dot(1, 1)});
    guess({vbar(), dot(300, 50), dot(320, 40)});
  };
  // Each run starts as the program does, without records, so that every growth path is taken.
  auto start_afresh = [] {
    dictionary_clear();
    free_analysis();
  };
  start_afresh();
  const INT32 start = num_operations;
  scenario();
  const INT32 count = num_operations - start;
  start_afresh();
  ASSERT_GT(count, 20);
  for (INT32 k = 1; k <= count; ++k) {
    const INT32 ordinal = num_operations + k;
    EXPECT_EXIT(
        {
          mem_FailAtOperation(ordinal);
          scenario();
          std::fputs("no allocation failed", stderr);
          std::exit(0);
        },
        [](int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2); },
        "^(\n\\*\\*\\*Mem alloc #" + std::to_string(ordinal) +
            " failed on [0-9]+ bytes\\*\\*\\*|no allocation failed)$")
        << k;
  }
}
