// The stored descriptions laid out for guessing: the same scores as match_shapes against every
// stored description in training order, with the work that does not depend on the test sample
// done once at training.
//
// - Descriptions are kept in buckets by stroke count (a different stroke count scores 0 and can
//   never take the lead), each bucket holding its descriptions and their features in contiguous
//   arrays, in training order, with their training index.
// - Every stored feature keeps the move from its description's centre to its own centre, so the
//   direction of that move (an arc tangent) is not recomputed for every pair.
// - The direction strings are interned; a guess scores the sample's strings once against each
//   distinct stored string it needs and looks the score up from then on.
// - Every description has a bound on its score that costs no string comparison and no walk (its
//   strings' lengths, its regions, its feature counts, read from a compact array of its own);
//   a description whose bound cannot beat the leader is passed over, and the others are scored
//   part by part, stopping once the rest cannot beat it. The proof is beside the bound.
//
// All memory comes from the counted heap routines; a failure ends the program through
// mem_AllocFailed.
#pragma once

#include "description.h"

/// Adds |d| as the stored description with training index |index| (indexes arrive in order).
void index_description(const shape_desc& d, INT32 index);
/// Releases the whole index.
void clear_index();
/// The training index of the first stored description with the highest score above 0 against
/// |sample| and that score, as the loop over match_shapes in training order finds them; index 0
/// and score 0 when none scores above 0.
void best_indexed(const shape_desc& sample, INT32* index, INT16* score);
