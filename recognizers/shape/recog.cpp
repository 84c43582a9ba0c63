/*
 * Takes a gesture apart into loops and segments, then stores its description or looks up the best
 * stored one. The pieces travel through the shared work_loops and work_segments: extract_shape
 * fills them, describe_extracted uses and releases them, so each gesture needs both calls in that
 * order. store_description keeps model_list and the index in step, so a position found in one is
 * valid in the other.
 */
#include "recog.h"

#include <algorithm>
#include <cstdio>

#include "extraction.h"
#include "geometry.h"
#include "h_mem.h"
#include "matching.h"
#include "model_index.h"
#include "recognizer.h"
#include "strokes.h"

namespace {

// One description per training sample, in training order. Kept until exit: the model until the
// program ends, reachable from here (only a new rec_InitRecognizer releases it).
lpList model_list = nullptr;

const shape_desc& model_at(INT32 k) { return *static_cast<const shape_desc*>(model_list->items[k].ptr); }

void release_model() {
  if (model_list == nullptr) return;
  for (INT32 k = 0; k < model_list->num_items; ++k) {
    shape_desc* d = static_cast<shape_desc*>(model_list->items[k].ptr);
    release_feats(d);
    mem_Free(d);
  }
  mem_Free(model_list);
  model_list = nullptr;
  // The index holds positions in model_list, so both must be emptied together.
  clear_index();
}

void train_shape(const List* gesture, INT16 char_code) {
  shape_desc* d = static_cast<shape_desc*>(mem_AllocOrFail(sizeof(shape_desc)));
  d->char_code = char_code;
  describe_extracted(gesture, d);
  store_description(d);
}

// The answer to |gesture| after extract_shape; false when nothing is stored.
bool guess_shape(const List* gesture, INT16* code, INT16* score) {
  shape_desc d;
  describe_extracted(gesture, &d);
  const bool found = best_stored(d, code, score);
  // Must follow best_stored, which still reads the features.
  release_feats(&d);
  return found;
}

}  // namespace

void extract_shape(lpList gesture) {
  // Drops the pointers without freeing, so describe_extracted must already have released the
  // previous gesture's lists.
  work_loops = nullptr;
  work_segments = nullptr;
  measure_gesture(gesture);
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    // Thinning may move a stroke's block; the gesture keeps the new address.
    lpList stroke = list_at(gesture, s);
    smooth_stroke(&stroke);
    gesture->items[s].ptr = stroke;
  }
  // Smoothing may have changed the points, so the extent is taken again before the area and size
  // limits use it.
  measure_gesture(gesture);
  const INT32 area = INT32{gesture_width} * INT32{gesture_height};
  clear_direction_strings();
  make_direction_strings(gesture);
  lpList working = cut_crossing_loops(gesture);
  if (working != nullptr) {
    cut_closed_loops(&working);
    split_at_corners(working);
  }
  release_owned_items(&working);
  // Segments are judged against the longer side, loops against the box area: a 40 by 90 gesture
  // passes 90 and 3600.
  if (work_segments != nullptr) drop_short_segments(&work_segments, std::max(gesture_width, gesture_height));
  if (work_loops != nullptr) drop_small_loops(&work_loops, area);
}

void store_description(shape_desc* d) {
  GenericT item{};
  item.ptr = d;
  append_item(&model_list, item);
  // Runs after the append, so the first sample gets index 0 and the second 1.
  index_description(*d, model_list->num_items - 1);
}

bool best_stored(const shape_desc& d, INT16* code, INT16* score) {
  if (model_list == nullptr || model_list->num_items == 0) return false;
  INT32 index = 0;
  best_indexed(d, &index, score);
  *code = model_at(index).char_code;
  return true;
}

bool best_stored_plain(const shape_desc& d, INT16* code, INT16* score) {
  const INT32 n = model_list == nullptr ? 0 : model_list->num_items;
  if (n == 0) return false;
  INT16 best = 0;
  INT32 index = 0;
  for (INT32 i = 0; i < n; ++i) {
    const INT16 s = match_shapes(d, model_at(i));
    // Strictly greater keeps the earliest of equal scores: 12, 30, 30 leaves index 1.
    if (s > best) {
      best = s;
      index = i;
    }
  }
  *code = model_at(index).char_code;
  *score = best;
  return true;
}

void describe_extracted(const List* gesture, shape_desc* d) {
  describe_shape(gesture, work_loops, work_segments, d);
  release_owned_items(&work_loops);
  release_owned_items(&work_segments);
}

void rec_InitRecognizer() { release_model(); }

// Nothing is left to do here, since store_description indexes each sample as it arrives.
void rec_EndTraining() {}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("\nTrain: code=%d", char_code);
  extract_shape(gesture);
  train_shape(gesture, char_code);
}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  (void)w2;
  (void)w3;
  std::printf("\nGuess: start");
  extract_shape(gesture);
  INT16 code = 0;
  INT16 score = 0;
  // With no stored description the caller's presets stand.
  if (guess_shape(gesture, &code, &score)) {
    *g1 = code;
    *w1 = score;
  }
  // Reads all three codes though only g1 can be written above, so the caller must set them
  // beforehand.
  std::printf("\nGuess: end %d %d %d", *g1, *g2, *g3);
}
