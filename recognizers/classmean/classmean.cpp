#include "classmean.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "h_mem.h"
#include "recognizer.h"

namespace {

constexpr INT16 GUESS_WEIGHT = 100;  // the one guess's weight: a correct guess scores 1
constexpr INT16 GESTURE_WEIGHT = 4;  // a whole-gesture feature counts as 4 stroke features

// Training descriptions per code, items pointing to feature_sets in arrival order; empty again
// after rec_EndTraining (a fatal error during training leaves them here, reachable).
lpList class_samples[NUM_CLASS_CODES];
// The models, from rec_EndTraining on. Kept until exit: never released, reachable from here.
feature_set* class_models[NUM_CLASS_CODES];

bool is_class_code(INT16 code) { return code >= 0 && code < NUM_CLASS_CODES; }

const feature_set* sample_at(const List* samples, INT32 j) {
  return static_cast<const feature_set*>(samples->items[j].ptr);
}

void store_sample(INT16 code) {
  GenericT item;
  item.ptr = take_features();
  append_item(&class_samples[code], item);
}

// Element-wise mean of vector |stroke| (the gesture vector when -1) of every sample that has it.
// The sums are 32-bit: a class of a few hundred samples overflows 16 bits.
INT16* mean_vector(int n, const List* samples, INT32 stroke) {
  INT16* mean = static_cast<INT16*>(mem_CallocOrFail(static_cast<std::size_t>(n), sizeof(INT16)));
  INT32 sum[NUM_STROKE_FEATURES] = {};
  INT32 count = 0;
  for (INT32 j = 0; j < samples->num_items; ++j) {
    const feature_set* s = sample_at(samples, j);
    if (stroke >= s->num_strokes) continue;
    const INT16* vec = stroke < 0 ? s->gesture_vec : s->stroke_vecs[stroke];
    for (int i = 0; i < n; ++i) sum[i] += vec[i];
    ++count;
  }
  for (int i = 0; i < n; ++i) mean[i] = wrap16(sum[i] / count);
  return mean;
}

feature_set* build_model(lpList samples) {
  if (samples->num_items == 1) return static_cast<feature_set*>(samples->items[0].ptr);
  feature_set* model = static_cast<feature_set*>(mem_AllocOrFail(sizeof(feature_set)));
  model->gesture_vec = mean_vector(NUM_GESTURE_FEATURES, samples, -1);
  model->num_strokes = sample_at(samples, 0)->num_strokes;
  const std::size_t vecs_bytes =
      static_cast<std::size_t>(model->num_strokes > 0 ? model->num_strokes : 0) * sizeof(INT16*);
  model->stroke_vecs = static_cast<INT16**>(mem_AllocOrFail(vecs_bytes));
  for (INT32 k = 0; k < model->num_strokes; ++k) model->stroke_vecs[k] = mean_vector(NUM_STROKE_FEATURES, samples, k);
  for (INT32 j = 0; j < samples->num_items; ++j) free_feature_set(static_cast<feature_set*>(samples->items[j].ptr));
  return model;
}

void nearest_class(const feature_set* sample, LPINT16 g1, LPINT16 w1) {
  bool found = false;
  INT32 best = 0;
  for (INT16 code = 0; code < NUM_CLASS_CODES; ++code) {
    const feature_set* model = class_models[code];
    if (model == nullptr || model->num_strokes != sample->num_strokes) continue;
    INT32 distance =
        wrap16(GESTURE_WEIGHT * l1_distance(NUM_GESTURE_FEATURES, sample->gesture_vec, model->gesture_vec));
    for (INT32 k = 0; k < sample->num_strokes; ++k) {
      distance += l1_distance(NUM_STROKE_FEATURES, sample->stroke_vecs[k], model->stroke_vecs[k]);
    }
    // Ties go to the lower code.
    if (!found || distance < best) {
      found = true;
      best = distance;
      *g1 = code;
    }
  }
  // Without a model of the sample's stroke count the caller's preset guess stays.
  *w1 = GUESS_WEIGHT;
}

}  // namespace

const feature_set* class_model(INT16 code) { return is_class_code(code) ? class_models[code] : nullptr; }

INT16 l1_distance(int n, const INT16* a, const INT16* b) {
  // Unsigned 16-bit arithmetic gives the bits of the 16-bit signed sums. A sum modulo 2^16 does not
  // depend on the order of its terms, so eight lanes summed apart and then together give the same
  // bits as the one running sum; the compiler at -O2 leaves the plain loop scalar, hence lanes of
  // our own (the compiler's vector extension: SSE2 on x86-64, whatever the target has elsewhere).
  using lanes = std::uint16_t __attribute__((vector_size(16)));
  using signed_lanes = std::int16_t __attribute__((vector_size(16)));
  constexpr int width = static_cast<int>(sizeof(lanes) / sizeof(std::uint16_t));
  lanes sums = {};
  int i = 0;
  for (; i + width <= n; i += width) {
    lanes x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    const lanes d = x - y;
    // All ones in the lanes whose difference is negative as a 16-bit signed number.
    const lanes negative = reinterpret_cast<lanes>(reinterpret_cast<signed_lanes>(d) < 0);
    sums += (d & ~negative) | (-d & negative);
  }
  std::uint16_t sum = 0;
  for (int k = 0; k < width; ++k) sum = static_cast<std::uint16_t>(sum + sums[k]);
  for (; i < n; ++i) {
    const std::uint16_t d =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(a[i]) - static_cast<std::uint16_t>(b[i]));
    const std::uint16_t magnitude = (d & 0x8000u) != 0 ? static_cast<std::uint16_t>(-d) : d;
    sum = static_cast<std::uint16_t>(sum + magnitude);
  }
  return static_cast<INT16>(sum);
}

void rec_InitRecognizer() {
  // A program starts once; a test that starts over releases the models, samples and work records
  // of the earlier start, so that it counts the same heap operations as a program does.
  release_features_work();
  for (int code = 0; code < NUM_CLASS_CODES; ++code) {
    if (class_models[code] != nullptr) free_feature_set(class_models[code]);
    class_models[code] = nullptr;
    lpList samples = class_samples[code];
    if (samples == nullptr) continue;
    for (INT32 j = 0; j < samples->num_items; ++j) free_feature_set(static_cast<feature_set*>(samples->items[j].ptr));
    mem_Free(samples);
    class_samples[code] = nullptr;
  }
}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("\nTrain: %d", char_code);
  if (!is_class_code(char_code)) return;
  compute_features(gesture);
  store_sample(char_code);
}

void rec_EndTraining() {
  for (int code = 0; code < NUM_CLASS_CODES; ++code) {
    lpList samples = class_samples[code];
    if (samples == nullptr) continue;
    if (class_models[code] != nullptr) free_feature_set(class_models[code]);
    class_models[code] = build_model(samples);
    mem_Free(samples);
    class_samples[code] = nullptr;
  }
}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  (void)g2, (void)g3, (void)w2, (void)w3;  // the one guess leaves the other presets as they are
  nearest_class(compute_features(gesture), g1, w1);
}
