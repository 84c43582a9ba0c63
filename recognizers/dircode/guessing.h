// Guessing: a list of candidate dictionary entries is carried from stroke to stroke of the test
// gesture. The first stroke opens it with every entry whose first stroke shares a code with it
// (through the code indexes); each later stroke keeps the candidates whose stroke at the same
// position still matches and adds that match to their score. The best entries with the gesture's
// stroke count become the guesses; only a guess tied with the best keeps a weight.
//
// rec_Guess (recognizer.h) lives here. Scores are 32-bit; a weight handed back is at most 32767.
#pragma once

#include "dictionary.h"
#include "gesture.h"
#include "stroke_analysis.h"

/// Match score of a dot stroke against a stored dot stroke.
constexpr INT32 DOT_SCORE = 1000;

/// Score of the analysed stroke |cur| against |ref|: DOT_SCORE when both are dots, 0 when just
/// one is, else the weights of the coders whose code |ref| holds.
INT32 match_strokes(const StrokeAnalysis& cur, const StoredStroke& ref);

/// False when the last analysed gesture's shape rules out |char_code| (first edition's rules for
/// F, H, I, b and p); always true in an edition without shape rules.
bool shape_plausible(INT16 char_code);
