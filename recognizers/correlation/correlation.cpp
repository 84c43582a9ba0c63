#include "correlation.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "exit_status.h"
#include "platform.h"
#include "recognizer.h"

namespace {

// What the correlation needs of one 50-value row besides its values; kept with every prototype
// so that a comparison only has to form the cross products.
struct RowStats {
  INT32 sum;          // sum of the values
  INT32 mean;         // the sum over 50, truncated
  std::int64_t spread;  // sum of squared deviations from |mean|
};

struct prototype {
  INT16 char_num;
  INT16 num_strokes;
  GestureXY gesture_xy_array;
  RowStats stats[2];
  prototype* proto_next_ptr;
};
typedef prototype PROTOTYPE;
typedef prototype* PROTOTYPE_PTR;

// Prototypes in training order. Kept until exit: never released, they are the model until the
// program ends, reachable from proto_top.
PROTOTYPE_PTR proto_top = nullptr;
PROTOTYPE_PTR proto_bot = nullptr;

[[noreturn]] void FatalError(const char* msg) {
  std::fprintf(stderr, "\n*** Fatal Error:%s", msg);
  plat_Exit(EXIT_FATAL);
}

INT16 stroke_count(const List* gesture) { return wrap16(gesture->num_items); }

RowStats row_stats(const INT16* row) {
  INT32 sum = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) sum += row[j];
  const INT32 mean = sum / NUM_RESAMPLED;
  std::int64_t spread = 0;
  for (int j = 0; j < NUM_RESAMPLED; ++j) {
    const std::int64_t dev = row[j] - mean;
    spread += dev * dev;
  }
  return {sum, mean, spread};
}

float coefficient(std::int64_t sxx, std::int64_t syy, std::int64_t sxy) {
  // A constant sequence has no spread: two constant sequences count as alike, one alone not.
  if (sxx == 0 || syy == 0) return sxx == 0 && syy == 0 ? 1.0f : 0.0f;
  return static_cast<float>(static_cast<double>(sxy) / std::sqrt(static_cast<double>(sxx) * static_cast<double>(syy)));
}

// correlate() of two 50-value rows whose statistics are known. The cross sum of deviations
// expands to sum(x*y) - ay*sum(x) - ax*sum(y) + 50*ax*ay, exact in 64 bits, so the result is bit
// for bit that of correlate().
float correlate_known(const INT16* x, const RowStats& sx, const INT16* y, const RowStats& sy) {
  // The first 48 values in whole groups of eight, which the compiler turns into vector
  // multiply-adds; then the last two.
  constexpr int GROUPED = NUM_RESAMPLED / 8 * 8;
  std::int64_t dot = 0;
  for (int j = 0; j < GROUPED; ++j) dot += INT32{x[j]} * INT32{y[j]};
  for (int j = GROUPED; j < NUM_RESAMPLED; ++j) dot += INT32{x[j]} * INT32{y[j]};
  const std::int64_t ax = sx.mean;
  const std::int64_t ay = sy.mean;
  const std::int64_t sxy = dot - ay * sx.sum - ax * sy.sum + NUM_RESAMPLED * ax * ay;
  return coefficient(sx.spread, sy.spread, sxy);
}

}  // namespace

INT16 round_share(float x) {
  double t = std::trunc(static_cast<double>(x));
  // Shares come from counts of at most 32767 points; anything wider only arises from damaged
  // totals and is held at the 16-bit limits rather than converted out of range.
  if (!(t >= -32768.0)) t = -32768.0;
  if (t > 32767.0) t = 32767.0;
  const INT16 whole = static_cast<INT16>(t);
  return static_cast<double>(x) - t >= 0.5 && whole < 32767 ? static_cast<INT16>(whole + 1) : whole;
}

void resample_gesture(const List* gesture, GestureXY xy) {
  INT16 total_input_length = 0;
  for (INT32 s = 0; s < gesture->num_items; ++s) {
    total_input_length = wrap16(total_input_length + list_at(gesture, s)->num_items);
  }
  int array_index_ptr = 0;
  if (total_input_length != 0) {
    for (INT32 s = 0; s < gesture->num_items && array_index_ptr < NUM_RESAMPLED; ++s) {
      List* stroke = list_at(gesture, s);
      const INT32 n = stroke->num_items;
      const INT16 convert_stroke_length =
          round_share(static_cast<float>(static_cast<double>(n) / total_input_length * 50.0));
      const double step = convert_stroke_length > 0 ? static_cast<double>(n) / convert_stroke_length : 0.0;
      for (int k = 0; k < convert_stroke_length && array_index_ptr < NUM_RESAMPLED; ++k) {
        INT32 index = static_cast<INT32>(step * k);
        if (index >= n) index = n - 1;
        const VHPoint& pt = point_at(stroke, index);
        xy[0][array_index_ptr] = pt.h;
        xy[1][array_index_ptr] = pt.v;
        ++array_index_ptr;
      }
    }
  }
  const INT16 last_h = array_index_ptr > 0 ? xy[0][array_index_ptr - 1] : 0;
  const INT16 last_v = array_index_ptr > 0 ? xy[1][array_index_ptr - 1] : 0;
  for (int k = array_index_ptr; k < NUM_RESAMPLED; ++k) {
    xy[0][k] = last_h;
    xy[1][k] = last_v;
  }
}

float correlate(const INT16* x, const INT16* y, int n) {
  INT32 ax = 0;
  INT32 ay = 0;
  for (int j = 0; j < n; ++j) {
    ax += x[j];
    ay += y[j];
  }
  ax /= n;
  ay /= n;
  // 64-bit sums: deviations of some 6,500 units (samples of real tablets reach them) wrap 32-bit
  // sums of 50 squares. Where 32 bits do not wrap, the sums and so the result are the same.
  std::int64_t sxx = 0;
  std::int64_t syy = 0;
  std::int64_t sxy = 0;
  for (int j = 0; j < n; ++j) {
    const std::int64_t xt = x[j] - ax;
    const std::int64_t yt = y[j] - ay;
    sxx += xt * xt;
    syy += yt * yt;
    sxy += xt * yt;
  }
  return coefficient(sxx, syy, sxy);
}

void rec_InitRecognizer() {
  // A program starts once; a test that starts over releases the prototypes of the earlier start.
  while (proto_top != nullptr) {
    PROTOTYPE_PTR next = proto_top->proto_next_ptr;
    std::free(proto_top);
    proto_top = next;
  }
  proto_bot = nullptr;
}

void rec_EndTraining() {}

void rec_Train(lpList gesture, INT16 char_code) {
  std::printf("\n>For char %d (%c), number strokes = %d", char_code, char_code, stroke_count(gesture));
  PROTOTYPE_PTR proto = static_cast<PROTOTYPE_PTR>(std::malloc(sizeof(PROTOTYPE)));
  if (proto == nullptr) FatalError("\n\nFATAL ERROR!  Not Enough Memory to Train.\n\n");
  if (proto_top == nullptr) {
    proto_top = proto;
  } else {
    proto_bot->proto_next_ptr = proto;
  }
  proto_bot = proto;
  proto->proto_next_ptr = nullptr;
  proto->char_num = char_code;
  proto->num_strokes = stroke_count(gesture);
  resample_gesture(gesture, proto->gesture_xy_array);
  proto->stats[0] = row_stats(proto->gesture_xy_array[0]);
  proto->stats[1] = row_stats(proto->gesture_xy_array[1]);
}

void rec_Guess(lpList gesture, LPINT16 g1, LPINT16 g2, LPINT16 g3, LPINT16 w1, LPINT16 w2, LPINT16 w3) {
  *g1 = *g2 = *g3 = 0;
  *w1 = *w2 = *w3 = 0;
  GestureXY xy;
  resample_gesture(gesture, xy);
  const RowStats sample_stats[2] = {row_stats(xy[0]), row_stats(xy[1])};
  const INT16 num_strokes = stroke_count(gesture);
  for (PROTOTYPE_PTR compare_ptr = proto_top; compare_ptr != nullptr; compare_ptr = compare_ptr->proto_next_ptr) {
    if (compare_ptr->num_strokes != num_strokes) continue;
    const INT16(&rows)[2][NUM_RESAMPLED] = compare_ptr->gesture_xy_array;
    const float sum = correlate_known(xy[0], sample_stats[0], rows[0], compare_ptr->stats[0]) +
                      correlate_known(xy[1], sample_stats[1], rows[1], compare_ptr->stats[1]);
    const float mean_compare = static_cast<float>(sum / 2.0);
    if (mean_compare * 100.0 > *w1) {
      // A similarity lies in -1..1; the limit only guards the conversion against damaged sums.
      const double weight = mean_compare * 100.0;
      *w1 = weight < 32767.0 ? static_cast<INT16>(weight) : INT16{32767};
      *g1 = compare_ptr->char_num;
    }
  }
  std::printf("\n### CHAR finally evaluated as %c with prob %d", *g1, *w1);
}
