#include "guessing.h"

#include <cstdint>
#include <cstring>

#include "recognizer.h"
#include "stroke_codes.h"

namespace {

// Entry numbers below this find their candidate through entry_slot; higher ones by a scan.
constexpr INT32 NUM_ENTRY_SLOTS = 128;
// entry_slot[m]: 0 while entry m is no candidate of the first stroke, else its position + 1.
INT32 entry_slot[NUM_ENTRY_SLOTS];

constexpr INT32 MAX_WEIGHT = 32767;

// Scores only grow; a crafted gesture of thousands of dot strokes must not overflow them.
INT32 add_score(INT32 score, std::int64_t more) {
  const std::int64_t sum = score + more;
  return sum > INT32_MAX ? INT32_MAX : static_cast<INT32>(sum);
}

void add_candidate(StrokeAnalysis& rec, INT32 entry, INT32 score) {
  reserve_candidates(rec, rec.num_cands + 1);
  rec.cand_entry[rec.num_cands] = entry;
  rec.cand_score[rec.num_cands] = score;
  ++rec.num_cands;
}

INT32 score_unindexed(const StrokeAnalysis& cur, const StoredStroke& ref) {
  INT32 score = 0;
  for (int c = NUM_INDEXED; c < EDITION.num_coders; ++c) {
    if (code_set_contains(ref.sets[c], cur.code[c])) score += CODER_WEIGHT[c];
  }
  return score;
}

// Adds |weight| to every entry whose first stroke has |code| in |index|, making it a candidate
// of |cur| when it is none yet.
void index_lookup(StrokeAnalysis& cur, const CodeIndex& index, UINT32 code, INT32 weight) {
  const IndexRecord* end = index.records + index.count;
  // The records are sorted by code, then entry: the first one with the code is the lower bound.
  const IndexRecord* r = index.records;
  INT32 span = index.count;
  while (span > 0) {
    const INT32 half = span / 2;
    if (r[half].code < code) {
      r += half + 1;
      span -= half + 1;
    } else {
      span = half;
    }
  }
  for (; r != end && r->code == code; ++r) {
    const INT32 m = r->entry;
    if (m < NUM_ENTRY_SLOTS) {
      if (entry_slot[m] != 0) {
        cur.cand_score[entry_slot[m] - 1] += weight;
        continue;
      }
    } else {
      INT32 k = 0;
      while (k < cur.num_cands && cur.cand_entry[k] != m) ++k;
      if (k < cur.num_cands) {
        cur.cand_score[k] += weight;
        continue;
      }
    }
    add_candidate(cur, m, weight);
    if (m < NUM_ENTRY_SLOTS) entry_slot[m] = cur.num_cands;
  }
}

void score_first_stroke(StrokeAnalysis& cur) {
  const INT32 num_entries = dictionary_size();
  if (index_stale()) {
    // Guesses before the indexes are built: every entry's first stroke is compared directly.
    for (INT32 e = 0; e < num_entries; ++e) {
      const INT32 s = match_strokes(cur, dictionary_entry(e).strokes[0]);
      if (s != 0) add_candidate(cur, e, s);
    }
    return;
  }
  std::memset(entry_slot, 0, sizeof entry_slot);
  for (int t = 0; t < NUM_INDEXED; ++t) index_lookup(cur, code_index(t), cur.code[t], CODER_WEIGHT[t]);
  // The dot flags play no part here: a first stroke is judged by its codes alone.
  for (INT32 k = 0; k < cur.num_cands; ++k) {
    cur.cand_score[k] += score_unindexed(cur, dictionary_entry(cur.cand_entry[k]).strokes[0]);
  }
}

void score_later_stroke(INT32 i) {
  const StrokeAnalysis& prev = analysed_stroke(i - 1);
  StrokeAnalysis& cur = analysed_stroke(i);
  const std::int64_t factor = EDITION.weight_by_position ? i + 1 : 1;
  for (INT32 k = 0; k < prev.num_cands; ++k) {
    const CharEntry& entry = dictionary_entry(prev.cand_entry[k]);
    if (entry.num_strokes <= i) continue;
    const INT32 s = match_strokes(cur, entry.strokes[i]);
    if (s != 0) add_candidate(cur, prev.cand_entry[k], add_score(prev.cand_score[k], factor * s));
  }
}

void score_stroke(INT32 i) {
  StrokeAnalysis& cur = analysed_stroke(i);
  cur.num_cands = 0;
  if (dictionary_size() == 0) return;
  if (i == 0) {
    score_first_stroke(cur);
  } else {
    score_later_stroke(i);
  }
}

// What the shape rules read of the gesture under work, gathered once per guess.
struct ShapeFacts {
  INT32 num_strokes;
  bool any_bottom_row;
  bool any_top_row;
  bool any_outer_column;
  INT32 first_cell;
};

ShapeFacts shape_facts() {
  ShapeFacts f = {analysed_strokes(), false, false, false, 0};
  for (INT32 i = 0; i < f.num_strokes; ++i) {
    // Cell of the stroke's centre of mass on a 4 x 4 grid over the box: column + 4 x row.
    const INT32 cell = static_cast<INT32>(analysed_stroke(i).code[CENTROID_CODER] & 0xF);
    if (i == 0) f.first_cell = cell;
    if (cell >= 12) f.any_bottom_row = true;
    if (cell <= 3) f.any_top_row = true;
    if (cell % 4 == 0 || cell % 4 == 3) f.any_outer_column = true;
  }
  return f;
}

bool plausible(const ShapeFacts& f, INT16 char_code) {
  switch (char_code) {
    case 'F':
      return !f.any_bottom_row;
    case 'H':
      return !f.any_bottom_row && !f.any_top_row;
    case 'I':
      return !(f.num_strokes == 3 && f.any_outer_column);
    case 'b':
      return !(f.num_strokes == 1 && f.first_cell <= 7);
    case 'p':
      return !(f.num_strokes == 1 && f.first_cell >= 8);
    default:
      return true;
  }
}

INT16 as_weight(INT32 score) { return static_cast<INT16>(score > MAX_WEIGHT ? MAX_WEIGHT : score); }

void select_guesses(LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  *w1 = *w2 = *w3 = 0;
  const INT32 num_strokes = analysed_strokes();
  if (num_strokes == 0) return;
  const StrokeAnalysis& last = analysed_stroke(num_strokes - 1);
  ShapeFacts facts = {};
  if constexpr (EDITION.shape_rules) facts = shape_facts();
  INT32 s1 = 0, s2 = 0, s3 = 0;
  for (INT32 k = 0; k < last.num_cands; ++k) {
    const CharEntry& entry = dictionary_entry(last.cand_entry[k]);
    if (entry.num_strokes != num_strokes) continue;
    const INT16 c = entry.char_code;
    const INT32 s = EDITION.shape_rules && !plausible(facts, c) ? 0 : last.cand_score[k];
    // Strict comparisons: of equal scores the earlier candidate ranks higher, and 0 never enters.
    if (s > s1) {
      *g3 = *g2;
      *g2 = *g1;
      *g1 = c;
      s3 = s2;
      s2 = s1;
      s1 = s;
    } else if (s > s2) {
      *g3 = *g2;
      *g2 = c;
      s3 = s2;
      s2 = s;
    } else if (s > s3) {
      *g3 = c;
      s3 = s;
    }
  }
  // Only guesses tied with the best share the credit.
  if (s2 != s1) s2 = 0;
  if (s3 != s1) s3 = 0;
  *w1 = as_weight(s1);
  *w2 = as_weight(s2);
  *w3 = as_weight(s3);
}

}  // namespace

INT32 match_strokes(const StrokeAnalysis& cur, const StoredStroke& ref) {
  const bool ref_dot = static_cast<signed char>(ref.is_dot) != 0;
  if (ref_dot && cur.is_dot != 0) return DOT_SCORE;
  if (ref_dot != (cur.is_dot != 0)) return 0;
  INT32 score = 0;
  for (int c = 0; c < EDITION.num_coders; ++c) {
    if (code_set_contains(ref.sets[c], cur.code[c])) score += CODER_WEIGHT[c];
  }
  return score;
}

bool shape_plausible(INT16 char_code) { return !EDITION.shape_rules || plausible(shape_facts(), char_code); }

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  analyse_gesture(gesture);
  for (INT32 i = 0; i < analysed_strokes(); ++i) score_stroke(i);
  select_guesses(g1, g2, g3, w1, w2, w3);
}
