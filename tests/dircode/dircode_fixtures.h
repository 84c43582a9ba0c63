// Shapes and helpers of the direction-code tests, shared by the tests of both editions (the file
// is built once with each).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture_writer.h"
#include "gesture.h"

/// Straight strokes of three points, 400 long, and a one-point dot.
FixtureStroke vbar(int x = 300);
FixtureStroke hbar(int y = 300);
FixtureStroke dot(int x, int y);

/// The three guesses and weights of one rec_Guess, preset as the harness presets them.
struct Guess {
  INT16 g[3] = {-1, -1, -1};
  INT16 w[3] = {0, 0, 0};
};
Guess guess(const FixtureGesture& strokes);
void train(INT16 char_code, const FixtureGesture& strokes);

/// pack_symbols of the whole string |s|.
UINT32 pack(const std::string& s, int bits);

/// Candidates of stroke |i| of the last analysed gesture as (entry, score), sorted by entry.
std::vector<std::pair<INT32, INT32>> candidates(INT32 i);
/// What the index path must find for the analysed first stroke: every entry whose first stroke
/// shares a code of an indexed coder, scored by all the coders it shares, dot flags aside.
std::vector<std::pair<INT32, INT32>> expected_index_candidates();
