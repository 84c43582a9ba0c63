// Fixed-length integer descriptions of a gesture: 3 whole-gesture features and 55 features per
// stroke, every one a ratio of lengths, positions or swept areas in hundredths (plus 1).
//
// The strokes are thinned to points at least 20 city-block units apart; the gesture box spans the
// thinned points of all strokes. Training and guessing describe a sample by the same computation.
#pragma once

#include "gesture.h"

constexpr int NUM_GESTURE_FEATURES = 3;
constexpr int NUM_STROKE_FEATURES = 55;

/// One sample's description. Vectors come from the counted heap; free_feature_set releases them.
struct feature_set {
  INT16 num_strokes;
  INT16* gesture_vec;   // NUM_GESTURE_FEATURES values
  INT16** stroke_vecs;  // num_strokes vectors of NUM_STROKE_FEATURES values, in stroke order
};

/// Describes |gesture| (its strokes hold at most 32767 points, as data files count them) and
/// returns the description, which stays the module's own: the next call overwrites it.
const feature_set* compute_features(const List* gesture);

/// Hands the last description over to the caller, who releases it with free_feature_set; the
/// next compute_features starts a new one. Null when there is none.
feature_set* take_features();

/// Releases the description under work and the work records, as if no sample had been seen; the
/// next compute_features grows them anew. Nothing to do before the first sample.
void release_features_work();

/// Releases |set| and all its vectors.
void free_feature_set(feature_set* set);

// The pieces of the computation, shown for tests.

/// Work record of one stroke: its thinned points, their extents and path lengths.
struct stroke_info {
  INT16 min_h, max_h, min_v, max_v;
  INT16 min_d, max_d;                // of h - v
  INT16 min_s, max_s;                // of h + v
  INT16 ext_v, ext_h, ext_s, ext_d;  // largest minus smallest
  VHPoint* pts;                      // the thinned points
  INT32 num_pts;
  INT16* cum_len;  // path length from pts[0] to each thinned point
  INT32 capacity;  // slots of pts and cum_len
};

/// The box of the thinned points of all strokes; its extents are the differences plus 1.
struct gesture_box {
  INT16 min_h, max_h, min_v, max_v, min_d, max_d, min_s, max_s;
  INT16 ext_v, ext_h, ext_s, ext_d;
  INT16 total_len;  // sum of the stroke lengths
};

/// What the walk along one stroke collects. Each cell is [direction][half]: direction 1 for the
/// pieces whose deciding quantity is above 0, half 0 or 1 of the path length. Every cell holds 1
/// plus the magnitude of what it collected.
struct stroke_walk {
  INT16 mot_h[2][2], mot_v[2][2], mot_d[2][2], mot_s[2][2];
  INT32 sweep_h_lo[2][2], sweep_h_hi[2][2], sweep_v_lo[2][2], sweep_v_hi[2][2];
  VHPoint mid;  // the point at path length half_len
};

/// A zeroed work record; release its buffers with free_stroke_info.
stroke_info new_stroke_info();
void free_stroke_info(stroke_info* info);

/// Fills pts and num_pts of |info| from the points of |stroke| (none for a stroke without points).
void thin_stroke(const List* stroke, stroke_info* info);
/// Fills the twelve extent fields from the thinned points (all 0 when there are none).
void measure_extent(stroke_info* info);
/// Fills cum_len and returns the stroke length, the last cum_len (0 without points).
INT16 stroke_length(stroke_info* info);
/// Half the length of a stroke of length |length|, rounded so that every point lies in half 0 or 1.
INT16 half_length(INT16 length);
/// Walks the thinned path of |info| in pieces split at half its length, within the box |box|.
void walk_stroke(const stroke_info& info, const gesture_box& box, stroke_walk* walk);
/// Fills |out| with the 3 whole-gesture features of |box|.
void gesture_features(const gesture_box& box, INT16* out);
/// Fills |out| with the 55 features of the stroke |info| within |box|; all 1 without points.
void stroke_features(const stroke_info& info, const gesture_box& box, INT16* out);
