// Shape descriptions: what the recognizer keeps of one written sample and compares.
//
// A description condenses the loops and segments of a sample into one entry each, relative to
// the feature box (the box of every point of every loop and segment), and adds the stroke
// count, the three direction strings and the regions of the first and last pen point.
#pragma once

#include "gesture.h"
#include "strokes.h"

/// One loop.
struct loop_feat {
  INT16 centre_v, centre_h;  ///< centre of the loop's box
  INT16 rel_v, rel_h;        ///< that centre minus the centre of the feature box
  INT16 area_pct;            ///< area of the loop's box in percent of the feature box's
  double end_dir;            ///< direction of the loop's two ends seen from its box centre
};

/// One segment.
struct seg_feat {
  INT16 centre_v, centre_h;  ///< centre of the segment's box
  INT16 rel_v, rel_h;        ///< that centre minus the centre of the feature box
  INT16 chord_pct;           ///< first-to-last distance in percent of the feature box's larger side
  double chord_dir;          ///< direction from the first to the last point
  double end_dir;            ///< direction of the two ends seen from the segment's box centre
  double bulge;              ///< how far the segment bows from its chord, in percent of its length
};

/// One written sample. Owns its two feature lists (Lists of references to the entries).
struct shape_desc {
  INT16 char_code;                   ///< code of a training sample; unused for a test sample
  lpList loop_feats;                 ///< loop_feat entries, null when there is no loop
  lpList seg_feats;                  ///< seg_feat entries, null when there is no segment
  INT16 min_v, min_h, max_v, max_h;  ///< the feature box; 0 when there is no loop nor segment
  INT16 centre_v, centre_h;
  INT16 num_strokes;
  char compass[MAX_LETTERS + 1];
  char quadrant[MAX_LETTERS + 1];
  char octant[MAX_LETTERS + 1];
  BYTE start_region;  ///< 1 to 6 for the first pen point; 0 when the first stroke has no point
  BYTE end_region;    ///< the same for the last pen point
};

/// Fills |d| (all but char_code) for |gesture| from its |loops| and |segments| (Lists of point
/// lists, null or empty when none) and the current direction strings. The feature lists are new.
void describe_shape(const List* gesture, const List* loops, const List* segments, shape_desc* d);
/// Releases the feature lists of |d| and their entries and sets them to null.
void release_feats(shape_desc* d);

/// Distance of the point halfway along |segment| from its chord, in percent of its length; 0 for
/// a segment of length 0.
double segment_bulge(const List* segment);
