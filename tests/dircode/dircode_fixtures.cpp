/*
 * Feeds small hand-made strokes to the recognizer and reads back the state it leaves. Both
 * candidate helpers read the strokes analysed last, so a guess must come first, and the next one
 * replaces what they see.
 */
#include "dircode_fixtures.h"

#include <algorithm>

#include "dictionary.h"
#include "gesture_builder.h"
#include "recognizer.h"
#include "stroke_analysis.h"
#include "stroke_codes.h"

FixtureStroke vbar(int x) { return {{x, 100}, {x, 300}, {x, 500}}; }
FixtureStroke hbar(int y) { return {{100, y}, {300, y}, {500, y}}; }
FixtureStroke dot(int x, int y) { return {{x, y}}; }

Guess guess(const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  Guess r;
  rec_Guess(g.get(), &r.g[0], &r.g[1], &r.g[2], &r.w[0], &r.w[1], &r.w[2]);
  return r;
}

void train(INT16 char_code, const FixtureGesture& strokes) {
  GestureHolder g(strokes);
  rec_Train(g.get(), char_code);
}

UINT32 pack(const std::string& s, int bits) { return pack_symbols(s.data(), static_cast<INT32>(s.size()), bits); }

std::vector<std::pair<INT32, INT32>> candidates(INT32 i) {
  const StrokeAnalysis& rec = analysed_stroke(i);
  std::vector<std::pair<INT32, INT32>> out;
  for (INT32 k = 0; k < rec.num_cands; ++k) out.push_back({rec.cand_entry[k], rec.cand_score[k]});
  // Pairs order by entry first, so comparisons do not depend on the order in which candidates were
  // found.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<INT32, INT32>> expected_index_candidates() {
  const StrokeAnalysis& cur = analysed_stroke(0);
  std::vector<std::pair<INT32, INT32>> out;
  for (INT32 e = 0; e < dictionary_size(); ++e) {
    const StoredStroke& ref = dictionary_entry(e).strokes[0];
    bool indexed = false;
    INT32 score = 0;
    for (int c = 0; c < EDITION.num_coders; ++c) {
      // A coder counts once however many codes the entry has stored for it: 13 agreeing coders of
      // weight 3 give 39.
      if (!list_contains(ref.codes[c], cur.code[c])) continue;
      score += CODER_WEIGHT[c];
      // A match on a later coder adds weight but cannot admit the entry by itself.
      if (c < NUM_INDEXED) indexed = true;
    }
    if (indexed) out.push_back({e, score});
  }
  // Already ascending by entry, as candidates() sorts its own list, so the two compare directly.
  return out;
}
