// The two editions of the direction-code recognizer. Both are built from the same modules; the
// rules in which they differ are the settings below, chosen at compile time by
// HB_DIRCODE_EDITION2 (the build of codetest2 sets it, that of codetest does not).
#pragma once

struct EditionSettings {
  int num_coders;           ///< coders run on every stroke: 0..13, or 0..12 without the centroid coder
  bool growing_box;         ///< grid box of a stroke: the strokes up to it (true) or the whole gesture
  bool grid_skips_last;     ///< the 3x3 and quadrant coders leave out the last reduced point
  bool weight_by_position;  ///< the match of stroke i >= 1 counts i + 1 times
  bool shape_rules;         ///< rules out shapes implausible for F, H, I, b and p
  bool startup_line;        ///< rec_InitRecognizer prints "\nVoskar recog: PRE_ABS=90"
};

#ifdef HB_DIRCODE_EDITION2
inline constexpr EditionSettings EDITION = {.num_coders = 13,
                                            .growing_box = true,
                                            .grid_skips_last = true,
                                            .weight_by_position = true,
                                            .shape_rules = false,
                                            .startup_line = false};
#else
inline constexpr EditionSettings EDITION = {.num_coders = 14,
                                            .growing_box = false,
                                            .grid_skips_last = false,
                                            .weight_by_position = false,
                                            .shape_rules = true,
                                            .startup_line = true};
#endif

/// Coders of the larger (first) edition; per-stroke arrays are sized for it.
constexpr int MAX_CODERS = 14;
/// Coders 0..9 are looked up through sorted indexes; the rest are compared directly.
constexpr int NUM_INDEXED = 10;
static_assert(EDITION.num_coders <= MAX_CODERS && EDITION.num_coders > NUM_INDEXED);
